// Labels on demand, run on a demo working folder through a headless terminal.
#include "reports/etiquest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/cp1252.h"
#include "labels/label_tables.h"
#include "print/barras.h"
#include "print_probe.h"
#include "run_fixture.h"
#include "shell/functions.h"
#include "xbase/table.h"

using namespace est;
using est::testing::make_run;
using est::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// Sets the quantity in stock of item `code` (no index key holds it).
void set_quantity(const TestFolder& f, int code, const char* qty) {
    // A failed ASSERT or FAIL in this helper returns from the helper alone, so the calling test
    // runs on with the old quantity but is still marked as failed.
    auto t = xbase::Table::open(xbase::default_env(), f.file("ESTOQUE.DBF"));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        if ((*t)->get_decimal("ECODI") == base::Decimal::of(code)) {
            // The text is parsed with a point as decimal mark, so cases pass "2.5" although the
            // screens and forms show a comma.
            ASSERT_TRUE((*t)->set_decimal("EQTDE", *base::Decimal::parse(qty, '.')));
            ASSERT_TRUE((*t)->write());
            return;
        }
        ASSERT_TRUE((*t)->skip());
    }
    FAIL() << "no item " << code;
}

// Texts as the stock record stores them, padding included. Tests trim the two prices before
// comparing them, but match the bar code as it stands.
struct Item {
    std::string ecodb, eprve, eprco;
};
// Reads the expected values back from the stock table, so no test hard-codes the demo prices. It
// returns a value, which rules out ASSERT; an unknown code records a failure and yields three
// empty strings.
Item item(const TestFolder& f, int code) {
    auto t = xbase::Table::open(xbase::default_env(), f.file("ESTOQUE.DBF"));
    EXPECT_TRUE(t);
    EXPECT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        if ((*t)->get_decimal("ECODI") == base::Decimal::of(code))
            return {(*t)->get_text("ECODB"), (*t)->get_text("EPRVE"), (*t)->get_text("EPRCO")};
        EXPECT_TRUE((*t)->skip());
    }
    ADD_FAILURE() << "no item " << code;
    return {};
}

struct Row {
    std::string xcodig, xprecv, xcodbr, wwbarras;
};
// Returns the label rows in record order, which is the order they were queued in. The item code
// keeps its leading blanks ("     1"), the price loses blanks on both sides, and the encoded bars
// lose only those on the right.
std::vector<Row> rows_of(const std::string& path) {
    auto t = xbase::Table::open(xbase::default_env(), path);
    EXPECT_TRUE(t);
    std::vector<Row> out;
    // EXPECT_TRUE does not stop the function, so a table that failed to open must leave here,
    // before it is dereferenced.
    if (!t) return out;
    EXPECT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        out.push_back(
            {(*t)->get_text("XCODIG"), std::string(base::alltrim((*t)->get_text("XPRECV"))),
             (*t)->get_text("XCODBR"), std::string(base::rtrim((*t)->get_text("WWBARRAS")))});
        EXPECT_TRUE((*t)->skip());
    }
    return out;
}

// Files of the working folder that look like label queues ("ET??????.DBF").
int queue_files(const TestFolder& f) {
    int n = 0;
    for (auto& e : fs::directory_iterator(f.dir())) {
        std::string name = e.path().filename().string();
        // The length test has to come first: substr(8) throws on a name shorter than eight
        // characters, and the folder holds other files too.
        if (name.size() == 12 && name.rfind("ET", 0) == 0 && name.substr(8) == ".DBF") ++n;
    }
    return n;
}

// One pass through the labels function with scripted keys. The run is declared last and so
// destroyed first, while the folder and the stream it was given still exist; until then tests can
// inspect its label state and its final screen.
struct Journey {
    TestFolder f;
    std::ostringstream dumps;
    std::unique_ptr<Run> run;
    // Stays false when the keys run out while the function still waits for input. Check it before
    // anything else, because go() swallows that exception.
    bool ended_by_itself = false;

    explicit Journey(bool receitas = false) : f(true, receitas) {}
    void go(const std::string& keys) {
        run = make_run(f.dir(), keys, {}, &dumps);
        try {
            etiquest(*run);
            ended_by_itself = true;
        } catch (const screen::InputEnded&) {
        }
    }
    bool shown(const std::string& utf8) const {
        // Searches everything dumped during the run, not just the last screen, so a text counts
        // even if later output replaced it.
        return dumps.str().find(utf8) != std::string::npos;
    }
    std::vector<std::string> printed() const {
        // The directory iterator gives no fixed order and throws if the folder is missing, so
        // tests look at a path only after checking that there is exactly one.
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(f.dir() / "impressos"))
            out.push_back(e.path().string());
        return out;
    }
};

}  // namespace

TEST(Etiquest, IsTheMenuEntryFunction) {
    EXPECT_EQ(find_function("etiquest"), &etiquest);
}

TEST(Etiquest, ModesOneAndTwoCollectInOneQueueAndPrintTogether) {
    Journey j;
    set_quantity(j.f, 1, "2.5");
    // mode 1: item 1 (2,5 units: 2 labels); back; mode 2: item 12, 3 labels;
    // back; leave, print on type "A", price "N", print from the preview.
    j.go(
        "1"
        "1{ENTER}"
        "s"
        "{ENTER}"
        "2"
        "12{ENTER}"
        "3{ENTER}"
        "{ENTER}"
        "0"
        "i"
        "{DOWN}{ENTER}"
        "n"
        "I{ENTER}{ESC}");
    ASSERT_TRUE(j.ended_by_itself) << j.dumps.str().substr(j.dumps.str().size() - 6000);
    auto cb = rows_of(j.f.file(kTempetcb));
    // 2 labels from mode 1 and 3 from mode 2, in the order they were chosen.
    ASSERT_EQ(cb.size(), 5u);
    Item one = item(j.f, 1), twelve = item(j.f, 12);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cb[i].xcodig, "     1");
        EXPECT_EQ(cb[i].xcodbr, one.ecodb);
        EXPECT_EQ(cb[i].wwbarras, print::BarraEAN13(one.ecodb));
        // The row carries the sale price even though the price question was answered with N.
        EXPECT_EQ(cb[i].xprecv, base::alltrim(one.eprve));
    }
    for (int i = 2; i < 5; ++i) EXPECT_EQ(cb[i].xcodig, "    12");
    EXPECT_EQ(j.run->labels.qualetiq, "A");
    // The queue file is gone and its name cleared once printing is over, while the table the
    // labels were printed from keeps its rows for the checks above.
    EXPECT_EQ(queue_files(j.f), 0);
    EXPECT_TRUE(j.run->labels.arquivo17.empty());
    // The count after mode 1 alone, before mode 2 adds its three: a blank, then the number
    // right-aligned in four places.
    EXPECT_TRUE(j.shown("Qtde. de etiquetas ja selecionadas para impressao:    2"));
    EXPECT_TRUE(j.shown("Tipo de etiqueta sera escolhido antes da impressao"));
    // the sheet: three pages of two labels, the bar codes of both items
    auto files = j.printed();
    ASSERT_EQ(files.size(), 1u);
    // (zbarimg names a symbol once a page, however often it stands there)
    using Codes = std::vector<std::string>;
    // Five labels at two a page: both of item 1 on the first, two of item 12 on the second, its
    // third alone on the last.
    EXPECT_EQ(pprobe::scan_page(files[0], 1, 300), Codes{"EAN-13:" + one.ecodb});
    EXPECT_EQ(pprobe::scan_page(files[0], 2, 300), Codes{"EAN-13:" + twelve.ecodb});
    EXPECT_EQ(pprobe::scan_page(files[0], 3, 300), Codes{"EAN-13:" + twelve.ecodb});
}

TEST(Etiquest, NothingForNoStockZeroQuantityOrAnUnknownCode) {
    Journey j;
    // A negative quantity must act like an empty stock: the question is asked and confirmed, yet
    // no label is queued.
    set_quantity(j.f, 5, "-3");
    // mode 1: item 16 (0 in stock) and item 5 (-3) asked and adding nothing;
    // an unknown code; mode 2 with 0; then leave with a count of 0.
    j.go(
        "1"
        "16{ENTER}"
        "s"
        "5{ENTER}"
        "s"
        "999998{ENTER}"
        "{ENTER}"
        "{ENTER}"
        "2"
        "8{ENTER}"
        "0{ENTER}"
        "{ENTER}"
        "0");
    ASSERT_TRUE(j.ended_by_itself);
    EXPECT_TRUE(j.shown("Confirme:  Imprime todas as etiquetas deste produto (S/N)"));
    EXPECT_TRUE(j.shown("Codigo nao encontrado"));
    EXPECT_TRUE(j.shown("Quantidade"));
    // With nothing chosen, 0 leaves at once and the closing prompt is skipped, which is why the
    // keys end there.
    EXPECT_FALSE(j.shown("Tecle I para imprimir"));
    EXPECT_TRUE(j.printed().empty());
    EXPECT_EQ(queue_files(j.f), 0);
}

// The count of chosen labels never loses digits: 10.001 labels show as
// 10001, not cut to the field's four places.
TEST(Etiquest, TheCountShowsAllItsDigits) {
    Journey j;
    set_quantity(j.f, 1, "10001");
    // The last key cancels at the closing prompt; the count has been shown by then, so nothing
    // needs printing.
    j.go(
        "1"
        "1{ENTER}"
        "s"
        "{ENTER}"
        "0"
        "c");
    ASSERT_TRUE(j.ended_by_itself);
    EXPECT_TRUE(j.shown("Qtde. de etiquetas ja selecionadas para impressao: 10001"));
}

TEST(Etiquest, ChoiceScreenAsksUntilOneTwoOrZero) {
    Journey j;
    // x, 9 and ESC are none of the three answers, so the screen keeps waiting and the final 0
    // returns.
    j.go("x9{ESC}0");
    ASSERT_TRUE(j.ended_by_itself);
    for (const char* line :
         {"* EMISSAO DE ETIQUETAS DE ITENS DE ESTOQUE *",
          "Deseja imprimir:", "1-Etiquetas para todos os itens de cada codigo indicado",
          "2-Etiquetas somente de itens especificados",
          "  (devera ser indicada a quantidade desejada de etiquetas)", "0-Retornar",
          "  As etiquetas serao impressas de uma so vez ao final deste tipo",
          "  de etiqueta (Tipo de etiqueta sera escolhido antes da impressao)",
          "  Qtde.maxima para impressao: 5.000 etiquetas"})
        EXPECT_TRUE(j.shown(line)) << line;
    EXPECT_FALSE(j.shown("Tecle I para imprimir"));
}

TEST(Etiquest, CancelAtTheClosingPromptPrintsNothing) {
    Journey j;
    j.go(
        "2"
        "3{ENTER}"
        "4{ENTER}"
        "{ENTER}"
        "0"
        "x");
    // The keys stop on purpose after the refused x, so the prompt is still on the screen and its
    // colours can be read.
    ASSERT_FALSE(j.ended_by_itself);
    // the prompt with its keys in colour
    auto& h = est::testing::headless(*j.run);
    int row = -1;
    for (int r = 0; r < 55; ++r)
        if (h.row(r).find("Tecle I para imprimir, C para cancelar") != std::string::npos) row = r;
    // Without this stop a prompt that was not found would leave row at -1 for the lookups below.
    ASSERT_GE(row, 0);
    // Offsets from this column: 6 is the I, 13 the start of "imprimir", 23 the C and 30 the start
    // of "cancelar".
    int col = static_cast<int>(h.row(row).find("Tecle I"));
    auto green = [](screen::Attr x) {
        return x.fg == screen::Color::Green || x.fg == screen::Color::LightGreen;
    };
    auto red = [](screen::Attr x) {
        return x.fg == screen::Color::Red || x.fg == screen::Color::LightRed;
    };
    EXPECT_TRUE(green(h.attr(row, col + 6)));
    EXPECT_TRUE(red(h.attr(row, col + 23)));
    EXPECT_NE(h.attr(row, col + 6), h.attr(row, col));        // "I"
    EXPECT_EQ(h.attr(row, col + 13), h.attr(row, col + 6));   // "imprimir"
    EXPECT_NE(h.attr(row, col + 23), h.attr(row, col));       // "C"
    EXPECT_NE(h.attr(row, col + 23), h.attr(row, col + 6));   // red, not green
    EXPECT_EQ(h.attr(row, col + 30), h.attr(row, col + 23));  // "cancelar"

    // A second journey with its own folder adds the c: x is ignored again, c cancels, and the
    // queue file must be removed although nothing was printed.
    Journey k;
    k.go(
        "2"
        "3{ENTER}"
        "4{ENTER}"
        "{ENTER}"
        "0"
        "xc");
    ASSERT_TRUE(k.ended_by_itself);
    EXPECT_TRUE(k.printed().empty());
    EXPECT_FALSE(k.shown("Impressão de Etiquetas de itens de Estoque"));  // no type picker
    EXPECT_EQ(queue_files(k.f), 0);
}

TEST(Etiquest, ReceitasLabelsCarryThePurchasePrice) {
    Journey j(true);
    j.go(
        "2"
        "1{ENTER}"
        "2{ENTER}"
        "{ENTER}"
        "0"
        "i"
        "{ENTER}"
        "s"
        "{ESC}");
    ASSERT_TRUE(j.ended_by_itself);
    // ESC leaves the preview, but the rows are already in the table by then, so they can be
    // checked without a printout.
    auto cb = rows_of(j.f.file(kTempetcb));
    ASSERT_EQ(cb.size(), 2u);
    EXPECT_EQ(cb[0].xprecv, base::alltrim(item(j.f, 1).eprco));
    // Guards the check above: if both prices were equal, it would pass with the sale price as
    // well.
    EXPECT_NE(item(j.f, 1).eprco, item(j.f, 1).eprve);
    EXPECT_TRUE(j.shown("Deseja imprimir Preco de Compra nas etiquetas (S/N)"));
    EXPECT_EQ(j.run->labels.imprprven, "S");
}
