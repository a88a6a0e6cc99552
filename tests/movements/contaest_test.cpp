// The stock count: journeys through contaest on a headless screen.
#include "movements/contaest.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "items/manutencao.h"
#include "labels/label_tables.h"
#include "movements_fixture.h"

using namespace est;
using namespace est::testing;

namespace {

// A test folder holding item 800001 with 10 in stock. The setup run exists only inside the
// constructor, so each test then works through runs of its own on the same files.
struct Folder {
    explicit Folder(bool receitas = false) : f(true, receitas) {
        auto setup = make_run(f.dir(), "");
        add_items(*setup, {{800001, "PARAFUSO SEXTAVADO", Decimal::of(10), kTotals, D("10.00"),
                            D("50.00"), D("15.00"), "7891234567895"}});
    }
    TestFolder f;
};

// The keys are the whole session, typed in advance. The dumps, when given, collect the screens
// shown along the way, so a test can still look for a prompt that is gone by the end.
std::unique_ptr<Run> start(const Folder& x, const std::string& keys,
                           std::ostringstream* dumps = nullptr) {
    auto run = make_run(x.f.dir(), keys, {}, dumps);
    run->retry_ms = 0;
    return run;
}

}  // namespace

TEST(Contaest, CountReplacesTheQuantityAndLeavesTheMonths) {
    Folder x;
    std::ostringstream dumps;
    // The six digits fill the code, so the 7 that follows is already the count. S registers it, N
    // declines the labels, and the last {ENTER} leaves at the next item's empty code.
    auto run = start(x, "8000017{ENTER}SN{ENTER}", &dumps);
    EXPECT_TRUE(run_to_end([&] { contaest(*run); }));
    Stored after = stored(x.f, 800001);
    // The count replaces the stored 10: the result is 7, neither 17 nor 3.
    EXPECT_EQ(after.qty, Decimal::of(7));
    EXPECT_EQ(after.totals, kTotals);
    EXPECT_EQ(run->state.haatualizacao, "Nao");
    const std::string d = dumps.str();
    for (const char* text :
         {"* REGISTRO DE CONTAGEM DE ESTOQUE *", "Digite a quantidade contada deste item",
          "Registra (S/N)", "Confirme:  Imprime todas as etiquetas deste produto (S/N)"})
        EXPECT_NE(d.find(text), std::string::npos) << text;
    EXPECT_EQ(run->tela().entry_decimal(), ',');
    check_tables(x.f, {kEstoque});
}

TEST(Contaest, CountingTwiceKeepsTheLastAndNWritesNothing) {
    Folder x;
    // Three rounds on one item: 7 and 9 are registered, then 1 is answered with N, so 9 must
    // remain.
    auto run = start(x, "8000017{ENTER}SN8000019{ENTER}SN8000011{ENTER}N{ENTER}");
    EXPECT_TRUE(run_to_end([&] { contaest(*run); }));
    EXPECT_EQ(stored(x.f, 800001).qty, Decimal::of(9));
}

// {ENTER} alone at the quantity counts 0, which is still written over the 10.
TEST(Contaest, CountOfZeroQueuesNoLabelEvenWhenAsked) {
    Folder x;
    // Had a label been queued, the label printing would wait for its type.
    auto run = start(x, "800001{ENTER}SS{ENTER}");
    EXPECT_TRUE(run_to_end([&] { contaest(*run); }));
    EXPECT_EQ(stored(x.f, 800001).qty, Decimal::of(0));
}

TEST(Contaest, LabelsForEveryUnitCountedWithoutBarPattern) {
    Folder x;
    x.f.use_grid_printer();
    // After the item loop ends, the remaining keys answer the label printing.
    auto run = start(x, "8000012{ENTER}SS{ENTER}" + std::string("{ENTER}") + "I{ENTER}{ESC}");
    run->settings.opprveneti = "N";
    EXPECT_TRUE(run_to_end([&] { contaest(*run); })) << screen_text(*run);
    auto t = xbase::Table::open(xbase::default_env(), x.f.file(kTempetcb));
    ASSERT_TRUE(t.is_ok());
    // One row for each of the 2 units counted; the difference from the former 10 plays no part.
    ASSERT_EQ(*(*t)->record_count(), 2u);
    ASSERT_TRUE((*t)->go_top());
    EXPECT_EQ((*t)->get_text("XCODIG"), "800001");
    EXPECT_EQ((*t)->get_text("XCODBR"), "7891234567895");
    EXPECT_EQ((*t)->get_decimal("XPRECV"), D("15.00"));
    EXPECT_EQ(base::rtrim((*t)->get_text("WWBARRAS")), "");
    EXPECT_TRUE(run->labels.arquivo17.empty());
    check_tables(x.f, {kEstoque, kTempetcb});
}

TEST(Contaest, ReceitasModeAsksNoLabelQuestion) {
    Folder x(true);
    std::ostringstream dumps;
    // No key answers a label question here: after S comes only the {ENTER} that leaves.
    auto run = start(x, "8000014{ENTER}S{ENTER}", &dumps);
    EXPECT_TRUE(run_to_end([&] { contaest(*run); }));
    EXPECT_EQ(stored(x.f, 800001).qty, Decimal::of(4));
    EXPECT_EQ(dumps.str().find("Confirme:"), std::string::npos);
}

// A count confirmed after another workstation deleted the item is written
// and the message line says that the item is marked deleted.
TEST(Contaest, ACountWrittenIntoAnItemDeletedElsewhereSaysSo) {
    Folder x;
    std::ostringstream dumps;
    auto run = start(x, "8000017{ENTER}{F12}S{ENTER}N{ENTER}", &dumps);
    auto other = start(x, "800001{ENTER}S0{ENTER}");
    bool deleted = false;
    // F12 runs the whole deletion from inside the first run's confirmation question, so the item
    // disappears between the typed 7 and the S, without a second process.
    run->tela().bind(screen::KeyKind::F12,
                     [&] { deleted = run_to_end([&] { excluest(*other); }); });
    EXPECT_TRUE(run_to_end([&] { contaest(*run); }));
    // Without a completed deletion the checks below would prove nothing.
    ASSERT_TRUE(deleted);
    Stored after = stored(x.f, 800001, true);
    EXPECT_TRUE(after.deleted);
    EXPECT_EQ(after.qty, Decimal::of(7));
    EXPECT_NE(dumps.str().find("Atenção: item marcado como excluído (por outra estação)"),
              std::string::npos);
    check_tables(x.f, {kEstoque});
}
