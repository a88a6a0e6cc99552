// Register item: journeys on a test folder, the stock table checked through
// `xbase dump` after each, the labels followed to the file printer, and two
// workstations registering one code at the same moment.
#include <gtest/gtest.h>

#include <fstream>

#include "items/composcb.h"
#include "labels/label_tables.h"
#include "manutencao_fixture.h"
#include "print/barras.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

class Register : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                            TestItem(8, "CAFE ANTIGO").bar("7891234567895").excluido()});
    }
    TestFolder f;
};

TEST_F(Register, TheMenuEntriesCallTheThreeFunctions) {
    EXPECT_EQ(find_function("cadasest"), &cadasest);
    EXPECT_EQ(find_function("atualest"), &atualest);
    EXPECT_EQ(find_function("excluest"), &excluest);
}

TEST_F(Register, ZeroAtTheFirstCodeLeavesAtOnce) {
    const auto before = dump_stock(f);
    Station s(f, "0{ENTER}");
    ASSERT_TRUE(s.go(cadasest));
    EXPECT_TRUE(s.shown("* CADASTRAMENTO DE ESTOQUE *"));
    EXPECT_TRUE(s.shown(" Codigo ........ "));
    EXPECT_EQ(dump_stock(f), before);
    EXPECT_EQ(queue_files(f), 0);
    EXPECT_TRUE(s.run->labels.arquivo17.empty());
    EXPECT_TRUE(printed_files(f).empty());
    EXPECT_EQ(s.run->state.haatualizacao, "Nao");
    // the run-wide separators are back
    s.run->settings.separadeci = ".";
    Station t(f, "0{ENTER}");
    t.run->settings.separadeci = ".";
    ASSERT_TRUE(t.go(cadasest));
    EXPECT_EQ(t.run->tela().entry_decimal(), ',');
}

TEST_F(Register, ItemsAreStoredAndTheirLabelsPrinted) {
    f.use_grid_printer();
    // 500: 2,5 units and labels (two); 501: 0 units and labels (none);
    // 502: 3 units without labels; then leave: type "A", print from the preview.
    Station s(f, "500{ENTER}" + new_item_keys("CAFE NOVO", "2,5", "500") + "ss" + "501{ENTER}" +
                     new_item_keys("ACUCAR", "0") + "ss" + "502{ENTER}" +
                     new_item_keys("SAL GROSSO", "3") + "sn" + "0{ENTER}" + "{DOWN}{ENTER}" +
                     "I{ENTER}{ESC}");
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    EXPECT_TRUE(s.shown("Tudo OK (S/N)"));
    EXPECT_TRUE(s.shown("Confirme:  Imprime todas as etiquetas deste produto (S/N)"));
    EXPECT_EQ(s.run->state.haatualizacao, "Sim");

    const auto all = dump_stock(f);
    ASSERT_EQ(all.size(), 5u);
    const std::string barcode = *COMPOSCB(Decimal::of(500));
    const Dumped& novo = all[2];
    EXPECT_EQ(novo.at("ECODI"), "500");
    EXPECT_EQ(novo.at("_deleted"), "false");
    EXPECT_EQ(novo.at("ESTAT"), quoted("1"));
    EXPECT_TRUE(novo.at("EFORC") == "null" || novo.at("EFORC") == "0") << novo.at("EFORC");
    EXPECT_EQ(novo.at("ENOME"), quoted("CAFE NOVO"));
    EXPECT_EQ(novo.at("ENOMR"), quoted("CAFE NOVO"));  // proposed from the name
    EXPECT_EQ(novo.at("ECODB"), quoted(barcode));
    EXPECT_EQ(novo.at("EUNID"), quoted("UN"));
    EXPECT_EQ(novo.at("EPRCO"), "10.00");
    EXPECT_EQ(novo.at("EPCLU"), "50.00");
    EXPECT_EQ(novo.at("EPRVE"), "15.00");
    EXPECT_EQ(novo.at("EFATD"), "1");
    EXPECT_EQ(novo.at("EQTDE"), "2.500");
    EXPECT_EQ(all[3].at("ECODI"), "501");
    EXPECT_EQ(all[3].at("EQTDE"), "0.000");
    EXPECT_EQ(all[4].at("ECODI"), "502");
    EXPECT_EQ(all[4].at("ESTAT"), quoted("1"));

    // the print table holds the queue: two labels of 500 and nothing else
    auto t = xbase::Table::open(xbase::default_env(), f.file(kTempetcb));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->go_top());
    int rows = 0;
    for (; !(*t)->eof(); ++rows) {
        EXPECT_EQ((*t)->get_text("XCODIG"), "   500");
        EXPECT_EQ(base::rtrim((*t)->get_text("XNOMEP")), "CAFE NOVO");
        EXPECT_EQ(base::rtrim((*t)->get_text("XUNIDA")), "UN");
        EXPECT_EQ((*t)->get_decimal("XPRECV"), Decimal::of(15));
        EXPECT_EQ((*t)->get_text("XCODBR"), barcode);
        EXPECT_EQ(base::rtrim((*t)->get_text("WWBARRAS")), print::BarraEAN13(barcode));
        ASSERT_TRUE((*t)->skip());
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(s.run->labels.qualetiq, "A");
    // the file printer got one job with the two labels: the name twice
    auto files = printed_files(f);
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0]);
    std::string job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t names = 0;
    for (size_t at = job.find("CAFE NOVO"); at != std::string::npos;
         at = job.find("CAFE NOVO", at + 1))
        ++names;
    EXPECT_EQ(names, 2u) << job;
    EXPECT_NE(job.find("15,00"), std::string::npos) << job;
    EXPECT_EQ(job.find("SAL GROSSO"), std::string::npos);
    EXPECT_EQ(job.find("ACUCAR"), std::string::npos);
    // the queue is gone
    EXPECT_EQ(queue_files(f), 0);
}

TEST_F(Register, AnExistingCodeIsShownAndRefused) {
    const auto before = dump_stock(f);
    // a live item
    Station live(f, "7{ENTER}");
    EXPECT_FALSE(live.go(cadasest));
    auto& h = headless(*live.run);
    EXPECT_EQ(h.row(3).substr(0, 29), " Produto ....... CAFE TORRADO");
    EXPECT_EQ(h.row(4), " Grupo ......... GERAL");
    EXPECT_EQ(h.row(5), " Preco de compra       8,00");
    EXPECT_EQ(h.row(6), " Data ult. preco   /  /");
    EXPECT_EQ(h.row(8), " CODIGO JA EXISTENTE");
    EXPECT_EQ(h.row(17), " Tecle <enter>");
    EXPECT_FALSE(live.shown("* EXCLUIDO *"));

    // a deleted item where deleted items can be restored
    Station kept(f, "8{ENTER}");
    EXPECT_FALSE(kept.go(cadasest));
    auto& k = headless(*kept.run);
    EXPECT_EQ(k.row(3).substr(0, 28), " Produto ....... CAFE ANTIGO");
    EXPECT_EQ(k.row(8), " CODIGO JA EXISTENTE     * EXCLUIDO *");
    EXPECT_EQ(k.attr(8, 25), kept.run->tela().tone(screen::Tone::Red));
    const char* lines[] = {" A sua versao deste programa nao permite cadastrar itens",
                           " no lugar de itens ja excluidos, pois estes podem ser",
                           " restaurados no arquivo Estoque.",
                           " Se desejar restaurar itens excluidos escolha a opcao",
                           " EXCLUIR/RESTAURAR ITEM DE ESTOQUE no menu de manipulacao",
                           " de arquivos."};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(k.row(10 + i), lines[i]);

    // Enter goes back to a blank code prompt; nothing was stored
    Station back(f, "8{ENTER}{ENTER}");
    EXPECT_FALSE(back.go(cadasest));
    EXPECT_EQ(headless(*back.run).row(2), " Codigo ........      0");
    EXPECT_EQ(headless(*back.run).row(8), "");
    EXPECT_EQ(dump_stock(f), before);
}

TEST_F(Register, WithoutRestoringADeletedCodeIsNew) {
    Station s(f, "8{ENTER}" + new_item_keys("CAFE DE NOVO", "1") + "sn0{ENTER}");
    s.run->profile.usarestauritem = "N";
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    EXPECT_FALSE(s.shown("CODIGO JA EXISTENTE"));
    auto eight = with_code(dump_stock(f), 8);
    ASSERT_EQ(eight.size(), 2u);
    EXPECT_EQ(eight[0].at("_deleted"), "true");
    EXPECT_EQ(eight[0].at("ENOME"), quoted("CAFE ANTIGO"));
    EXPECT_EQ(eight[1].at("_deleted"), "false");
    EXPECT_EQ(eight[1].at("ENOME"), quoted("CAFE DE NOVO"));
    EXPECT_EQ(s.run->state.haatualizacao, "Sim");
}

TEST_F(Register, EscOnTheNameEndsWithoutStoring) {
    const auto before = dump_stock(f);
    // bar code, then Esc on the name and on every step after it
    Station s(f, "600{ENTER}{ENTER}{ESC}{ESC}{ESC}{ESC}");
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    EXPECT_FALSE(s.shown("Tudo OK"));
    EXPECT_EQ(dump_stock(f), before);
    EXPECT_EQ(s.run->state.haatualizacao, "Nao");
    EXPECT_EQ(queue_files(f), 0);
}

TEST_F(Register, AnswerNStoresNothing) {
    const auto before = dump_stock(f);
    Station s(f, "601{ENTER}" + new_item_keys("FEIJAO", "4") + "xn" + "0{ENTER}");
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    EXPECT_TRUE(s.shown("Digite S ou N"));
    EXPECT_FALSE(s.shown("Confirme:"));
    EXPECT_EQ(dump_stock(f), before);
    EXPECT_EQ(s.run->state.haatualizacao, "Nao");
}

TEST(RegisterReceitas, NoLabelQuestionAndNoPrinting) {
    TestFolder f(true, true);
    // the single form of the Receitas mode: unit, group, factor, supplier,
    // reference, purchase, its date, observations and the quantities
    Station s(f,
              "900{ENTER}{ENTER}FARINHA{ENTER}KG{ENTER}{ENTER}1{ENTER}{ENTER}{ENTER}"
              "12{ENTER}{ENTER}{ENTER}5{ENTER}{ENTER}{ENTER}{ENTER}s0{ENTER}");
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    EXPECT_FALSE(s.shown("Confirme:"));
    auto item = with_code(dump_stock(f), 900);
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0].at("ENOME"), quoted("FARINHA"));
    EXPECT_EQ(item[0].at("EPRCO"), "12.00");
    EXPECT_EQ(item[0].at("EQTDE"), "5.000");
    EXPECT_EQ(s.run->state.haatualizacao, "Sim");
    EXPECT_TRUE(printed_files(f).empty());
    EXPECT_EQ(queue_files(f), 0);
}

// Station A types code 700 and fills its card; before it confirms, station
// B registers 700 from start to end. A's confirmation finds the code taken
// under the append lock and is refused: one record, B's.
TEST_F(Register, TwoWorkstationsTypingOneNewCodeMakeNoDuplicate) {
    Station a(f, "700{ENTER}" + new_item_keys("DA ESTACAO A", "1") + "{F12}s{ENTER}0{ENTER}");
    Station b(f, "700{ENTER}" + new_item_keys("DA ESTACAO B", "2") + "sn0{ENTER}");
    bool b_done = false;
    a.on_f12([&] { b_done = b.go(cadasest); });
    ASSERT_TRUE(a.go(cadasest)) << a.tail();
    ASSERT_TRUE(b_done) << b.tail();
    auto seven = with_code(dump_stock(f), 700);
    ASSERT_EQ(seven.size(), 1u);
    EXPECT_EQ(seven[0].at("ENOME"), quoted("DA ESTACAO B"));
    EXPECT_EQ(seven[0].at("EQTDE"), "2.000");
    EXPECT_TRUE(a.shown("CODIGO JA EXISTENTE"));
    EXPECT_TRUE(a.shown(" Produto ....... DA ESTACAO B"));
    EXPECT_FALSE(b.shown("CODIGO JA EXISTENTE"));
    // the index knows the one record
    auto t = open_stock_exclusive(f.dir());
    ASSERT_TRUE(t->set_order(1));
    EXPECT_TRUE(go_code(*t, 700));
}

// The same with one new bar code under two new codes: A's confirmation finds
// the bar code taken under the append lock, names B's item and stores nothing.
TEST_F(Register, TwoWorkstationsTypingOneNewBarCodeMakeNoDuplicate) {
    const std::string bar = "12345670";  // EAN-8: shorter than the field, so Enter ends it
    Station a(f, "710{ENTER}" + new_item_keys("DA ESTACAO A", "1", bar) + "{F12}s{ENTER}0{ENTER}");
    Station b(f, "711{ENTER}" + new_item_keys("DA ESTACAO B", "2", bar) + "sn0{ENTER}");
    bool b_done = false;
    a.on_f12([&] { b_done = b.go(cadasest); });
    ASSERT_TRUE(a.go(cadasest)) << a.tail();
    ASSERT_TRUE(b_done) << b.tail();
    int with_bar = 0;
    for (const Dumped& d : dump_stock(f))
        if (d.at("ECODB") == quoted(bar)) ++with_bar;
    EXPECT_EQ(with_bar, 1);
    EXPECT_EQ(with_code(dump_stock(f), 710).size(), 0u);
    EXPECT_EQ(with_code(dump_stock(f), 711).size(), 1u);
    EXPECT_TRUE(a.shown("Codigo ja utilizado:"));
    EXPECT_TRUE(a.shown("Produto: DA ESTACAO B"));
}

// The append lock of one handle keeps another handle's append out until it
// is let go; the holder appends under it.
TEST_F(Register, TheAppendLockIsHeldAcrossTheCheck) {
    xbase::TableOptions o;
    o.retry_ms = 0;
    auto one = xbase::Table::open(xbase::default_env(), f.file(kEstoque), o);
    auto two = xbase::Table::open(xbase::default_env(), f.file(kEstoque), o);
    ASSERT_TRUE(one && two);
    ASSERT_TRUE((*one)->lock_append());
    EXPECT_EQ((*two)->append_blank().code(), base::Code::Locked);
    EXPECT_TRUE((*one)->append_blank());
    ASSERT_TRUE((*one)->unlock_append());
    EXPECT_TRUE((*two)->append_blank());
    EXPECT_EQ(*(*two)->record_count(), 4u);
}

// The card pauses a second after the factor and each price; keys typed with
// no gap across a pause (the first of them arriving during it) all reach the
// next field, and so does a code scanned during one.
TEST_F(Register, KeysTypedDuringThePricePausesReachTheNextField) {
    struct Case {
        const char* wait;
        std::string factor, supplier, price, date, profit, sale, sale_date;
        const char* field;
        std::string stored;
    };
    const std::string n = "{ENTER}", now = "{TIMED 0}", acai = "Distribuidora Açaí";
    const Case cases[] = {
        {"factor", "1" + n + now + acai + n, "", "10" + n, n, "50" + n, n, n, "EFORN",
         quoted(acai)},
        {"purchase price", "1" + n, n, "10" + n + now + "04012027" + n, "", "50" + n, n, n, "EDTCO",
         quoted("2027-01-04")},
        {"profit", "1" + n, n, "10" + n, n, "50" + n + now + "16" + n, "", n, "EPRVE", "16.00"},
        {"sale price (two pauses)", "1" + n, n, "10" + n, n, "50" + n, n + now + "05012027" + n, "",
         "EDTVE", quoted("2027-01-05")},
        {"scanned during the factor", "1" + n + "{TIMED 20}7891234567895" + n, "", "10" + n, n,
         "50" + n, n, n, "EFORN", quoted("7891234567895")},
    };
    int code = 600;
    for (const Case& c : cases) {
        const std::string keys = std::to_string(code) + n + n + "CAFE NOVO" + n + "UN" + n + n +
                                 c.factor + c.supplier + n + c.price + c.date + c.profit + c.sale +
                                 c.sale_date + n + n + n + "0" + n + n + n + n + "sn" + "0" + n;
        Station s(f, keys);
        ASSERT_TRUE(s.go(cadasest)) << c.wait << "\n" << s.tail();
        const auto rows = with_code(dump_stock(f), code);
        ASSERT_EQ(rows.size(), 1u) << c.wait;
        EXPECT_EQ(rows[0].at(c.field), c.stored) << c.wait;
        ++code;
    }
}

}  // namespace
