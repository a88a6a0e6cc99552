// Booking an invoice: the lines matched to items, the plan, the entries
// written once with their journal rows, the invoice recorded; a second
// booking refused; a booking stopped at any I/O call completed by the next
// start or a rerun, every line booked exactly once.
#include "nfe/nfe_lancamento.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <set>

#include "child_process.h"
#include "item_fixture.h"
#include "items/histmovi.h"
#include "journal_check.h"
#include "killing_env.h"
#include "nfe/nfe_linhas.h"
#include "nfe/tabelas/nfe_tables.h"
#include "nfe_maker.h"
#include "run_fixture.h"
#include "xbase/check.h"
#include "xbase/io.h"
#include "xbase/swap.h"

namespace est {
namespace {

using base::Decimal;
using testing::D;
using testing::MakerLine;
using testing::MakerNfe;
using testing::TestFolder;
using testing::TestItem;

MakerNfe invoice() {
    MakerNfe n;
    n.sign = false;
    MakerLine cafe;  // by its GTIN, with IPI and freight in its cost
    cafe.cprod = "C-500";
    cafe.cean = "7891000315507";
    cafe.ceantrib = "7891000315507";
    cafe.qcom = "5.0000";
    cafe.vuncom = "9.00";
    cafe.vipi = "2.25";
    cafe.vfrete = "1.50";
    cafe.vdesc = "0.75";
    n.lines.push_back(cafe);
    MakerLine acucar;  // a box of 12 by the remembered pairing
    acucar.cprod = "AC-CX12";
    acucar.ucom = "CX";
    acucar.qcom = "3.0000";
    acucar.vuncom = "36.00";
    n.lines.push_back(acucar);
    MakerLine brinde;  // nothing known: not booked
    brinde.cprod = "BRINDE";
    n.lines.push_back(brinde);
    return n;
}

void put_test_items(const TestFolder& f) {
    testing::put_items(
        f.dir(),
        {TestItem(7, "CAFE TORRADO").bar("7891000315507").prices("8", "25", "10").qtde("12"),
         TestItem(8, "ACUCAR").prices("2", "50", "3").qtde("100")});
}

void pair_acucar(Run& r, const NfeInvoice& inv) {
    std::vector<NfeMatch> ms(inv.lines.size());
    ms[1].como = NfeComo::Escolha;
    ms[1].codigo = Decimal::of(8);
    ms[1].fator = Decimal::of(12);
    ms[1].remember = true;
    ASSERT_TRUE(save_pairings(r, inv, ms));
}

// The plan of `inv` as the screen would make it (matches, prices).
NfePlan plan_of(Run& r, const NfeInvoice& inv, std::vector<NfeMatch>* out = nullptr) {
    NfePares pares;
    EXPECT_TRUE(load_pairings(r, inv.emitente(), pares));
    auto t = testing::open_stock(r);
    t->set_hide_deleted(false);
    std::vector<NfeMatch> ms = match_lines(r, *t, inv, pares);
    std::vector<NfePreco> ps;
    for (size_t i = 0; i < ms.size(); ++i) ps.push_back(nfe_price(inv.lines[i], ms[i].fator, 3));
    if (out) *out = ms;
    return make_plan(ms, ps, inv, NfeCusto::Aquisicao);
}

NfeInvoice read(const MakerNfe& n) {
    NfeRead r = read_nfe(testing::make_nfe(n), {});
    EXPECT_TRUE(r.ok()) << base::to_utf8(r.recusa);
    return *r.invoice;
}

TEST(NfeLancamento, BooksEachLineOnceAndRefusesTheSecondTime) {
    TestFolder f;
    put_test_items(f);
    auto run = testing::make_run(f.dir(), "");
    est::Run& r = *run;
    const NfeInvoice inv = read(invoice());
    pair_acucar(r, inv);
    std::vector<NfeMatch> ms;
    NfePlan plan = plan_of(r, inv, &ms);
    EXPECT_EQ(ms[0].como, NfeComo::Gtin);
    EXPECT_EQ(ms[1].como, NfeComo::Par);
    EXPECT_EQ(ms[2].como, NfeComo::Nenhum);
    ASSERT_EQ(plan.itens.size(), 2u);

    NfeLancamento l = book_nfe(r, inv, plan);
    ASSERT_EQ(l.como, NfeLancado::Feito);
    EXPECT_EQ(r.state.haatualizacao, "Sim");
    auto items = testing::xbase_dump(f.file(kEstoque));
    ASSERT_EQ(items.size(), 2u);
    // Cafe: 5 more; cost (45,00 - 0,75 + 1,50 + 2,25) / 5 = 9,60; sale 9,60 + 25 % = 12,00.
    EXPECT_EQ(items[0].at("EQTDE"), "17.000");
    EXPECT_EQ(items[0].at("EENT0"), "5.000");
    EXPECT_EQ(items[0].at("EPRCO"), "9.60");
    EXPECT_EQ(items[0].at("EPRVE"), "12.00");
    EXPECT_EQ(items[0].at("EDTCO"), "\"2026-12-20\"");
    EXPECT_EQ(items[0].at("EDTVE"), "\"2026-12-22\"");
    // Acucar: 3 boxes of 12 at 36,00 are 36 units at 3,00; sale 3,00 + 50 % = 4,50.
    EXPECT_EQ(items[1].at("EQTDE"), "136.000");
    EXPECT_EQ(items[1].at("EPRCO"), "3.00");
    EXPECT_EQ(items[1].at("EPRVE"), "4.50");
    // The journal rows name the invoice's booking.
    auto rows = testing::xbase_dump(f.file(kHistmovi));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(testing::dumped_text(row, "MFUNC"), nfe_journal_word(l.nota));
        EXPECT_EQ(testing::dumped_text(row, "MSITU"), "F");
    }
    EXPECT_EQ(testing::journal_disagreement(f.dir().string(), {{1, D("12")}, {2, D("100")}}), "");
    auto notas = testing::xbase_dump(f.file(kNfenota));
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(testing::dumped_text(notas[0], "NCHAV"), inv.chave);
    EXPECT_EQ(testing::dumped_text(notas[0], "NSITU"), "F");
    EXPECT_EQ(testing::dumped_text(notas[0], "NITEN"), "");  // a number: not quoted
    EXPECT_EQ(notas[0].at("NITEN"), "2");
    EXPECT_EQ(notas[0].at("NLINH"), "3");

    // Again: refused, naming when and where; nothing changes.
    NfeLancamento again = book_nfe(r, inv, plan);
    EXPECT_EQ(again.como, NfeLancado::JaRegistrada);
    EXPECT_EQ(again.onde, r.state.estacao);
    EXPECT_EQ(again.quando, r.clock->now());
    EXPECT_EQ(testing::xbase_dump(f.file(kEstoque))[0].at("EQTDE"), "17.000");
    NfeRegistro reg;
    ASSERT_TRUE(find_booking(r, inv.chave, reg));
    EXPECT_EQ(reg.situacao, "F");
}

TEST(NfeLancamento, PricesAndQuantities) {
    auto line = [](const char* q, const char* v) {
        NfeLine l;
        l.qcom = *Decimal::parse(q, '.');
        l.vuncom = *Decimal::parse(v, '.');
        l.vprod = (l.qcom * l.vuncom).rounded(2);
        l.qtrib = l.qcom;
        l.vuntrib = l.vuncom;
        l.cean = l.ceantrib = "SEM GTIN";
        return l;
    };
    // Half-up rounding to the entry's decimals, the unrounded quantity dividing the cost.
    NfePreco p = nfe_price(line("2.0005", "10.00"), Decimal::of(1), 3);
    EXPECT_EQ(p.qtde, D("2,001"));
    EXPECT_EQ(p.custo, D("10,00"));
    EXPECT_EQ(nfe_price(line("2.5000", "1.00"), Decimal::of(1), 0).qtde, D("3"));
    EXPECT_EQ(nfe_price(line("0.4000", "1.00"), Decimal::of(1), 0).problema.empty(), false);
    // A factor: 3 boxes of 12 at 36,00.
    p = nfe_price(line("3.0000", "36.00"), Decimal::of(12), 3);
    EXPECT_EQ(p.qtde, D("36"));
    EXPECT_EQ(p.unitario, D("3,00"));
    // Every cost of the line in the acquisition cost: 100 - 10 + 4 + 1 + 2 + 5 + 3 = 105 over 10.
    NfeLine c = line("10.0000", "10.00");
    c.vdesc = D("10");
    c.vfrete = D("4");
    c.vseg = D("1");
    c.voutro = D("2");
    c.vipi = D("5");
    c.vicmsst = D("3");
    p = nfe_price(c, Decimal::of(1), 3);
    EXPECT_EQ(p.custo, D("10,50"));
    EXPECT_EQ(p.unitario, D("10,00"));
    // The box GTIN-14 with the unit's GTIN: booked in the tributable unit.
    NfeLine box = line("2.0000", "120.00");
    box.cean = "17891000315504";
    box.ceantrib = "7891000315507";
    box.qtrib = D("24");
    box.vuntrib = D("10");
    ASSERT_TRUE(nfe_box_case(box));
    p = nfe_price(box, Decimal::of(1), 3);
    EXPECT_TRUE(p.usa_trib);
    EXPECT_EQ(p.qtde, D("24"));
    EXPECT_EQ(p.unitario, D("10,00"));
    box.cean = "07891000315507";  // a GTIN-13 written in 14 digits is no box
    EXPECT_FALSE(nfe_box_case(box));
}

// Matching: the box's unit GTIN finds the item; a deleted item is never
// matched, by bar code or by pairing; a remembered skip is kept.
TEST(NfeLancamento, MatchingNeverTakesADeletedItem) {
    TestFolder f;
    testing::put_items(f.dir(), {TestItem(7, "CAFE").bar("7891000315507"),
                                 TestItem(9, "VELHO").bar("96385074").excluido(),
                                 TestItem(10, "OUTRO VELHO").excluido()});
    auto run = testing::make_run(f.dir(), "");
    MakerNfe n;
    n.sign = false;
    MakerLine box;
    box.cprod = "CX";
    box.cean = "17891000315504";
    box.ceantrib = "7891000315507";
    box.qcom = "2.0000";
    box.vuncom = "120.00";
    box.qtrib = "24.0000";
    box.vuntrib = "10.00";
    n.lines.push_back(box);
    MakerLine old;
    old.cprod = "V";
    old.cean = "96385074";
    n.lines.push_back(old);
    MakerLine paired;
    paired.cprod = "P10";
    n.lines.push_back(paired);
    MakerLine skipped;
    skipped.cprod = "SKIP";
    n.lines.push_back(skipped);
    const NfeInvoice inv = read(n);
    std::vector<NfeMatch> ch(inv.lines.size());
    ch[2].como = NfeComo::Escolha;
    ch[2].codigo = Decimal::of(10);
    ch[2].remember = true;
    ch[3].como = NfeComo::Ignorar;
    ch[3].remember = true;
    ASSERT_TRUE(save_pairings(*run, inv, ch));
    std::vector<NfeMatch> ms;
    NfePlan plan = plan_of(*run, inv, &ms);
    EXPECT_EQ(ms[0].como, NfeComo::Gtin);
    EXPECT_EQ(ms[0].codigo, Decimal::of(7));
    EXPECT_EQ(ms[1].como, NfeComo::Nenhum);
    EXPECT_NE(base::to_utf8(ms[1].problema).find("excluído"), std::string::npos);
    EXPECT_EQ(ms[2].como, NfeComo::Nenhum);
    EXPECT_NE(base::to_utf8(ms[2].problema).find("10 está excluído"), std::string::npos);
    EXPECT_EQ(ms[3].como, NfeComo::Ignorar);
    ASSERT_EQ(plan.itens.size(), 1u);
    EXPECT_EQ(plan.itens[0].qtde, D("24"));
    EXPECT_EQ(plan.itens[0].prco, D("10,00"));
}

// Every counted I/O call of the booking fails in turn (the error handler
// ending the run, as a killed program stops); after each trial the next
// start's recovery, and a rerun when the invoice is not booked, leave every
// line booked exactly once, the tables clean and the journal in agreement.
// Two halves (odd and even calls), each within the per-test time limit;
// each goes on until a trial runs through.
class NfeCountdown : public ::testing::TestWithParam<int> {};

TEST_P(NfeCountdown, EveryLineBookedOnce) {
    const MakerNfe n = invoice();
    const NfeInvoice inv = read(n);
    bool through = false;
    int64_t trial = 0;
    for (int64_t at = 1 + GetParam(); at < 3000 && !through; at += 2) {
        trial = at;
        SCOPED_TRACE("trial " + std::to_string(at));
        TestFolder f;
        put_test_items(f);
        {
            auto setup = testing::make_run(f.dir(), "");
            pair_acucar(*setup, inv);
        }
        testing::RunOptions o;
        o.install_erros = false;
        auto run = testing::make_run(f.dir(), "", o);
        NfePlan plan = plan_of(*run, inv);
        xbase::FaultEnv env(*run->env);
        run->env = &env;
        env.fail_at(at);
        NfeLancado como = NfeLancado::Falhou;
        try {
            como = book_nfe(*run, inv, plan).como;
        } catch (const ProgramEnd&) {
        }
        through = !env.fired();
        if (through) {
            EXPECT_EQ(como, NfeLancado::Feito);
        }
        env.disarm();
        run.reset();
        // The next start, then the user opens the invoice again.
        auto next = testing::make_run(f.dir(), "");
        recover_journal(*next);
        recover_invoices(*next);
        NfeRegistro reg;
        if (!find_booking(*next, inv.chave, reg) || reg.situacao != "F") {
            NfeLancamento again = book_nfe(*next, inv, plan_of(*next, inv));
            EXPECT_TRUE(again.como == NfeLancado::Feito || again.como == NfeLancado::Concluido);
        } else {
            EXPECT_EQ(book_nfe(*next, inv, plan_of(*next, inv)).como, NfeLancado::JaRegistrada);
        }
        auto items = testing::xbase_dump(f.file(kEstoque));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].at("EQTDE"), "17.000");
        EXPECT_EQ(items[0].at("EENT0"), "5.000");
        EXPECT_EQ(items[1].at("EQTDE"), "136.000");
        EXPECT_EQ(testing::journal_disagreement(f.dir().string(), {{1, D("12")}, {2, D("100")}}),
                  "");
        std::vector<std::string> idx;
        for (const char* i : index_set_movements()) idx.push_back(f.file(std::string(i) + ".ZIX"));
        auto chk =
            xbase::check_table_files(xbase::default_env(), f.file(kEstoque), idx, next->functions);
        ASSERT_TRUE(chk);
        EXPECT_TRUE(chk->ok()) << chk->to_string();
        for (const char* t : {kNfenota, kNfelinha, kNfeprod}) {
            auto c = xbase::check_table_files(xbase::default_env(), f.file(t), {}, next->functions);
            ASSERT_TRUE(c) << t;
            EXPECT_TRUE(c->ok()) << t << ": " << c->to_string();
        }
        int booked = 0;
        for (const auto& row : testing::xbase_dump(f.file(kNfenota)))
            booked += testing::dumped_text(row, "NSITU") == "F";
        EXPECT_EQ(booked, 1);
    }
    EXPECT_TRUE(through) << "no trial ran through (last " << trial << ")";
}
INSTANTIATE_TEST_SUITE_P(NfeLancamento, NfeCountdown, ::testing::Values(0, 1));

}  // namespace
}  // namespace est

namespace est {
namespace {

// An invoice of series `serie`, number `k`, booking 1 of item 7 and 2 of
// item 8 (records 1 and 2).
std::pair<NfeInvoice, NfePlan> numbered(int serie, int k) {
    NfeInvoice inv;
    char key[64];
    std::snprintf(key, sizeof key, "3526121122233300018155%03d%09d1000012340", serie, k);
    inv.chave = key;
    inv.emit_cnpj = "11222333000181";
    inv.emit_nome = "FORNECEDOR";
    inv.serie = std::to_string(serie);
    inv.nnf = std::to_string(k);
    inv.emissao = *base::Date::ymd(2026, 12, 20);
    inv.lines.resize(2);
    NfePlan plan;
    plan.itens.push_back({1, Decimal::of(7), Decimal::of(1), D("9,00"), {0}});
    plan.itens.push_back({2, Decimal::of(8), Decimal::of(2), D("3,00"), {1}});
    return {inv, plan};
}

// Four workstations book invoices, two of them the same series and two
// another (so the same invoices and different ones, all on the same two
// items), now and then running the start's recoveries among the others, and
// are killed wherever they happen to be, three times over.
// After each round the next start's recovery leaves every invoice booked
// at most once, every booked one wholly booked, the journal agreeing and
// the tables clean.
TEST(NfeLancamento, WorkstationsKilledAtRandomMomentsBookEachInvoiceOnce) {
    TestFolder f;
    put_test_items(f);
    // A folder made before goods received existed: the stations make the
    // tables at their first booking, all at once.
    for (const char* t : {kNfenota, kNfelinha, kNfeprod}) std::filesystem::remove(f.file(t));
    constexpr int kStations = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        zz_test::Pipe started;
        std::vector<zz_test::Child> stations;
        for (int s = 0; s < kStations; ++s) {
            pid_t pid = zz_test::fork_child();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                started.close_read();
                testing::RunOptions o;
                o.install_erros = false;
                auto r = testing::make_run(f.dir(), "", o);
                r->retry_ms = 20000;
                r->state.estacao = "CAIXA-" + std::to_string(s);
                for (int k = 0;; ++k) {
                    auto [inv, plan] = numbered(s / 2 + 1, round * 1000 + k);
                    try {
                        book_nfe(*r, inv, plan);
                        // Now and then what a start does, among the others at work.
                        if (k % 4 == 3) {
                            recover_journal(*r);
                            recover_invoices(*r);
                        }
                    } catch (const ProgramEnd&) {
                        ::_exit(4);
                    }
                    if (k == 2) started.send();
                }
            }
            stations.emplace_back(pid);
        }
        started.close_write();
        for (int s = 0; s < kStations; ++s) ASSERT_TRUE(started.receive()) << "a station died";
        ::usleep(static_cast<useconds_t>(20000 + round * 37000));
        for (auto& c : stations) {
            ::kill(c.pid(), SIGKILL);
            EXPECT_EQ(c.wait(), 128 + SIGKILL);
        }
        auto next = testing::make_run(f.dir(), "");
        recover_journal(*next);
        recover_invoices(*next);
        std::map<std::string, int> booked;
        int total = 0;
        for (const auto& row : testing::xbase_dump(f.file(kNfenota))) {
            const std::string situ = testing::dumped_text(row, "NSITU");
            EXPECT_TRUE(situ == "F" || situ == "A") << situ;
            if (situ == "F") {
                ++total;
                EXPECT_EQ(++booked[testing::dumped_text(row, "NCHAV")], 1);
                EXPECT_EQ(row.at("NITEN"), "2")
                    << "invoice " << row.at("_recno") << " " << testing::dumped_text(row, "NESTA");
            }
        }
        std::map<std::string, std::string> nota_situ;
        for (const auto& row : testing::xbase_dump(f.file(kNfenota)))
            nota_situ[row.at("_recno")] = testing::dumped_text(row, "NSITU");
        // A booked invoice has every plan row booked.
        for (const auto& row : testing::xbase_dump(f.file(kNfelinha)))
            if (nota_situ[row.at("LNOTA")] == "F") {
                EXPECT_EQ(testing::dumped_text(row, "LSITU"), "F") << "invoice " << row.at("LNOTA");
            }
        auto items = testing::xbase_dump(f.file(kEstoque));
        EXPECT_EQ(testing::dumped_number(items.at(0), "EQTDE"), D("12") + Decimal::of(total));
        EXPECT_EQ(testing::dumped_number(items.at(1), "EQTDE"), D("100") + Decimal::of(2 * total));
        EXPECT_EQ(testing::journal_disagreement(f.dir().string(), {{1, D("12")}, {2, D("100")}}),
                  "");
        for (const char* table : {kEstoque, kHistmovi, kNfenota, kNfelinha}) {
            auto rep = xbase::check_table(xbase::default_env(), f.file(table));
            ASSERT_TRUE(rep) << table;
            EXPECT_TRUE(rep->ok()) << table << rep->to_string();
        }
    }
}

}  // namespace
}  // namespace est

namespace est {
namespace {

// An item deleted between the preview and the booking gets no entry: its
// plan row says so, the other items are booked, the invoice counts one.
TEST(NfeLancamento, AnItemDeletedBeforeTheBookingIsNotBooked) {
    TestFolder f;
    put_test_items(f);
    auto run = testing::make_run(f.dir(), "");
    const NfeInvoice inv = read(invoice());
    pair_acucar(*run, inv);
    NfePlan plan = plan_of(*run, inv);
    ASSERT_EQ(plan.itens.size(), 2u);
    {
        auto t = testing::open_stock_exclusive(f.dir());
        ASSERT_TRUE(t->go_to(2));
        ASSERT_TRUE(t->set_deleted(true));
    }
    ASSERT_EQ(book_nfe(*run, inv, plan).como, NfeLancado::Feito);
    auto items = testing::xbase_dump(f.file(kEstoque));
    EXPECT_EQ(items[0].at("EQTDE"), "17.000");
    EXPECT_EQ(items[1].at("EQTDE"), "100.000");
    auto linhas = testing::xbase_dump(f.file(kNfelinha));
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(testing::dumped_text(linhas[0], "LSITU"), "F");
    EXPECT_EQ(testing::dumped_text(linhas[1], "LSITU"), "X");
    EXPECT_EQ(testing::xbase_dump(f.file(kNfenota)).at(0).at("NITEN"), "1");
}

// The tables of goods received are made on their first use. A run killed
// after making one under its own name, before putting it in place, leaves
// only a name the table store knows as temporary (which a backup never takes
// for data), and the next use makes the table.
TEST(NfeTables, AFirstUseKilledBeforeItsTableIsInPlaceLeavesOnlyATemporaryName) {
    TestFolder f;
    namespace fs = std::filesystem;
    fs::remove(f.file(kNfenota));
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(f.dir())) before.insert(e.path().filename());
    pid_t pid = zz_test::fork_child();
    ASSERT_GE(pid, 0);
    zz_test::Child child(pid > 0 ? pid : -1);
    if (pid == 0) {
        auto run = testing::make_run(f.dir(), "");
        zz_test::KillingEnv env(*run->env, 1);  // right after the new table's first rename
        run->env = &env;
        try {
            (void)open_nfe_table(*run, nfenota_binding());
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_EQ(child.wait(), 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(f.file(kNfenota)));
    int left = 0;
    for (const auto& e : fs::directory_iterator(f.dir())) {
        const std::string n = e.path().filename();
        if (before.count(n)) continue;
        ++left;
        EXPECT_TRUE(xbase::is_temporary_name(n)) << n;
    }
    EXPECT_GE(left, 1);
    auto run = testing::make_run(f.dir(), "");
    ASSERT_NE(open_nfe_table(*run, nfenota_binding()), nullptr);
    EXPECT_TRUE(fs::exists(f.file(kNfenota)));
}

}  // namespace
}  // namespace est
