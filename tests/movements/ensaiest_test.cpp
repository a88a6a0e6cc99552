// Entries and exits: journeys through ensaiest on a headless screen, and two
// workstations receiving the same item at once.
#include "movements/ensaiest.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "child_process.h"
#include "items/fichaestoq.h"
#include "items/histmovi.h"
#include "items/manutencao.h"
#include "journal_check.h"
#include "labels/label_tables.h"
#include "movements_fixture.h"
#include "print/barras.h"
#include "shell/confiest.h"

using namespace est;
using namespace est::testing;

namespace {

// A demo folder with item 800001: quantity 3, purchase 10,00, profit 50 %,
// sale 15,00, a bar code; and item 800002 without purchase price.
struct Folder {
    explicit Folder(bool receitas = false) : f(true, receitas) {
        auto setup = make_run(f.dir(), "");
        add_items(*setup,
                  {{800001, "PARAFUSO SEXTAVADO", Decimal::of(3), kTotals, D("10.00"), D("50.00"),
                    D("15.00"), "7891234567895"},
                   {800002, "ARRUELA LISA", Decimal::of(1), kTotals, D("0"), D("0"), D("2.00")}});
    }
    TestFolder f;
};

// Item lookup ended: code 0, then a blank name.
const char* kEnd = "{ENTER}{ENTER}";
// The price steps passed with what they hold: purchase, its date, profit;
// sale; sale date.
const char* kKeepPrices = "{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}";

std::unique_ptr<Run> start(const Folder& x, const std::string& keys,
                           std::ostringstream* dumps = nullptr) {
    auto run = make_run(x.f.dir(), keys, {}, dumps);
    run->retry_ms = 0;
    return run;
}

}  // namespace

TEST(Ensaiest, ExitOfFiveFromThreeGoesNegative) {
    Folder x;
    Stored before = stored(x.f, 800001);
    auto run = start(x, std::string("S800001") + "5{ENTER}S" + "800001");
    EXPECT_FALSE(run_to_end([&] { ensaiest(*run); }));
    // The title of the second round: the operation text blinks.
    auto& h = headless(*run);
    const std::string row = h.row(1);
    ASSERT_NE(row.find("* REGISTRO DE  SAIDA  DE ESTOQUE *"), std::string::npos) << row;
    const int at = static_cast<int>(row.find(" SAIDA "));
    EXPECT_TRUE(h.attr(1, at + 1).blink);
    EXPECT_FALSE(h.attr(1, at - 2).blink);

    Stored after = stored(x.f, 800001);
    EXPECT_EQ(after.qty, Decimal::of(-2));
    std::array<Decimal, 8> want = kTotals;
    want[1] = Decimal::of(6);
    EXPECT_EQ(after.totals, want);
    EXPECT_EQ(after.prve, before.prve);
    EXPECT_EQ(run->state.haatualizacao, "Nao");
    check_tables(x.f, {kEstoque});
}

// An entry that takes the quantity past its field (N11.3) is refused through
// the error handler, which names the field; the item stays as it was, the
// tables stay sound and the function goes on to the next item.
TEST(Ensaiest, AnEntryPastTheQuantityFieldIsReportedAndWritesNothing) {
    Folder x;
    {
        auto setup = make_run(x.f.dir(), "");
        add_items(*setup,
                  {{800003, "PREGO", D("9999990"), kTotals, D("1.00"), D("50.00"), D("1.50")}});
    }
    Stored before = stored(x.f, 800003);
    std::ostringstream dumps;
    auto run = start(x, std::string("E800003") + kKeepPrices + "20{ENTER}S{ENTER}" + kEnd, &dumps);
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); }));
    const std::string d = dumps.str();
    const size_t error = d.find("Erro: Valor grande demais para o campo EQTDE em ");
    ASSERT_NE(error, std::string::npos) << d;
    EXPECT_NE(d.find("  (9998)", error), std::string::npos);  // after the path, however wrapped
    EXPECT_NE(d.find("Comando causador do erro: REPLACE ESTOQUE"), std::string::npos);
    EXPECT_NE(d.find("Corrija e tecle <enter>", error), std::string::npos);
    // after the error the function asked for the next item, and then left
    EXPECT_NE(d.find("Codigo ........", error), std::string::npos);
    EXPECT_EQ(d.find("REGISTRADO"), std::string::npos);
    EXPECT_EQ(stored(x.f, 800003).record, before.record);
    check_tables(x.f, {kEstoque});
}

TEST(Ensaiest, OperationQuestionAndLeaving) {
    Folder x;
    std::ostringstream dumps;
    auto run = start(x, "x{ENTER}", &dumps);
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); }));
    EXPECT_NE(dumps.str().find("* REGISTRO DE ENTRADA/SAIDA DE ESTOQUE *"), std::string::npos);
    EXPECT_NE(dumps.str().find("Operacao desejada: Entrada ou Saida (E/S)"), std::string::npos);
    EXPECT_EQ(run->tela().entry_decimal(), ',');
}

TEST(Ensaiest, EntryOfZeroWritesTheItemUnchangedAndAsksNoLabels) {
    Folder x;
    Stored before = stored(x.f, 800001);
    std::ostringstream dumps;
    auto run = start(x, std::string("E800001") + kKeepPrices + "{ENTER}S" + kEnd, &dumps);
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); }));
    EXPECT_EQ(stored(x.f, 800001).record, before.record);
    EXPECT_EQ(run->state.haatualizacao, "Sim");
    EXPECT_EQ(dumps.str().find("Confirme:"), std::string::npos);
}

TEST(Ensaiest, EntryWithDecimalsUpdatesPricesAndQueuesWholeUnits) {
    Folder x;
    x.f.use_grid_printer();
    std::ostringstream dumps;
    // Purchase 12,00 (the profit of 50 % then gives 18,00), 2,5 units, two
    // labels, printed on the adhesive form without asking the price.
    auto run = start(x,
                     std::string("E800001") + "12{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}" +
                         "2,5{ENTER}S" + "S" + kEnd + "{ENTER}" + "I{ENTER}{ESC}",
                     &dumps);
    run->settings.qtcasasdec = 1;
    compute_picnumero(*run);
    run->settings.opprveneti = "S";
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); })) << screen_text(*run);
    Stored after = stored(x.f, 800001);
    EXPECT_EQ(after.qty, D("5.5"));
    EXPECT_EQ(after.totals[0], D("6.5"));
    EXPECT_EQ(after.prco, D("12.00"));
    EXPECT_EQ(after.prve, D("18.00"));
    EXPECT_NE(dumps.str().find("Digite a quantidade de ENTRADA deste item"), std::string::npos);
    EXPECT_NE(dumps.str().find("REGISTRADO"), std::string::npos);
    EXPECT_NE(dumps.str().find("Confirme:  Imprime as etiquetas desta entrada de produto (S/N)"),
              std::string::npos);
    // The two labels went through the print table, with the bar pattern.
    auto t = xbase::Table::open(xbase::default_env(), x.f.file(kTempetcb));
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(*(*t)->record_count(), 2u);
    ASSERT_TRUE((*t)->go_top());
    EXPECT_EQ((*t)->get_text("XCODIG"), "800001");
    EXPECT_EQ((*t)->get_decimal("XPRECV"), D("18.00"));
    EXPECT_EQ(base::rtrim((*t)->get_text("WWBARRAS")), print::BarraEAN13("7891234567895"));
    EXPECT_EQ(run->labels.qualetiq, "S");
    EXPECT_TRUE(run->labels.arquivo17.empty());
    EXPECT_FALSE(std::filesystem::is_empty(x.f.dir() / "impressos"));
    check_tables(x.f, {kEstoque, kTempetcb});
}

TEST(Ensaiest, PurchasePriceOfZeroCannotPass) {
    Folder x;
    auto run = start(x, std::string("E800002") + "{ENTER}{ENTER}");
    EXPECT_FALSE(run_to_end([&] { ensaiest(*run); }));
    // Still in the purchase price, refused without a message.
    EXPECT_EQ(run->tela().cursor().row, card::kRowPrice);
    EXPECT_EQ(headless(*run).row(card::kMessageRow), "");
    EXPECT_GE(headless(*run).beeps(), 2);

    auto fixed = start(x, std::string("E800002") + "{ENTER}" + "3{ENTER}{ENTER}{ENTER}" +
                              "{ENTER}{ENTER}" + "1{ENTER}S" + "N" + kEnd);
    EXPECT_TRUE(run_to_end([&] { ensaiest(*fixed); }));
    EXPECT_EQ(stored(x.f, 800002).prco, D("3.00"));
    EXPECT_EQ(stored(x.f, 800002).qty, Decimal::of(2));
}

TEST(Ensaiest, AnswerNLeavesTheRecordAsItWasPricesIncluded) {
    Folder x;
    Stored before = stored(x.f, 800001);
    auto run = start(x, std::string("E800001") + "20{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}" +
                            "7{ENTER}" + "xN" + kEnd);
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); }));
    EXPECT_EQ(stored(x.f, 800001).record, before.record);
    EXPECT_EQ(run->state.haatualizacao, "Nao");
}

TEST(Ensaiest, ReceitasModeAsksOnlyThePurchasePriceAndPrintsNothing) {
    Folder x(true);
    std::ostringstream dumps;
    auto run = start(x, std::string("E800001") + "11{ENTER}{ENTER}" + "4{ENTER}S" + kEnd, &dumps);
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); })) << screen_text(*run);
    Stored after = stored(x.f, 800001);
    EXPECT_EQ(after.prco, D("11.00"));
    EXPECT_EQ(after.prve, D("15.00"));
    EXPECT_EQ(after.qty, Decimal::of(7));
    EXPECT_EQ(dumps.str().find("Confirme:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(x.f.dir() / "impressos") &&
                 !std::filesystem::is_empty(x.f.dir() / "impressos"));
    EXPECT_EQ(run->state.haatualizacao, "Sim");
}

// Two workstations (processes) record entries on the same item at the same
// time; every entry counts.
// Another workstation deletes the item while this one is at "Registra":
// the exit is still written (a restore brings the item back with it), and
// the message line says that the item is marked deleted.
TEST(Ensaiest, AnExitConfirmedAfterTheItemWasDeletedElsewhereIsWrittenAndSaysSo) {
    Folder x;
    std::ostringstream dumps;
    auto run = start(x, std::string("S800001") + "5{ENTER}{F12}S{ENTER}" + kEnd, &dumps);
    auto other = start(x, "800001{ENTER}S0{ENTER}");
    bool deleted = false;
    run->tela().bind(screen::KeyKind::F12,
                     [&] { deleted = run_to_end([&] { excluest(*other); }); });
    EXPECT_TRUE(run_to_end([&] { ensaiest(*run); }));
    ASSERT_TRUE(deleted);
    Stored after = stored(x.f, 800001, true);
    EXPECT_TRUE(after.deleted);
    EXPECT_EQ(after.qty, Decimal::of(-2));
    EXPECT_EQ(after.totals[1], Decimal::of(6));
    EXPECT_NE(
        dumps.str().find("REGISTRADO  Atenção: item marcado como excluído (por outra estação)"),
        std::string::npos)
        << dumps.str().substr(dumps.str().size() > 6000 ? dumps.str().size() - 6000 : 0);
    check_tables(x.f, {kEstoque});
}

TEST(Ensaiest, TwoWorkstationsReceivingTheSameItemBothCount) {
    Folder x;
    constexpr int kEntries = 25;
    std::string keys = "E";
    for (int i = 0; i < kEntries; ++i) keys += std::string("800001") + kKeepPrices + "1{ENTER}SN";
    keys += kEnd;
    pid_t pids[2];
    for (pid_t& pid : pids) {
        pid = zz_test::fork_child();
        if (pid == 0) {
            auto run = start(x, keys);
            run->retry_ms = 10000;  // the other one holds the record only for a write
            bool done = run_to_end([&] { ensaiest(*run); });
            ::_exit(done ? 0 : 2);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Stored after = stored(x.f, 800001);
    EXPECT_EQ(after.qty, Decimal::of(3 + 2 * kEntries));
    EXPECT_EQ(after.totals[0], Decimal::of(4 + 2 * kEntries));
    check_tables(x.f, {kEstoque});
}

// Eight workstations (processes) receiving and issuing the same two items at
// once: the movement journal has one done row per movement, none lost and
// none doubled, and each item's rows chain to its quantity.
TEST(Ensaiest, EightWorkstationsJournalEveryMovementOnce) {
    Folder x;
    // 800002 with a purchase price, so that its entries pass
    {
        auto setup = start(x, "");
        auto t = open_table(*setup, kEstoque, {"INDECODI"});
        ASSERT_TRUE(seek_number(*t, Decimal::of(800002)));
        ASSERT_TRUE(t->set_decimal(kEprco, D("1.00")));
        ASSERT_TRUE(t->write());
    }
    const auto before = stock_quantities(x.f.dir().string());
    constexpr int kStations = 8, kRounds = 6;
    // each round: 2 in on 800001, 1 in on 800002; then each round 1 out of 800001
    std::string in = "E";
    for (int i = 0; i < kRounds; ++i)
        in += std::string("800001") + kKeepPrices + "2{ENTER}SN" + "800002" + kKeepPrices +
              "1{ENTER}SN";
    in += kEnd;
    std::string out = "S";
    for (int i = 0; i < kRounds; ++i) out += "8000011{ENTER}S";
    out += kEnd;
    std::vector<zz_test::Child> stations;
    for (int s = 0; s < kStations; ++s) {
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool done = true;
            for (const std::string* keys : {&in, &out}) {
                auto run = start(x, *keys);
                run->retry_ms = 20000;
                run->state.estacao = "CAIXA-" + std::to_string(s);
                done = run_to_end([&] { ensaiest(*run); }) && done;
            }
            ::_exit(done ? 0 : 2);
        }
        stations.emplace_back(pid);
    }
    for (auto& c : stations) EXPECT_EQ(c.wait(), 0) << "a station failed";
    EXPECT_EQ(journal_disagreement(x.f.dir().string(), before), "");
    EXPECT_EQ(stored(x.f, 800001).qty, Decimal::of(3 + kStations * kRounds));  // +2 -1 a round
    EXPECT_EQ(stored(x.f, 800002).qty, Decimal::of(1 + kStations * kRounds));
    std::map<std::string, int> rows;  // "function station" -> done rows
    for (const DumpRow& d : xbase_dump(x.f.file(kHistmovi)))
        if (dumped_text(d, "MSITU") == "F")
            ++rows[dumped_text(d, "MFUNC") + " " + dumped_text(d, "MESTA")];
    for (int s = 0; s < kStations; ++s) {
        const std::string st = "CAIXA-" + std::to_string(s);
        EXPECT_EQ(rows["ENTRADA " + st], 2 * kRounds) << st;
        EXPECT_EQ(rows["SAIDA " + st], kRounds) << st;
    }
    check_tables(x.f, {kEstoque, kHistmovi});
}
