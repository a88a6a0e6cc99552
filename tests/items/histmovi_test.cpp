// The movement journal: workstations killed at every step of a movement,
// the next start's decisions on the rows they left, a writer still at work
// left alone, and the yearly archive stopped part way.
#include "items/histmovi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "child_process.h"
#include "item_fixture.h"
#include "journal_check.h"
#include "movements/movimento.h"
#include "movements/remanest.h"
#include "run/folder.h"
#include "xbase/check.h"
#include "xbase/tool.h"

using namespace est;
using namespace est::testing;
using base::Decimal;
using base::Status;

namespace {

// Items 7 (recno 1, quantity 12, prices 8 / 10) and 8 (recno 2, nothing).
struct Folder {
    Folder() {
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                            TestItem(8, "ACUCAR")});
    }
    std::map<int, Decimal> before() const { return {{1, Decimal::of(12)}}; }
    std::string dir() const { return f.dir().string(); }
    TestFolder f;
};

std::unique_ptr<Run> station(const Folder& x, const std::string& when = "2026-12-22T09:00") {
    RunOptions o;
    o.today = when;
    auto r = make_run(x.f.dir(), "", o);
    r->retry_ms = 0;
    return r;
}

// Item `code` read into the work variables of `r` from `t`.
void read_item(Run& r, xbase::Table& t, int code) {
    ASSERT_TRUE(go_code(t, code));
    LEREGESTOQ(r, t);
}

void entry(Run& r, int code, const char* qty) {
    auto t = open_stock(r);
    ASSERT_TRUE(t);
    read_item(r, *t, code);
    ASSERT_TRUE(write_movement(r, *t, t->recno(), Movement::Entry, D(qty)));
}

void count(Run& r, int code, const char* qty) {
    auto t = open_stock(r);
    ASSERT_TRUE(t);
    read_item(r, *t, code);
    ASSERT_TRUE(write_count(r, *t, t->recno(), D(qty)));
}

void register_item(Run& r, int code, const char* qty) {
    auto t = open_stock(r);
    ASSERT_TRUE(t);
    LIMPAVARESTOQ(r);
    r.item.yecodi = Decimal::of(code);
    r.item.yenome = "NOVO";
    r.item.yeqtde = D(qty);
    t->new_record();
    ASSERT_TRUE(GRREGESTOQ(r, *t));
}

std::vector<std::string> situations(const Folder& x) {
    std::vector<std::string> out;
    for (const DumpRow& d : xbase_dump(x.f.file(kHistmovi))) out.push_back(dumped_text(d, "MSITU"));
    return out;
}

}  // namespace

// A workstation process dies right after its nth I/O call failed (the error
// handler kills it), n = 1, 2, ... until one movement runs through: every
// point between the row and the item write is met. The next start leaves
// the journal agreeing with the items, and the item is wholly old or new.
TEST(Histmovi, KilledAtEveryStepTheNextStartResolvesTheRows) {
    struct Case {
        const char* name;
        void (*act)(est::Run&);
        int recno;
        const char* old_qty;
        const char* new_qty;
    } cases[] = {
        {"entry", [](est::Run& r) { entry(r, 7, "5"); }, 1, "12", "17"},
        {"count", [](est::Run& r) { count(r, 7, "3"); }, 1, "12", "3"},
        {"register", [](est::Run& r) { register_item(r, 9, "4"); }, 3, "", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool through = false;
        for (int64_t n = 1; n < 400 && !through; ++n) {
            const std::string trial = "call " + std::to_string(n);
            Folder x;
            pid_t pid = zz_test::fork_child();
            ASSERT_GE(pid, 0);
            zz_test::Child child(pid > 0 ? pid : -1);
            if (pid == 0) {
                auto r = station(x);
                xbase::FaultEnv env(*r->env);
                r->env = &env;
                r->erros = [](const ErrorReport&) {
                    ::raise(SIGKILL);
                    return Outcome::End;
                };
                env.fail_at(n);
                c.act(*r);
                ::_exit(env.fired() ? 1 : 0);
            }
            const int rc = child.wait();
            ASSERT_TRUE(rc == 0 || rc == 1 || rc == 128 + SIGKILL) << trial << ": " << rc;
            through = rc == 0;
            auto next = station(x);
            recover_journal(*next);
            EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "") << trial;
            auto stock = xbase_dump(x.f.file(kEstoque));
            const std::string q =
                static_cast<int>(stock.size()) >= c.recno
                    ? dumped_number(stock[static_cast<size_t>(c.recno - 1)], "EQTDE")
                          .format(0, '.', 0)
                    : "";
            EXPECT_TRUE(q == c.old_qty || q == c.new_qty) << trial << ": " << q;
            if (through) {
                EXPECT_EQ(q, c.new_qty) << trial;
            }
            auto r = xbase::check_table(xbase::default_env(), x.f.file(kHistmovi));
            ASSERT_TRUE(r) << trial;
            EXPECT_TRUE(r->ok()) << trial << r->to_string();
        }
        EXPECT_TRUE(through);
    }
}

// What the next start decides for a row left pending, from the state right
// after it: the item itself, or the next row of the item.
TEST(Histmovi, PendingRowsAreDecidedByWhatFollowedThem) {
    // A movement whose item write "fails": `lands` says whether it reached
    // the file all the same (a failure after the bytes were written).
    auto failed_entry = [](est::Run& r, int code, const char* qty, bool lands) {
        auto t = open_stock(r);
        ASSERT_TRUE(t);
        read_item(r, *t, code);
        const uint32_t recno = t->recno();
        ASSERT_TRUE(t->lock_record(recno));
        const ItemState before = item_state(*t);
        ASSERT_TRUE(t->set_decimal(kEqtde, t->get_decimal(kEqtde) + D(qty)));
        Status s = journaled_write(r, recno, Decimal::of(code), JournalFunction::Entry, before,
                                   item_state(*t), [&] {
                                       if (lands) (void)t->write();
                                       return Status::error(base::Code::IOError, "write", "x");
                                   });
        EXPECT_FALSE(s);
        ASSERT_TRUE(t->unlock_record(recno));
    };
    struct Case {
        const char* name;
        bool lands;
        bool then_another;  // a movement of the same item after it
        const char* want;   // the row's situation after the start
        const char* qty;    // the item's quantity then
    } cases[] = {
        {"written, nothing after", true, false, "F", "17"},
        {"not written, nothing after", false, false, "A", "12"},
        {"written, then another movement", true, true, "F", "18"},
        {"not written, then another movement", false, true, "A", "13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder x;
        auto r = station(x);
        failed_entry(*r, 7, "5", c.lands);
        if (c.then_another) entry(*r, 7, "1");
        EXPECT_EQ(situations(x).front(), "P");
        EXPECT_EQ(recover_journal(*station(x)), 1);
        EXPECT_EQ(situations(x).front(), c.want);
        EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "");
        EXPECT_EQ(dumped_number(xbase_dump(x.f.file(kEstoque)).at(0), "EQTDE"), D(c.qty));
        EXPECT_EQ(recover_journal(*station(x)), 0);  // nothing left to decide
    }
    // A new item announced and never appended: its row is void, and the
    // record number it named goes to the next item registered.
    Folder x;
    auto r = station(x);
    {
        auto t = open_stock(*r);
        ASSERT_TRUE(t->lock_append());
        Status s = journaled_write(*r, 3, Decimal::of(9), JournalFunction::Register, no_item(),
                                   {D("4"), D("0"), D("0"), false},
                                   [] { return Status::error(base::Code::IOError, "write", "x"); });
        EXPECT_FALSE(s);
        ASSERT_TRUE(t->unlock_append());
    }
    register_item(*r, 10, "6");
    EXPECT_EQ(recover_journal(*station(x)), 1);
    EXPECT_EQ(situations(x), (std::vector<std::string>{"A", "F"}));
    EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "");
}

// A folder made before the journal existed gets it with its first movement;
// a start there finds nothing to do and makes nothing.
TEST(Histmovi, AnOlderFolderGetsTheJournalOnFirstUse) {
    Folder x;
    std::filesystem::remove(x.f.file(kHistmovi));
    EXPECT_EQ(recover_journal(*station(x)), 0);
    EXPECT_FALSE(std::filesystem::exists(x.f.file(kHistmovi)));
    auto r = station(x);
    r->state.estacao = "BALCAO";
    entry(*r, 7, "2,5");
    auto rows = xbase_dump(x.f.file(kHistmovi));
    ASSERT_EQ(rows.size(), 1u);
    const DumpRow& d = rows[0];
    EXPECT_EQ(d.at("MDATA"), "\"2026-12-22T09:00:00\"");
    EXPECT_EQ(dumped_text(d, "MESTA"), "BALCAO");
    EXPECT_EQ(dumped_text(d, "MFUNC"), "ENTRADA");
    EXPECT_EQ(d.at("MCODI"), "7");
    EXPECT_EQ(d.at("MQANT"), "12.000");
    EXPECT_EQ(d.at("MQMOV"), "2.500");
    EXPECT_EQ(d.at("MQDEP"), "14.500");
    EXPECT_EQ(d.at("MPRCO"), "8.00");
    EXPECT_EQ(d.at("MPRVE"), "10.00");
    EXPECT_EQ(dumped_text(d, "MSITU"), "F");
    EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "");
}

// A new folder's demo items come with their registrations: from its first
// day every item's quantity is the sum of its rows, with nothing before.
TEST(Histmovi, ANewFoldersItemsAreRegisteredInTheJournal) {
    for (bool receitas : {false, true}) {
        TestFolder f(true, receitas);
        const auto items = xbase_dump(f.file(kEstoque));
        const auto rows = xbase_dump(f.file(kHistmovi));
        ASSERT_FALSE(items.empty());
        ASSERT_EQ(rows.size(), items.size());
        EXPECT_EQ(dumped_text(rows.front(), "MFUNC"), "CADASTRO");
        EXPECT_EQ(rows.front().at("MDATA"), "\"2026-12-22T00:00:00\"");  // the folder's clock
        EXPECT_EQ(journal_disagreement(f.dir().string()), "");
    }
    TestFolder empty(false, false);
    EXPECT_TRUE(xbase_dump(empty.file(kHistmovi)).empty());
}

// A start while another workstation is between its row and its item write
// (it holds the item's lock) leaves that row to its writer.
TEST(Histmovi, ARowWhoseWriterHoldsTheItemIsLeftToIt) {
    Folder x;
    auto writer = station(x);
    auto t = open_stock(*writer);
    read_item(*writer, *t, 7);
    int resolved_meanwhile = -1;
    std::vector<std::string> seen;
    // A movement's steps by hand: a start runs while the row is pending.
    ASSERT_TRUE(t->lock_record(1));
    ASSERT_TRUE(t->go_to(1));
    const ItemState before = item_state(*t);
    ASSERT_TRUE(t->set_decimal(kEqtde, t->get_decimal(kEqtde) + Decimal::of(3)));
    Status s = journaled_write(*writer, 1, Decimal::of(7), JournalFunction::Entry, before,
                               item_state(*t), [&] {
                                   resolved_meanwhile = recover_journal(*station(x));
                                   seen = situations(x);
                                   return t->write();
                               });
    ASSERT_TRUE(s);
    ASSERT_TRUE(t->unlock_record(1));
    EXPECT_EQ(resolved_meanwhile, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"P"}));
    EXPECT_EQ(situations(x), (std::vector<std::string>{"F"}));
    EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "");
}

// A start leaves the checked mark past the rows it found decided, and the
// next reads only the rows after it; nothing may hide a row still to decide
// there: a row its writer held, a mark whose row the journal no longer
// holds as it was (the journal made anew), a mark cut short or altered, or
// the archive's renumbering of the rows.
TEST(Histmovi, TheCheckedMarkHidesNoRowToDecide) {
    const auto mark = [](const Folder& x) { return x.f.file(folder::kJournalMark); };
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto put = [](const std::string& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    // An entry whose item write fails before it reaches the file: its row
    // stays pending. `meanwhile` runs while the writer holds the item.
    auto failed_entry = [](est::Run& r, int code, const std::function<void()>& meanwhile) {
        auto t = open_stock(r);
        ASSERT_TRUE(t);
        read_item(r, *t, code);
        const uint32_t recno = t->recno();
        ASSERT_TRUE(t->lock_record(recno));
        const ItemState before = item_state(*t);
        ASSERT_TRUE(t->set_decimal(kEqtde, t->get_decimal(kEqtde) + Decimal::of(5)));
        Status s = journaled_write(r, recno, Decimal::of(code), JournalFunction::Entry, before,
                                   item_state(*t), [&] {
                                       meanwhile();
                                       return Status::error(base::Code::IOError, "write", "x");
                                   });
        EXPECT_FALSE(s);
        ASSERT_TRUE(t->unlock_record(recno));
    };
    {
        SCOPED_TRACE("a row its writer held");
        Folder x;
        entry(*station(x), 8, "1");
        failed_entry(*station(x), 7, [&] {
            entry(*station(x), 8, "1");  // a row after the held one
            EXPECT_EQ(recover_journal(*station(x)), 0);
        });
        EXPECT_TRUE(std::filesystem::exists(mark(x)));
        EXPECT_EQ(situations(x), (std::vector<std::string>{"F", "P", "F"}));
        EXPECT_EQ(recover_journal(*station(x)), 1);
        EXPECT_EQ(situations(x), (std::vector<std::string>{"F", "A", "F"}));
        EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "");
    }
    // A journal whose first row is pending and whose second is done, with
    // the mark a start left at its second row after deciding the first, and
    // the journal as it was before that start.
    Folder x;
    failed_entry(*station(x), 7, [] {});
    entry(*station(x), 8, "1");
    const std::string pending_journal = read(x.f.file(kHistmovi));
    EXPECT_EQ(recover_journal(*station(x)), 1);
    const std::string good_mark = read(mark(x));
    ASSERT_FALSE(good_mark.empty());
    auto start_with = [&](const std::string& journal, const std::string& m) {
        put(x.f.file(kHistmovi), journal);
        put(mark(x), m);
        return recover_journal(*station(x));
    };
    // The mark honoured: the rows before it are not read (which is why it
    // is never backed up with an older journal).
    EXPECT_EQ(start_with(pending_journal, good_mark), 0);
    EXPECT_EQ(situations(x).front(), "P");
    std::string altered = good_mark;
    altered[altered.size() - 2] = altered[altered.size() - 2] == '0' ? '1' : '0';
    // A whole mark of another journal (of other rows): the journal made anew.
    std::string other_journal;
    {
        Folder z;
        entry(*station(z), 7, "1");
        entry(*station(z), 7, "2");
        recover_journal(*station(z));
        other_journal = read(mark(z));
        ASSERT_FALSE(other_journal.empty());
    }
    const struct {
        const char* name;
        std::string mark;
    } marks[] = {
        {"cut short", good_mark.substr(0, good_mark.size() / 2)},
        {"its sum altered", altered},
        {"another journal's", other_journal},
        {"empty", ""},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(start_with(pending_journal, m.mark), 1);
        EXPECT_EQ(situations(x), (std::vector<std::string>{"A", "F"}));
    }
    {
        SCOPED_TRACE("the archive's renumbering");
        Folder y;
        entry(*station(y, "2023-03-01T10:00"), 7, "1");
        entry(*station(y, "2023-03-02T10:00"), 7, "1");
        recover_journal(*station(y));
        ASSERT_TRUE(std::filesystem::exists(mark(y)));
        auto moved = archive_journal(*station(y), *base::Date::ymd(2024, 12, 22));
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, 2);
        EXPECT_FALSE(std::filesystem::exists(mark(y)));
    }
}

// The yearly archive: rows older than the cutoff leave the live journal for
// their years' files, each exactly once, even when the move is stopped by a
// failure at any I/O call and run again.
TEST(Histmovi, ArchiveMovesOldRowsOnceWhereverItStops) {
    auto make = [](Folder& x) {
        for (const char* when : {"2023-03-01T10:00", "2023-11-30T10:00", "2024-06-15T10:00",
                                 "2025-01-10T10:00", "2026-12-01T10:00"}) {
            auto r = station(x, when);
            entry(*r, 7, "1");
        }
    };
    const auto cutoff = *base::Date::ymd(2024, 12, 22);
    auto all_rows = [](const Folder& x) {
        std::vector<std::string> out;
        for (const char* name : {"HMOV2023.DBF", "HMOV2024.DBF", kHistmovi})
            if (std::filesystem::exists(x.f.file(name)))
                for (const DumpRow& d : xbase_dump(x.f.file(name)))
                    if (d.at("_deleted") != "true") out.push_back(d.at("MDATA"));
        std::sort(out.begin(), out.end());
        return out;
    };
    Folder ref;
    make(ref);
    const std::vector<std::string> want = all_rows(ref);
    ASSERT_EQ(want.size(), 5u);
    {
        auto r = station(ref);
        auto moved = archive_journal(*r, cutoff);
        ASSERT_TRUE(moved) << moved.status().to_string();
        EXPECT_EQ(*moved, 3);
        EXPECT_EQ(xbase_dump(ref.f.file("HMOV2023.DBF")).size(), 2u);
        EXPECT_EQ(xbase_dump(ref.f.file("HMOV2024.DBF")).size(), 1u);
        EXPECT_EQ(xbase_dump(ref.f.file(kHistmovi)).size(), 2u);
        EXPECT_EQ(*archive_journal(*r, cutoff), 0);
        EXPECT_EQ(all_rows(ref), want);
    }
    bool through = false;
    for (int64_t n = 1; n < 400 && !through; ++n) {
        const std::string trial = "call " + std::to_string(n);
        Folder x;
        make(x);
        auto r = station(x);
        xbase::FaultEnv env(*r->env);
        r->env = &env;
        env.fail_at(n);
        auto moved = archive_journal(*r, cutoff);
        through = !env.fired();
        env.disarm();
        EXPECT_EQ(through, moved.is_ok()) << trial;
        r->env = &xbase::default_env();
        auto again = archive_journal(*r, cutoff);
        ASSERT_TRUE(again) << trial << ": " << again.status().to_string();
        EXPECT_EQ(all_rows(x), want) << trial;
        EXPECT_EQ(xbase_dump(x.f.file(kHistmovi)).size(), 2u) << trial;
    }
    EXPECT_TRUE(through);
}

TEST(Histmovi, MonthsBefore) {
    const struct {
        const char* today;
        int months;
        const char* want;
    } cases[] = {
        {"2026-12-22", 24, "2024-12-22"},
        {"2026-03-31", 1, "2026-02-28"},
        {"2024-03-31", 13, "2023-02-28"},
        {"2026-01-15", 1, "2025-12-15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(months_before(*base::Date::parse_iso(c.today), c.months).iso(), c.want)
            << c.today;
}

// The monthly rollover ends by moving the rows older than the profile's
// months to their years' archives.
TEST(Histmovi, TheRolloverArchivesRowsOlderThanTheProfilesMonths) {
    for (int months : {24, 60}) {
        SCOPED_TRACE(months);
        Folder x;
        for (const char* when : {"2023-05-02T10:00", "2026-11-30T10:00"})
            entry(*station(x, when), 7, "1");
        std::filesystem::copy_file(x.f.file("ESMMAAAA.DBF"), x.f.file("ES122026.DBF"));
        auto r = make_run(x.f.dir(), "E{ENTER}");
        r->state.esarquivo = "ES122026";
        r->profile.meses_historico = months;
        try {
            remanest(*r);
        } catch (const screen::InputEnded&) {
        }
        const bool moved = months == 24;
        EXPECT_EQ(std::filesystem::exists(x.f.file("HMOV2023.DBF")), moved);
        if (moved) {
            auto archived = xbase_dump(x.f.file("HMOV2023.DBF"));
            ASSERT_EQ(archived.size(), 1u);
            EXPECT_EQ(archived[0].at("MDATA"), "\"2023-05-02T10:00:00\"");
        }
        EXPECT_EQ(xbase_dump(x.f.file(kHistmovi)).size(), moved ? 1u : 2u);
    }
}

// Workstations moving the same items are killed wherever they happen to be,
// three times over; after each round the next start leaves the journal
// agreeing with the items and every table checking clean.
TEST(Histmovi, WorkstationsKilledAtRandomMomentsLeaveNoDisagreement) {
    Folder x;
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
                auto r = station(x);
                r->retry_ms = 20000;
                auto t = open_stock(*r);
                if (!t) ::_exit(2);
                for (int k = 0;; ++k) {
                    const int code = k % 2 ? 7 : 8;
                    if (!go_code(*t, code)) ::_exit(3);
                    LEREGESTOQ(*r, *t);
                    const Movement m = k % 3 ? Movement::Entry : Movement::Exit;
                    if (!write_movement(*r, *t, t->recno(), m, Decimal::of(1 + k % 4))) ::_exit(4);
                    if (k == 5) started.send();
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
        recover_journal(*station(x));
        EXPECT_EQ(journal_disagreement(x.dir(), x.before()), "");
        for (const char* table : {kEstoque, kHistmovi}) {
            auto rep = xbase::check_table(xbase::default_env(), x.f.file(table));
            ASSERT_TRUE(rep) << table;
            EXPECT_TRUE(rep->ok()) << table << rep->to_string();
        }
    }
    EXPECT_GT(xbase_dump(x.f.file(kHistmovi)).size(), 3u * kStations * 5);
}

// What a power cut can leave behind a done row, set right by the start and
// told: the item's write lost (the row becomes void), a registration whose
// record never reached the disk or reached it as NUL bytes (void; the torn
// record blank and deleted). A change another program made without a row
// is no power cut's: left as it is.
TEST(Histmovi, DoneRowsAPowerCutBetrayedAreSetRightAndTold) {
    // Bytes of ESTOQUE's record `n` from field `field` on, replaced.
    auto overwrite = [](const Folder& x, uint32_t n, const char* field, const std::string& bytes) {
        auto t = xbase::Table::open(xbase::default_env(), x.f.file(kEstoque));
        ASSERT_TRUE(t);
        const int i = (*t)->field_index(field);
        const uint64_t at = (*t)->header().record_offset(n) + (*t)->fields()[i].offset;
        t->reset();
        std::fstream io(x.f.file(kEstoque), std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(static_cast<std::streamoff>(at));
        io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* name;
        void (*cut)(const Folder&, const std::function<void(uint32_t, const char*, std::string)>&);
        std::vector<std::string> rows;  // the situations after the start
        const char* told;               // "" nothing
        int live_items;
        bool header_whole = true;  // false: the stock table's count waits for the reindex
    };
    using Overwrite = std::function<void(uint32_t, const char*, std::string)>;
    const Case cases[] = {
        {"the entry's item write lost",
         [](const Folder& x, const Overwrite& o) {
             entry(*station(x), 7, "5");
             o(1, "EQTDE", "     12.000");  // the record as before the entry
         },
         {"F", "A"},
         "Item 7: a entrada não chegou ao disco (queda de energia) e não vale: refaça-a.",
         2},
        {"a registration that never reached the disk",
         [](const Folder& x, const Overwrite&) {
             register_item(*station(x), 10, "6");
             auto t = xbase::Table::open(xbase::default_env(), x.f.file(kEstoque));
             const uint64_t end = (*t)->header().record_offset(3);
             t->reset();
             std::filesystem::resize_file(x.f.file(kEstoque), end);
         },
         {"F", "A"},
         "Item 10: o cadastro não chegou ao disco (queda de energia); cadastre-o novamente.",
         2,
         false},
        {"a registration whose record is NUL bytes",
         [](const Folder& x, const Overwrite& o) {
             register_item(*station(x), 10, "6");
             o(3, "ESTAT", std::string(300, '\0'));
         },
         {"F", "A"},
         "Item 10: o cadastro não chegou ao disco (queda de energia); cadastre-o novamente.",
         2},
        {"a price another program changed",
         [](const Folder& x, const Overwrite& o) {
             entry(*station(x), 7, "5");
             o(1, "EPRVE", "    99.00");
         },
         {"F", "F"},
         "",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder x;
        // The folder's own rows: item 7's registration.
        {
            auto j = xbase::Table::open(xbase::default_env(), x.f.file(kHistmovi));
            ASSERT_TRUE(j);
            ASSERT_TRUE(append_done_row(**j, {*base::Date::ymd(2026, 12, 1)}, "CAIXA", 1,
                                        Decimal::of(7), JournalFunction::Register, no_item(),
                                        {D("12"), D("8"), D("10"), false}));
        }
        c.cut(x, [&](uint32_t n, const char* field, std::string bytes) {
            overwrite(x, n, field, bytes);
        });
        std::vector<std::string> told;
        recover_journal(*station(x), &told);
        EXPECT_EQ(situations(x), c.rows);
        if (*c.told) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], base::W(c.told));
        } else {
            EXPECT_TRUE(told.empty()) << told[0];
        }
        int live = 0;
        for (const DumpRow& d : xbase_dump(x.f.file(kEstoque))) live += d.at("_deleted") != "true";
        EXPECT_EQ(live, c.live_items);
        std::string out, err;
        if (c.header_whole) {
            EXPECT_EQ(xbase::run_xbase_tool(xbase::default_env(), {"check", x.f.file(kEstoque)},
                                            &out, &err),
                      0)
                << out;
        }
        // A second start finds nothing more.
        told.clear();
        recover_journal(*station(x), &told);
        EXPECT_TRUE(told.empty());
    }
}
