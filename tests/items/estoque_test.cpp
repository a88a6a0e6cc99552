// The item record procedures on a shared table: what GRREGESTOQ writes, and
// that two workstations interleaving on one item lose nothing.
#include "items/estoque.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "item_fixture.h"
#include "journal_check.h"
#include "lock_probe.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

struct Station {
    std::unique_ptr<Run> run;
    std::unique_ptr<xbase::Table> t;
    std::vector<ErrorReport> errors;
};

std::unique_ptr<Station> station(const TestFolder& f) {
    auto s = std::make_unique<Station>();
    RunOptions o;
    o.install_erros = false;
    s->run = make_run(f.dir(), "", o);
    Station* raw = s.get();
    s->run->erros = [raw](const ErrorReport& e) {
        raw->errors.push_back(e);
        return Outcome::Continue;
    };
    s->run->retry_ms = 50;
    s->t = open_stock(*s->run);
    return s;
}

// Reads `code` from a fresh open of the table into a fresh run's variables.
std::unique_ptr<Station> stored(const TestFolder& f, int code) {
    auto s = station(f);
    EXPECT_TRUE(go_code(*s->t, code));
    LEREGESTOQ(*s->run, *s->t);
    return s;
}

class ItemRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(
            f.dir(),
            {TestItem(7, "CAFE TORRADO").forn("TORREFACAO").prices("10", "50", "15").qtde("10")});
    }
    TestFolder f;
};

TEST_F(ItemRecord, FieldsChangedOnOneStationSurviveAWriteFromAnother) {
    auto a = station(f), b = station(f);
    ASSERT_TRUE(go_code(*a->t, 7));
    ASSERT_TRUE(go_code(*b->t, 7));
    LEREGESTOQ(*a->run, *a->t);
    LEREGESTOQ(*b->run, *b->t);
    // A renames the item and counts it; B, from what it read earlier, changes the price.
    a->run->item.yenome = "CAFE TORRADO E MOIDO";
    a->run->item.yeqtde = Decimal::of(12);
    ASSERT_TRUE(GRREGESTOQ(*a->run, *a->t));
    b->run->item.yeprve = D("16,00");
    b->run->item.yepclu = D("60,00");
    ASSERT_TRUE(GRREGESTOQ(*b->run, *b->t));
    // B's variables now hold the record as stored, A's changes included.
    EXPECT_EQ(base::rtrim(b->run->item.yenome), "CAFE TORRADO E MOIDO");
    auto c = stored(f, 7);
    EXPECT_EQ(base::rtrim(c->run->item.yenome), "CAFE TORRADO E MOIDO");
    EXPECT_EQ(c->run->item.yeqtde, Decimal::of(12));
    EXPECT_EQ(c->run->item.yeprve, D("16"));
    EXPECT_EQ(c->run->item.yepclu, D("60"));
    EXPECT_TRUE(a->errors.empty() && b->errors.empty());
}

TEST_F(ItemRecord, MovementsApplyToTheStoredValue) {
    auto a = station(f), b = station(f);
    ASSERT_TRUE(go_code(*a->t, 7));
    ASSERT_TRUE(go_code(*b->t, 7));
    // Both read quantity 10 and then record an entry of 5 each.
    auto entry = [](est::Run& run, const Decimal& n) {
        return [&run, n](xbase::Table& t) -> base::Status {
            if (auto s = t.set_decimal(kEqtde, t.get_decimal(kEqtde) + n); !s) return s;
            if (auto s = t.set_decimal(kEent0, t.get_decimal(kEent0) + n); !s) return s;
            return merge_work_variables(run, t, {kEqtde, kEent0});
        };
    };
    LEREGESTOQ(*a->run, *a->t);
    LEREGESTOQ(*b->run, *b->t);
    b->run->item.yeprco = D("11");  // B also brings the purchase price up to date
    ASSERT_TRUE(apply_item_change(*a->run, *a->t, a->t->recno(), JournalFunction::Entry,
                                  entry(*a->run, Decimal::of(5))));
    ASSERT_TRUE(apply_item_change(*b->run, *b->t, b->t->recno(), JournalFunction::Entry,
                                  entry(*b->run, Decimal::of(5))));
    auto c = stored(f, 7);
    EXPECT_EQ(c->run->item.yeqtde, Decimal::of(20));
    EXPECT_EQ(c->run->item.yeent0, Decimal::of(10));
    EXPECT_EQ(c->run->item.yeprco, D("11"));
}

TEST_F(ItemRecord, AWriteThatChangesNothingKeepsEveryStoredByte) {
    auto a = station(f);
    ASSERT_TRUE(go_code(*a->t, 7));
    std::string before(a->t->record());
    LEREGESTOQ(*a->run, *a->t);
    // Fields no screen shows, and one another station sets meanwhile.
    auto b = station(f);
    ASSERT_TRUE(go_code(*b->t, 7));
    LEREGESTOQ(*b->run, *b->t);
    b->run->item.yeforc = Decimal::of(3);
    ASSERT_TRUE(GRREGESTOQ(*b->run, *b->t));
    ASSERT_TRUE(GRREGESTOQ(*a->run, *a->t));
    auto c = stored(f, 7);
    EXPECT_EQ(c->run->item.yeforc, Decimal::of(3));
    EXPECT_EQ(c->run->item.yestat, "1");
    std::string after(c->t->record());
    const xbase::Field& forc = estoque_fields()[kEforc];
    before.replace(forc.offset, forc.length, after.substr(forc.offset, forc.length));
    EXPECT_EQ(after, before);
}

TEST_F(ItemRecord, AStoredFactorOfZeroIsReadAndWrittenAsOne) {
    {
        auto t = open_stock_exclusive(f.dir());
        ASSERT_TRUE(t->go_top());
        ASSERT_TRUE(t->set_decimal(kEfatd, Decimal::of(0)));
        ASSERT_TRUE(t->write());
    }
    auto a = stored(f, 7);
    EXPECT_EQ(a->run->item.yefatd, Decimal::of(1));
    EXPECT_EQ(a->t->get_decimal(kEfatd), Decimal::of(0));
    ASSERT_TRUE(GRREGESTOQ(*a->run, *a->t));
    EXPECT_EQ(stored(f, 7)->t->get_decimal(kEfatd), Decimal::of(1));
}

TEST_F(ItemRecord, WithoutAReadEveryFieldIsWrittenAndANewRecordIsAppended) {
    auto a = station(f);
    LIMPAVARESTOQ(*a->run);
    a->run->item.yestat = "1";
    a->run->item.yecodi = Decimal::of(8);
    a->run->item.yenome = "ACUCAR";
    a->t->new_record();
    ASSERT_TRUE(GRREGESTOQ(*a->run, *a->t));
    auto c = stored(f, 8);
    EXPECT_EQ(base::rtrim(c->run->item.yenome), "ACUCAR");
    EXPECT_EQ(c->run->item.yeforc, Decimal::of(0));
    // the code index knows it (the table was opened with INDECODI)
    EXPECT_TRUE(go_code(*c->t, 8));
}

TEST_F(ItemRecord, ARecordHeldElsewhereGoesToTheErrorHandlerAsALock) {
    auto a = station(f), b = station(f);
    ASSERT_TRUE(go_code(*a->t, 7));
    ASSERT_TRUE(go_code(*b->t, 7));
    LEREGESTOQ(*a->run, *a->t);
    ASSERT_TRUE(b->t->lock_record(b->t->recno()));
    a->run->item.yenome = "OUTRO NOME";
    EXPECT_FALSE(GRREGESTOQ(*a->run, *a->t));
    ASSERT_EQ(a->errors.size(), 1u);
    EXPECT_EQ(a->errors[0].number, kErrRecordLock);
    ASSERT_TRUE(b->t->unlock_record(b->t->recno()));
    EXPECT_EQ(base::rtrim(stored(f, 7)->run->item.yenome), "CAFE TORRADO");
    // the lock was let go: a second try goes through
    EXPECT_TRUE(GRREGESTOQ(*a->run, *a->t));
    EXPECT_EQ(base::rtrim(stored(f, 7)->run->item.yenome), "OUTRO NOME");
}

// One clock governs a run: its lock waits are timed on the run's clock (a
// fixed one moves on by the wait, which is still really waited) and its
// writes stamp the table with the run's today, not the machine's.
TEST_F(ItemRecord, TheRunsClockTimesItsLockWaitsAndDatesItsWrites) {
    RunOptions o;
    o.install_erros = false;
    o.today = "2027-03-04T10:00";
    auto a = make_run(f.dir(), "", o);
    std::vector<ErrorReport> errors;
    a->erros = [&](const ErrorReport& e) {
        errors.push_back(e);
        return Outcome::Continue;
    };
    a->retry_ms = 200;
    auto t = open_stock(*a);
    auto b = station(f);
    ASSERT_TRUE(go_code(*t, 7));
    ASSERT_TRUE(go_code(*b->t, 7));
    LEREGESTOQ(*a, *t);
    ASSERT_TRUE(b->t->lock_record(b->t->recno()));
    const int64_t before = a->clock->monotonic_ms();
    EXPECT_FALSE(GRREGESTOQ(*a, *t));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, kErrRecordLock);
    EXPECT_GE(a->clock->monotonic_ms() - before, 200);
    ASSERT_TRUE(b->t->unlock_record(b->t->recno()));
    a->item.yenome = "OUTRO NOME";
    ASSERT_TRUE(GRREGESTOQ(*a, *t));
    t.reset();
    xbase::TableOptions ro;
    ro.mode = xbase::OpenMode::ReadOnly;
    auto stock = xbase::Table::open(xbase::default_env(), f.file(kEstoque), ro);
    ASSERT_TRUE(stock);
    EXPECT_EQ((*stock)->last_update(), *base::Date::ymd(2027, 3, 4));
}

// Every way out of a change lets go of the record at once, so another
// workstation is not left waiting: a change that fails by itself, and a
// failure at each I/O call of the lock, the read, the journal row and the
// write in turn.
TEST_F(ItemRecord, EveryWayOutOfAChangeLetsGoOfTheRecord) {
    const std::string path = f.file(kEstoque);
    auto s = station(f);
    xbase::FaultEnv fault(*s->run->env);
    s->run->env = &fault;
    s->t = open_stock(*s->run);
    ASSERT_TRUE(s->t);
    auto add_one = [](xbase::Table& t) {
        return t.set_decimal(kEqtde, t.get_decimal(kEqtde) + Decimal::of(1));
    };
    bool completed = false;
    for (int n = 1; n < 100 && !completed; ++n) {
        SCOPED_TRACE(::testing::Message() << "fault at I/O call " << n);
        ASSERT_TRUE(go_code(*s->t, 7));
        const uint32_t recno = s->t->recno();
        fault.fail_at(n);
        const bool ok = apply_item_change(*s->run, *s->t, recno, JournalFunction::Entry, add_one);
        const bool fired = fault.fired();
        fault.disarm();
        EXPECT_TRUE(zz_test::lock_range_free(path));
        if (fired && ok) {
            // The failure came after the item was written, at its journal
            // row's done mark: the row stays pending for the next start.
            auto rows = xbase_dump(f.file(kHistmovi));
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(dumped_text(rows.back(), "MSITU"), "P");
        } else {
            EXPECT_EQ(ok, !fired);
        }
        completed = !fired;
        if (s->t->refuses_writes()) s->t = open_stock(*s->run);  // as after a failed write
    }
    EXPECT_TRUE(completed);
    ASSERT_TRUE(go_code(*s->t, 7));
    const size_t reports = s->errors.size();
    EXPECT_FALSE(apply_item_change(
        *s->run, *s->t, s->t->recno(), JournalFunction::Entry, [](xbase::Table& t) {
            return t.set_decimal(kEqtde, Decimal::of(int64_t{1000000000000}));  // too wide: refused
        }));
    EXPECT_EQ(s->errors.size(), reports + 1);
    EXPECT_TRUE(zz_test::lock_range_free(path));
}

TEST_F(ItemRecord, TwoProcessesInterleavingEntriesLoseNone) {
    constexpr int kEach = 150;
    auto work = [&](const char* name) {
        auto s = station(f);
        // a loaded machine must not turn contention into a refusal; the table
        // took its lock retry time from the run when it was opened
        s->run->retry_ms = 20000;
        s->t->set_retry_ms(20000);
        if (!go_code(*s->t, 7)) return false;
        const uint32_t recno = s->t->recno();
        for (int i = 0; i < kEach; ++i) {
            // read, let the other side in, then write from the stored value
            LEREGESTOQ(*s->run, *s->t);
            s->run->item.yenome = name;
            bool ok = apply_item_change(
                *s->run, *s->t, recno, JournalFunction::Entry, [&](xbase::Table& t) {
                    if (auto st = t.set_decimal(kEqtde, t.get_decimal(kEqtde) + Decimal::of(1));
                        !st)
                        return st;
                    return merge_work_variables(*s->run, t, {kEqtde});
                });
            if (!ok) return false;
        }
        return s->errors.empty();
    };
    pid_t child = zz_test::fork_child();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(work("FILHO") ? 0 : 1);
    EXPECT_TRUE(work("PAI"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(stored(f, 7)->run->item.yeqtde, Decimal::of(10 + 2 * kEach));
}

}  // namespace
