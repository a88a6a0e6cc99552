/*
 * Runs the screen that books supplier invoices into stock from a folder of XML files. nfeest first
 * completes interrupted bookings, then lists the folder and hands the chosen file to show_file,
 * which reads it and checks its signature again before the preview opens. The preview keeps lines,
 * matches and prices in step by index and reprices them before each redraw, so what is shown is
 * what book plans from. Pairings are saved before the booking; labels are gathered in one queue
 * across invoices and printed on leaving.
 */
#include "nfe/nfeest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "items/lookup.h"
#include "items/manutencao.h"
#include "items/remanejo.h"
#include "labels/etiquetas.h"
#include "nfe/nfe_lancamento.h"
#include "nfe/nfe_linhas.h"
#include "nfe/nfe_recibo.h"
#include "nfe/xml/nfe_signature.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

namespace {

namespace fs = std::filesystem;
using base::Decimal;
using base::W;
using screen::Tone;

constexpr const char* kTitle = "* ENTRADA DE MERCADORIAS POR NF-E *";
// The file list takes rows 5 to 44 and the preview's lines rows 9 to 38, with its totals on 40 and
// 41; both must stay above the prompt on 48.
constexpr int kListTop = 5, kListRows = 40, kPrompt = 48, kMessage = 50;
constexpr int kLinesTop = 9, kLinesPerPage = 30;

std::string money(const Decimal& v) {
    return "R$ " + v.format(2);
}

std::string fit(const std::string& s, size_t n) {
    return base::pad_right(s.substr(0, n), n);
}

void title(Run& r) {
    screen::Screen& s = r.tela();
    s.clear();
    const std::string t = kTitle;
    s.say(1, POSITIT(t), t, Tone::Highlight);
}

// The file's bytes; "" and `why` set when it cannot be read or is too large.
std::string read_file(const std::string& path, std::string& why) {
    // The error_code form reports a missing file through `ec` instead of throwing. The size is
    // tested before the read, so an oversized file is not loaded into memory.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        why = W("arquivo ilegível");
        return {};
    }
    if (size > kNfeMaxBytes) {
        why = W("arquivo maior que 50 MB: não é uma NF-e");
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    // A file that would not open is caught here by its fail state. An empty file passes as an
    // empty string and is left for the reader to judge.
    if (!in.good() && !in.eof()) why = W("arquivo ilegível");
    return o.str();
}

std::string when_where(const base::DateTime& quando, const std::string& onde) {
    return "em " + quando.date.dmy() + " " + quando.hhmm() + W(" na estação ") + onde;
}

// An opened invoice: what the reader and the signature check said.
struct Aberta {
    NfeInvoice inv;
    std::vector<std::string> avisos;
    std::string assinatura;
};

// Reads and checks one file; false (the reason shown) when refused.
bool open_invoice(Run& r, const std::string& path, Aberta& a, std::string& why) {
    // `why` must be empty on entry: read_file sets it on failure but does not clear it, and the
    // next test relies on it alone.
    const std::string bytes = read_file(path, why);
    if (!why.empty()) return false;
    NfeRead read = read_nfe(bytes, nfe_options(r));
    if (!read.ok()) {
        why = read.recusa;
        return false;
    }
    // The signature is checked on the same bytes the reader parsed, not on a second read of the
    // file.
    NfeSignatureCheck sig = check_nfe_signature(bytes);
    if (sig.resultado != NfeAssinatura::Conferida) {
        why = sig.detalhe;
        return false;
    }
    // Filled after both checks have passed, so a refused file leaves `a` untouched.
    a.inv = std::move(*read.invoice);
    a.avisos = std::move(read.avisos);
    a.assinatura = sig.detalhe;
    return true;
}

// A line of the preview: the invoice's line, its match, what it books.
std::string line_text(const NfeLine& l, const NfeMatch& m, const NfePreco& p) {
    // The widths here follow the heading that draw_preview puts on row 8; change both together. In
    // the box case quantity and unit are the tributable ones, as nfe_price booked them.
    std::string t = base::pad_left(std::to_string(l.nitem), 3) + " " + fit(l.cprod, 12) + " " +
                    fit(l.xprod, 26) + " " +
                    base::pad_left((p.usa_trib ? l.qtrib : l.qcom).format(3), 11) + " " +
                    fit(p.usa_trib ? l.utrib : l.ucom, 4) + " ";
    // These two kinds have no item, so the line ends before the item columns.
    switch (m.como) {
        case NfeComo::Ignorar:
            return t + W("IGNORADA");
        case NfeComo::Nenhum:
            return t + "SEM ITEM" + (m.problema.empty() ? "" : ": " + m.problema.substr(0, 60));
        default:
            break;
    }
    t += base::pad_left(m.codigo.format(0, ',', 0), 6) + " " + fit(m.nome, 24) + " ";
    if (!p.problema.empty()) return t + p.problema;
    // The last column is the stock on hand plus this line alone: with 10 in stock, two lines of 5
    // and 3 for one item show 15 and 13.
    return t + base::pad_left(p.qtde.format(3), 11) + " " + fit(m.unid, 4) + " " +
           base::pad_left(p.custo.format(2), 11) + " " + base::pad_left(p.unitario.format(2), 11) +
           " " + base::pad_left((m.qtde_atual + p.qtde).format(3), 12);
}

// `ms` and `ps` are indexed like a.inv.lines. The invoice is held by reference and must outlive
// the preview.
struct Preview {
    Aberta& a;
    std::vector<NfeMatch> ms;
    std::vector<NfePreco> ps;
    int page = 0;
};

// Rebuilt in full because a choice may have changed a line's factor, and with it the quantity and
// both prices.
void price_all(Run& r, Preview& p) {
    p.ps.clear();
    for (size_t i = 0; i < p.ms.size(); ++i)
        p.ps.push_back(nfe_price(p.a.inv.lines[i], p.ms[i].fator, r.settings.picnumero.decimals));
}

// Any profile value other than "unitario" gives the cost of acquisition.
NfeCusto custo_of(const Run& r) {
    return r.profile.nfe_custo == "unitario" ? NfeCusto::Unitario : NfeCusto::Aquisicao;
}

void draw_preview(Run& r, const Preview& p) {
    screen::Screen& s = r.tela();
    const NfeInvoice& inv = p.a.inv;
    title(r);
    s.say(3, 1,
          "NF-e " + inv.nnf + W(" série ") + inv.serie + W("  emitida em ") + inv.emissao.dmy() +
              "  chave " + inv.chave);
    s.say(4, 1,
          "Fornecedor: " + inv.emit_nome.substr(0, 60) + "  " +
              (inv.emit_cnpj.empty() ? "CPF " + inv.emit_cpf : "CNPJ " + inv.emit_cnpj));
    s.say(5, 1, p.a.assinatura, Tone::Highlight);
    int row = 6;
    // Rows 6 and 7 are the room for warnings; a third would land on the heading in row 8, so the
    // rest are left out.
    for (const std::string& aviso : p.a.avisos)
        if (row < 8) s.say(row++, 1, "Aviso: " + aviso.substr(0, 150), Tone::Red);
    s.say(8, 1,
          "Lin Cod.forn.  Produto na nota              Quantidade Unid   Item Nome do item"
          "                Entrada Unid   Custo unit.   Preco unit.  Qtde. depois");
    // Page 1, the second one, starts at index 30 and ends at 59 or at the last line.
    const size_t first = static_cast<size_t>(p.page) * kLinesPerPage;
    for (size_t i = first; i < p.ms.size() && i < first + kLinesPerPage; ++i) {
        const bool ok = p.ms[i].booked() && p.ps[i].problema.empty();
        s.say(kLinesTop + static_cast<int>(i - first), 1,
              line_text(inv.lines[i], p.ms[i], p.ps[i]).substr(0, 159),
              ok || p.ms[i].como == NfeComo::Ignorar ? Tone::Normal : Tone::Red);
    }
    // `total` takes in every line, ignored ones too, to be compared with the invoice's own total.
    // `plano` counts what would be booked, and `sem` the lines that are neither booked nor
    // ignored, including matched ones with a price problem.
    Decimal total = Decimal::of(0), plano = Decimal::of(0);
    int sem = 0;
    for (size_t i = 0; i < p.ms.size(); ++i) {
        total = total + p.ps[i].total;
        if (p.ms[i].booked() && p.ps[i].problema.empty())
            plano =
                plano + (custo_of(r) == NfeCusto::Aquisicao ? p.ps[i].total : inv.lines[i].vprod);
        else if (p.ms[i].como != NfeComo::Ignorar)
            ++sem;
    }
    // Rounds up: 30 lines make 1 page, 31 make (31 + 29) / 30 = 2.
    const int pages = static_cast<int>((p.ms.size() + kLinesPerPage - 1) / kLinesPerPage);
    s.say(kLinesTop + kLinesPerPage + 1, 1,
          "Total das linhas " + money(total.rounded(2)) + W("   Total da NF-e (vNF) ") +
              money(inv.vnf) + "   A registrar " + money(plano.rounded(2)) +
              "   Linhas sem item: " + std::to_string(sem) + W("   Página ") +
              std::to_string(p.page + 1) + "/" + std::to_string(pages));
    // A difference is shown as a notice and does not stop the booking.
    if (total.rounded(2) != inv.vnf)
        s.say(kLinesTop + kLinesPerPage + 2, 1,
              W("O total das linhas difere do total da NF-e (impostos ou custos fora das linhas)"));
}

// The item chosen for line `i` by the code-or-name lookup, with its factor.
void choose_item(Run& r, xbase::Table& t, Preview& p, size_t i) {
    screen::Screen& s = r.tela();
    const NfeLine& l = p.a.inv.lines[i];
    title(r);
    s.say(
        kPrompt - 2, 1,
        "Linha " + std::to_string(l.nitem) + ": " + l.cprod + " " + l.xprod + " (" + l.ucom + ")");
    // Deleted items are hidden just for the lookup. They must be shown again before any return,
    // because fill_item and the bar code search tell a deleted item from a missing one.
    t.set_hide_deleted(true);
    LookupResult found = lookup_code_or_name(r, t);
    t.set_hide_deleted(false);
    if (found != LookupResult::Found) return;
    // Built apart and stored at the end, so giving up at any step keeps the line's earlier match.
    NfeMatch m;
    if (!fill_item(t, t.get_decimal(kEcodi), m)) return;
    // Starts at 1.0000. With 12 units of the item in one supplier box, the user enters 12 and a
    // line of 2 boxes books 24.
    Decimal fator = Decimal::units(10000, 4);
    s.clear_rows(kPrompt, kMessage);
    s.get(screen::number_get(kPrompt, 1, fator, 7, 4)
              .says("Unidades de " + fit(m.unid, 12) + " em 1 " + l.ucom + " da nota: "));
    // A factor of zero or less drops the choice, as it would make the booked quantity zero or
    // negative.
    if (fator.sign() <= 0) return;
    m.como = NfeComo::Escolha;
    m.fator = fator;
    m.remember = true;
    p.ms[i] = m;
}

// A new item registered from line `i`.
void register_item(Run& r, xbase::Table& t, Preview& p, size_t i) {
    const NfeLine& l = p.a.inv.lines[i];
    LIMPAVARESTOQ(r);
    r.item.yenome = l.xprod.substr(0, 40);
    const bool trib = nfe_box_case(l);
    r.item.yeunid = (trib ? l.utrib : l.ucom).substr(0, 12);
    r.item.yecncm = l.ncm.substr(0, 9);
    // The box case registers the unit's bar code, not the box's, to agree with the unit and
    // quantity taken above. After the leading 0 is dropped, a code still 14 digits long is not
    // entered, since by_barcode searches 13 at most.
    std::string gtin = nfe_gtin(trib ? l.ceantrib : l.cean);
    if (gtin.size() == 14 && gtin[0] == '0') gtin = gtin.substr(1);
    if (gtin.size() <= 13) r.item.yecodb = gtin;
    // Factor 1, because the new item takes the invoice's own unit; the match below keeps that
    // default.
    NfePreco price = nfe_price(l, Decimal::of(1), r.settings.picnumero.decimals);
    r.item.yeprco = custo_of(r) == NfeCusto::Aquisicao ? price.custo : price.unitario;
    r.item.yefatd = Decimal::of(1);
    if (!cadastra_preenchido(r, kTitle)) return;
    NfeMatch m;
    // The item is read back from the table to get its record number, without which booked() would
    // be false.
    if (!fill_item(t, r.item.yecodi, m)) return;
    m.como = NfeComo::Novo;
    m.remember = true;
    p.ms[i] = m;
}

// Prints the receipt through the printer choice.
void receipt(Run& r, const Preview& p, const NfePlan& plan, const NfeLancamento& l) {
    print_nfe_receipt(r, p.a.inv, p.ms, p.ps, plan, l);
}

void book(Run& r, xbase::Table& t, Preview& p, LabelQueue* fila) {
    screen::Screen& s = r.tela();
    // Uses the matches and prices of the last redraw; price_all must have run since the latest
    // choice.
    const NfePlan plan = make_plan(p.ms, p.ps, p.a.inv, custo_of(r));
    s.clear_rows(kPrompt, kMessage + 2);
    if (plan.itens.empty()) {
        s.say(kMessage, 1, W("Nenhuma linha a registrar"), Tone::Highlight);
        s.pause(kMessage + 1, 1);
        return;
    }
    if (s.ask_repeat(kPrompt, 1, "Registra a entrada desta NF-e (S/N) ") != "S") return;
    bool labels = false;
    if (!r.receitas_mode())
        labels = s.ask_repeat(kPrompt + 1, 1,
                              "Confirme:  Imprime as etiquetas desta NF-e (S/N) ") == "S";
    // Saved ahead of the booking: if this fails no stock has moved, and if the booking fails the
    // user's choices are already kept.
    if (!save_pairings(r, p.a.inv, p.ms)) return;
    NfeLancamento l = book_nfe(r, p.a.inv, plan);
    switch (l.como) {
        case NfeLancado::Feito:
            s.say(kMessage, 1, "NF-e REGISTRADA: " + std::to_string(plan.itens.size()) + " itens",
                  Tone::Highlight);
            break;
        case NfeLancado::Concluido:
            s.say(kMessage, 1, W("ENTRADA INTERROMPIDA DESTA NF-E CONCLUÍDA"), Tone::Highlight);
            break;
        case NfeLancado::JaRegistrada:
            s.say(kMessage, 1, W("NF-e JÁ REGISTRADA ") + when_where(l.quando, l.onde), Tone::Red);
            break;
        case NfeLancado::EmAndamento:
            s.say(kMessage, 1, W("ESTA NF-E ESTÁ SENDO REGISTRADA AGORA NA ESTAÇÃO ") + l.onde,
                  Tone::Red);
            break;
        case NfeLancado::Falhou:
            s.say(kMessage, 1,
                  W("A ENTRADA NÃO FOI CONCLUÍDA: será completada ao reabrir esta NF-e "
                    "ou no próximo início"),
                  Tone::Red);
            break;
    }
    // Only a booking made now prints labels. Concluido finished an earlier booking, so this plan
    // is not what was booked, and `fila` is null in the Receitas mode.
    if (l.como == NfeLancado::Feito && labels && fila)
        for (const NfePlanItem& item : plan.itens) {
            if (item.qtde.sign() <= 0) continue;
            // The record reached is compared as well, so labels are not made from another item's
            // row.
            if (!t.go_to(item.recno) || t.recno() != item.recno) continue;
            // append is given the run but not the table, so the item's row has to be read into the
            // run first.
            LEREGESTOQ(r, t);
            fila->append(r, labels_for(item.qtde), LabelBars::Ean13);
        }
    if ((l.como == NfeLancado::Feito || l.como == NfeLancado::Concluido) &&
        s.ask_repeat(kMessage + 1, 1, "Imprime o comprovante desta entrada (S/N) ") == "S")
        receipt(r, p, plan, l);
    else
        s.pause(kMessage + 2, 1);
}

// The preview and its choices; returns when the invoice is booked or left.
void preview_invoice(Run& r, Aberta& a, LabelQueue* fila) {
    screen::Screen& s = r.tela();
    std::vector<std::string> set(index_set_movements().begin(), index_set_movements().end());
    auto t = open_table(r, kEstoque, set, {xbase::OpenMode::Shared, false});
    if (!t) return;
    NfePares pares;
    // Stops here instead of matching without the pairings, which would show known products as
    // having no item.
    if (!load_pairings(r, a.inv.emitente(), pares)) return;
    Preview p{a, match_lines(r, *t, a.inv, pares), {}, 0};
    const int pages = static_cast<int>((p.ms.size() + kLinesPerPage - 1) / kLinesPerPage);
    for (;;) {
        price_all(r, p);
        draw_preview(r, p);
        std::string a4;
        s.get(screen::text_get(kPrompt, 1, a4, 4, true)
                  .says(W("Linha a escolher, + ou - página, R registra, Esc sai: ")));
        const std::string ans(base::alltrim(a4));
        if (ans.empty()) return;  // Esc: nothing written
        // After a page change the sign falls through to the digits test below, which loops back to
        // redraw. At the first or last page it changes nothing.
        if (ans == "+" && p.page + 1 < pages) ++p.page;
        if (ans == "-" && p.page > 0) --p.page;
        if (ans == "R") {
            book(r, *t, p, fila);
            return;
        }
        if (ans.find_first_not_of("0123456789") != std::string::npos) continue;
        // The digits test and the 4-character entry keep this conversion from failing or
        // overflowing.
        const int nitem = std::stoi(ans);
        // The user types the item number printed on the line, which need not be the index plus
        // one, so it is searched for.
        size_t i = 0;
        while (i < a.inv.lines.size() && a.inv.lines[i].nitem != nitem) ++i;
        if (i == a.inv.lines.size()) continue;
        std::string c =
            s.ask_refuse(kPrompt + 1, 1,
                         W("C = escolher o item, N = cadastrar item novo, I = ignorar a "
                           "linha: "),
                         "CNI", "Digite C, N ou I");
        if (c == "C") choose_item(r, *t, p, i);
        if (c == "N") register_item(r, *t, p, i);
        if (c == "I") {
            // A fresh match drops any item chosen before, so its record number is 0 and booked()
            // is false. Being remembered, it is saved as code 0 and the product is ignored on this
            // supplier's next invoices.
            p.ms[i] = NfeMatch();
            p.ms[i].como = NfeComo::Ignorar;
            p.ms[i].remember = true;
        }
    }
}

void show_file(Run& r, const NfeArquivo& f, LabelQueue* fila) {
    screen::Screen& s = r.tela();
    title(r);
    s.say(3, 1, "Arquivo: " + f.nome);
    if (f.estado != NfeArquivo::Estado::Nova) {
        s.say(5, 1, f.texto.substr(0, 159), Tone::Red);
        s.pause(7, 1);
        return;
    }
    Aberta a;
    std::string why;
    // Opened anew from disk, since the listing kept just a text; a file changed or removed in the
    // meantime is refused here.
    if (!open_invoice(r, f.caminho, a, why)) {
        s.say(5, 1, "RECUSADA: " + why.substr(0, 148), Tone::Red);
        s.pause(7, 1);
        return;
    }
    // With no 14-digit CNPJ in the profile there is none to give the reader, so the user confirms
    // the recipient.
    if (nfe_options(r).cnpj_loja.empty()) {
        s.say(5, 1,
              W("Destinatário: ") + a.inv.dest_nome.substr(0, 60) + " " +
                  (a.inv.dest_cnpj.empty() ? "CPF " + a.inv.dest_cpf : "CNPJ " + a.inv.dest_cnpj));
        if (s.ask_repeat(7, 1, W("Esta NF-e é para esta loja (S/N) ")) != "S") return;
    }
    preview_invoice(r, a, fila);
}

}  // namespace

std::string nfe_folder(const Run& r) {
    fs::path p(base::to_utf8(r.profile.nfe_pasta));
    // A relative folder in the profile is taken from the run's directory; an absolute one stands
    // as it is.
    return (p.is_absolute() ? p : r.dir / p).string();
}

NfeOptions nfe_options(const Run& r) {
    NfeOptions o;
    const std::string d = only_digits(r.profile.cnpjuridica);
    // The CNPJ is passed on when exactly 14 digits remain after punctuation is stripped; otherwise
    // the option stays unset and show_file asks.
    if (d.size() == 14) o.cnpj_loja = d;
    o.aceita_homologacao = r.profile.nfe_homologacao == "S";
    return o;
}

std::vector<NfeArquivo> list_nfe_folder(Run& r) {
    std::vector<NfeArquivo> out;
    std::error_code ec;
    // The error_code forms turn a missing or unreadable folder into an empty list instead of an
    // exception.
    for (fs::directory_iterator it(nfe_folder(r), ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (ext != ".xml" || !it->is_regular_file(ec)) continue;
        NfeArquivo f;
        // The path stays as the system gave it, for opening the file; the name is converted for
        // the screen.
        f.caminho = it->path().string();
        f.nome = base::from_utf8(it->path().filename().string());
        out.push_back(std::move(f));
    }
    // Directory order is unspecified. Sorting gives the list a steady order, and the number typed
    // in nfeest picks from this same vector.
    std::sort(out.begin(), out.end(),
              [](const NfeArquivo& a, const NfeArquivo& b) { return a.nome < b.nome; });
    for (NfeArquivo& f : out) {
        std::string why;
        const std::string bytes = read_file(f.caminho, why);
        NfeRead read;
        if (why.empty()) read = read_nfe(bytes, nfe_options(r));
        if (!why.empty() || !read.ok()) {
            // The refusals leave `estado` at its initial value; just the two outcomes further down
            // set it.
            f.texto = "RECUSADA: " + (why.empty() ? read.recusa : why);
            continue;
        }
        NfeRegistro reg;
        // Only situation "F" counts as booked. An invoice whose booking was begun but not finished
        // is still listed as new, so that it can be opened and completed.
        const bool booked = find_booking(r, read.invoice->chave, reg) && reg.situacao == "F";
        // The signature is checked for invoices not yet booked; a booked one cannot be opened from
        // the list, so its check is skipped.
        if (!booked) {
            NfeSignatureCheck sig = check_nfe_signature(bytes);
            if (sig.resultado != NfeAssinatura::Conferida) {
                f.texto = "RECUSADA: " + sig.detalhe;
                continue;
            }
        }
        if (booked) {
            f.estado = NfeArquivo::Estado::Registrada;
            f.texto = "REGISTRADA " + when_where(reg.quando, reg.onde);
            continue;
        }
        f.estado = NfeArquivo::Estado::Nova;
        f.texto = "NOVA: NF-e " + read.invoice->nnf + " de " + read.invoice->emissao.dmy() + ", " +
                  read.invoice->emit_nome.substr(0, 40) + ", " +
                  std::to_string(read.invoice->lines.size()) + " linhas, " +
                  money(read.invoice->vnf);
    }
    return out;
}

void nfeest(Run& r) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    s.clear();
    CONFPONTUACAO(r);
    if (!refused_for_rollover(r, base::W("registrar entradas por NF-e"))) {
        // Bookings a workstation left half done are completed first.
        recover_journal(r);
        // Must follow recover_journal: the invoices are completed on top of the recovered
        // movements.
        recover_invoices(r);
        // Stays null in the Receitas mode, which is why book tests the pointer before queuing
        // labels.
        std::unique_ptr<LabelQueue> fila = r.receitas_mode() ? nullptr : LabelQueue::create(r);
        for (;;) {
            title(r);
            s.say(3, 1, "Pasta: " + base::from_utf8(nfe_folder(r)).substr(0, 150));
            // Read again on each pass, so an invoice just booked shows as registered and new files
            // appear.
            std::vector<NfeArquivo> files = list_nfe_folder(r);
            if (files.empty()) s.say(kListTop, 1, W("Nenhum arquivo .xml nesta pasta"));
            // Shows the first 40 files; the number typed is checked against the whole list, so
            // file 41 can still be opened.
            for (size_t i = 0; i < files.size() && i < static_cast<size_t>(kListRows); ++i)
                s.say(kListTop + static_cast<int>(i), 1,
                      (base::pad_left(std::to_string(i + 1), 3) + "  " + fit(files[i].nome, 40) +
                       "  " + files[i].texto)
                          .substr(0, 159),
                      files[i].estado == NfeArquivo::Estado::Recusada ? Tone::Red : Tone::Normal);
            if (files.size() > static_cast<size_t>(kListRows))
                s.say(kListTop + kListRows, 1,
                      "... e mais " + std::to_string(files.size() - kListRows) +
                          W(" arquivos (digite o número)"));
            Decimal n;
            s.get(screen::number_get(kPrompt, 1, n, 4, 0).says("Arquivo desejado (0 = sair) "));
            if (n.is_zero()) break;
            const int64_t k = n.whole();
            // A number outside the list is ignored and the list is drawn again.
            if (k < 1 || k > static_cast<int64_t>(files.size())) continue;
            show_file(r, files[static_cast<size_t>(k - 1)], fila.get());
        }
        // Printed once on the way out, with the labels of all the invoices booked in this visit.
        print_queued_labels(r, fila.get());
    }
    // Also reached when the rollover check refuses, so the window activated at the top is closed
    // on both paths.
    s.set_entry_decimal(',');
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
