/*
 * Runs one kind of movement, entry or exit, over item after item until the lookup ends. Each pass
 * loads the record into the work variables, lets an entry change its prices, asks for the
 * quantity, and after confirmation hands the movement to write_movement, which works from the
 * stored amounts. The work variables in r.item are the shared state: the price prompts write
 * straight into them and the CALC checks run against them. Labels of confirmed entries gather in a
 * queue that is printed after the loop.
 */
#include "movements/ensaiest.h"

#include <memory>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "items/calc.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/lookup.h"
#include "items/remanejo.h"
#include "labels/etiquetas.h"
#include "movements/movimento.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

namespace {
using screen::Get;
using screen::Tone;

// Builds a price prompt that writes through a pointer into v, so v must outlive the read; the
// callers pass fields of r.item.
Get price_at(int row, int col, base::Decimal& v, std::function<bool()> check) {
    Get g;
    g.row = row;
    g.col = col;
    g.mask = price_mask();
    g.target = &v;
    g.check(std::move(check));  // refused without a message of its own
    g.message_at(card::kMessageRow, card::kLabel1);
    return g;
}

// "E" or "S"; "" when nothing was typed.
std::string ask_operation(Run& r) {
    screen::Screen& s = r.tela();
    const std::string title = "* REGISTRO DE ENTRADA/SAIDA DE ESTOQUE *";
    for (;;) {
        s.clear();
        s.say(1, POSITIT(title), title, Tone::Highlight);
        // Declared inside the loop so that each new attempt starts blank. An answer other than E,
        // S or blank draws the screen again and repeats the question.
        std::string a;
        s.get(screen::char_get(4, card::kLabel1, a)
                  .says("Operacao desejada: Entrada ou Saida (E/S) "));
        a = std::string(base::alltrim(a));
        if (a.empty() || a == "E" || a == "S") return a;
    }
}

// Writes the title in three pieces so that only the operation blinks, each starting where the one
// before ends. The head has 14 characters and the operation 7, so the operation stands at col + 14
// and the tail at col + 21.
void show_title(Run& r, const std::string& operacao) {
    screen::Screen& s = r.tela();
    const std::string head = "* REGISTRO DE ", tail = " DE ESTOQUE *";
    const std::string title = head + operacao + tail;
    const int col = POSITIT(title);
    s.say(1, col, head, Tone::Highlight);
    s.say(1, col + static_cast<int>(head.size()), operacao, Tone::Blink);
    s.say(1, col + static_cast<int>(head.size() + operacao.size()), tail, Tone::Highlight);
}

// The prices of an entry, outside the Receitas mode: purchase price, its
// date and the profit in one form; the sale price; the unit price; the sale
// price's date. Dates take any day (no year test here).
void entry_prices(Run& r) {
    using namespace card;
    screen::Screen& s = r.tela();
    {
        // The three fields go into one read, so they form a single form. The profit prompt is
        // built by hand because it takes its own mask and CALC2 as its check.
        std::vector<Get> g;
        g.push_back(price_at(kRowPrice, kValue1, r.item.yeprco, [&] { return CALC1(r); }));
        g.push_back(screen::date_get(kRowDates, kValue1, r.item.yedtco));
        Get profit;
        profit.row = kRowPrice;
        profit.col = kProfitValue;
        profit.mask = profit_mask();
        profit.target = &r.item.yepclu;
        profit.check([&] { return CALC2(r); });
        g.push_back(profit);
        guard_up(s);
        s.read(g);
        release_up(s);
    }
    // Compared after the whole form has ended, so the final profit counts; one equal to
    // alertalucro brings up nothing.
    if (r.item.yepclu < r.settings.alertalucro) show_profit(r);
    // Read on its own after the form above, so show_profit has already run when the sale price is
    // typed. The unit price is shown only after this read, with CALC3 as its check.
    s.get(price_at(kRowPrice, kValue2, r.item.yeprve, [&] { return CALC3(r); }));
    show_unit_price(r);
    s.get(screen::date_get(kRowDates, kValue2, r.item.yedtve));
}

// In the Receitas mode: the purchase price and its date, then the unit price.
void entry_prices_receitas(Run& r) {
    using namespace card;
    screen::Screen& s = r.tela();
    // Same purchase price check as in entry_prices, but neither profit nor sale price is asked
    // for.
    std::vector<Get> g;
    g.push_back(price_at(kRowPrice, kValue1, r.item.yeprco, [&] { return CALC1(r); }));
    g.push_back(screen::date_get(kRowDates, kValue1, r.item.yedtco));
    guard_up(s);
    s.read(g);
    release_up(s);
    show_unit_price(r);
}
}  // namespace

void ensaiest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    CONFPONTUACAO(r);
    if (!refused_for_rollover(r, base::W("registrar entradas, saídas ou contagens"))) {
        std::vector<std::string> set(index_set_movements().begin(), index_set_movements().end());
        auto t = open_table(r, kEstoque, set);
        // Empty both when the table did not open and when the operator typed nothing; either way
        // the loop and the label printing are skipped.
        const std::string op = t ? ask_operation(r) : "";
        if (!op.empty()) {
            const bool entry = op == "E";
            const bool with_labels = entry && !r.receitas_mode();
            // SAIDA is padded to the seven characters of ENTRADA, so the title has the same length
            // and position for both operations.
            const std::string operacao = entry ? "ENTRADA" : " SAIDA ";
            // Stays null for exits, so later uses must allow for a null queue.
            std::unique_ptr<LabelQueue> fila = entry ? LabelQueue::create(r) : nullptr;
            for (;;) {
                s.clear();
                show_title(r, operacao);
                LookupResult found = lookup_code_or_name(r, *t);
                if (found == LookupResult::End) break;
                if (found == LookupResult::NotFound) continue;
                const uint32_t recno = t->recno();
                LEREGESTOQ(r, *t);
                r.item.mododados = "Entrada";
                FICHAESTOQ(r, *t);
                if (entry) {
                    if (r.receitas_mode())
                        entry_prices_receitas(r);
                    else
                        entry_prices(r);
                }
                const base::Decimal mov =
                    ask_quantity(r, "Digite a quantidade de " + operacao + " deste item");
                // These sums touch the work variables only, and write_movement does not store
                // them. With 10 loaded and an entry of 5 yeqtde becomes 15, but if the record
                // holds 12 by then, 17 is written.
                if (entry) {
                    r.item.yeqtde += mov;
                    r.item.yeent0 += mov;
                } else {
                    r.item.yeqtde -= mov;
                    r.item.yesai0 += mov;
                }
                // An N leaves the record untouched; the prices and sums changed above are replaced
                // when the next item is loaded.
                if (!ask_registra(r)) continue;
                if (!write_movement(r, *t, recno, entry ? Movement::Entry : Movement::Exit, mov))
                    continue;
                s.say(moverows::kDone, moverows::kCol, "REGISTRADO", Tone::Highlight);
                say_if_deleted(r, *t);
                // Set only once an entry has been written, so exits, refusals and failed writes
                // leave it as it was.
                if (entry) r.state.haatualizacao = "Sim";
                // The tests run left to right, so the question appears only for an entry above
                // zero outside the Receitas mode.
                if (with_labels && mov.sign() > 0 &&
                    s.ask_repeat(moverows::kLabels, moverows::kCol,
                                 "Confirme:  Imprime as etiquetas desta entrada de produto "
                                 "(S/N) ") == "S" &&
                    fila)
                    fila->append(r, labels_for(mov), LabelBars::Ean13);
            }
            print_queued_labels(r, fila.get(), with_labels);
        }
    }
    s.set_entry_decimal(',');
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
