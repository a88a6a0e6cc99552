// etiquest: labels on demand. Items named by code collect in one label
// queue, one label per unit in stock (mode 1) or a typed number of labels
// (mode 2), modes mixed freely; the queue prints in one go when the user
// leaves. The stock table is only read.
#include "reports/etiquest.h"

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/fichaestoq.h"
#include "items/lookup.h"
#include "labels/etiquetas.h"
#include "run/tables.h"

namespace est {

namespace {

using screen::Tone;

constexpr const char* kTitle = "* EMISSAO DE ETIQUETAS DE ITENS DE ESTOQUE *";
constexpr int kQuestionRow = 23;

void title(Run& run) {
    screen::Screen& t = run.tela();
    t.clear();
    t.say(0, POSITIT(kTitle), kTitle, Tone::Highlight);
}

// The choice screen; "1", "2" or "0".
std::string choice_screen(Run& run) {
    screen::Screen& t = run.tela();
    title(run);
    t.say(1, POSITIT(run.labels.etiqext), run.labels.etiqext);
    t.say(6, 10, "1-Etiquetas para todos os itens de cada codigo indicado");
    t.say(8, 10, "2-Etiquetas somente de itens especificados");
    t.say(9, 10, "  (devera ser indicada a quantidade desejada de etiquetas)");
    t.say(11, 10, "0-Retornar");
    t.say(16, 5, "  As etiquetas serao impressas de uma so vez ao final deste tipo");
    t.say(17, 5, "  de etiqueta (" + run.labels.etiqext + ")");
    t.say(18, 5, "  Qtde.maxima para impressao: 5.000 etiquetas ");
    return t.ask_repeat(4, 5, "Deseja imprimir: ", "120");
}

// The item screen of one mode, until code 0.
void item_screen(Run& run, xbase::Table& estoque, LabelQueue& fila, const std::string& modo) {
    screen::Screen& t = run.tela();
    CodeLookupOptions lookup;
    lookup.hint = "(1...999999)";
    lookup.after_prompt = [&] {
        std::string n = std::to_string(fila.count());
        // Four digits wide; a larger count shows all its digits.
        if (n.size() < 4) n = base::pad_left(n, 4);
        t.say(3, 1, "Qtde. de etiquetas ja selecionadas para impressao: " + n);
    };
    for (;;) {
        title(run);
        LookupResult found = lookup_code(run, estoque, lookup);
        if (found == LookupResult::End) return;
        if (found == LookupResult::NotFound) continue;
        LEREGESTOQ(run, estoque);
        run.item.mododados = "Mostra";
        FICHAESTOQ(run, estoque);
        int64_t rows = 0;
        if (modo == "1") {
            std::string a = t.ask_repeat(
                kQuestionRow, 1, "Confirme:  Imprime todas as etiquetas deste produto (S/N) ");
            if (a != "S") continue;
            rows = labels_for(run.item.yeqtde);
        } else {
            base::Decimal quantidade;
            t.get(screen::number_get(kQuestionRow, 1, quantidade, 4, 0).says("Quantidade "));
            rows = labels_for(quantidade);
        }
        fila.append(run, rows);
    }
}

// "Tecle I para imprimir, C para cancelar " with the keys and their words in
// colour; "I" or "C".
std::string closing_prompt(Run& run) {
    screen::Screen& t = run.tela();
    title(run);
    const int row = 12;
    int col = 5;
    auto part = [&](const std::string& text, Tone tone) {
        t.say(row, col, text, tone);
        col += static_cast<int>(text.size());
    };
    part("Tecle ", Tone::Normal);
    part("I", Tone::Green);
    part(" para ", Tone::Normal);
    part("imprimir", Tone::Green);
    part(", ", Tone::Normal);
    part("C", Tone::Red);
    part(" para ", Tone::Normal);
    part("cancelar", Tone::Red);
    part(" ", Tone::Normal);
    for (;;) {
        std::string a = " ";
        t.get(screen::char_get(row, col, a));
        if (a == "I" || a == "C") return a;
    }
}

}  // namespace

void etiquest(Run& run) {
    screen::Screen& t = run.tela();
    t.activate(run.janelas.telapadrao);
    t.clear();
    auto estoque = open_table(run, kEstoque, {"INDECODI"});
    if (!estoque) {
        t.deactivate(run.janelas.telapadrao);
        return;
    }
    auto fila = LabelQueue::create(run);
    if (!fila) {
        t.deactivate(run.janelas.telapadrao);
        return;
    }
    run.labels.etiqext = "Tipo de etiqueta sera escolhido antes da impressao";
    for (;;) {
        std::string modo = choice_screen(run);
        if (modo == "0") break;
        item_screen(run, *estoque, *fila, modo);
    }
    if (fila->count() > 0 && closing_prompt(run) == "I") ETIQUETAS(run);
    fila->remove(run);
    estoque.reset();
    t.clear();
    t.deactivate(run.janelas.telapadrao);
}

}  // namespace est
