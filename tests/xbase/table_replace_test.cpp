// Emptying and replacing a table while other opens wait for it or hold it:
// the interleavings are made deterministic by running the other
// workstation's steps from inside the waiting open's lock retries, and a
// file system that refuses to rename or remove open files (as an SMB server
// does) is played by an Env that counts the opens of each file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/cp1252.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {

const Fields kFields = {{"NAME", 'C', 8, 0, 0, 0}};

TableOptions mode(OpenMode m, int64_t retry_ms = 0) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = retry_ms;
    return o;
}

Status add(Table& t, const std::string& name, bool deleted = false) {
    t.new_record();
    Status s = t.set_text("NAME", name);
    if (s) s = t.write();
    if (s && deleted) s = t.set_deleted(true);
    return s;
}

std::vector<std::string> names(Table& t) {
    std::vector<std::string> out;
    EXPECT_TRUE(t.go_top());
    while (!t.eof()) {
        out.push_back(std::string(base::rtrim(t.get_text("NAME"))));
        EXPECT_TRUE(t.skip());
    }
    return out;
}

std::vector<std::string> names_at(const std::string& path) {
    auto t = Table::open(default_env(), path, mode(OpenMode::ReadOnly));
    EXPECT_TRUE(t) << t.status().to_string();
    return t ? names(**t) : std::vector<std::string>{};
}

void make_table(const std::string& path, const std::vector<std::string>& rows) {
    auto t = Table::create(default_env(), path, kFields, mode(OpenMode::Exclusive), true);
    ASSERT_TRUE(t) << t.status().to_string();
    for (const auto& r : rows) ASSERT_TRUE(add(**t, r));
}

// A clock for the retry loops that never really sleeps: its time is the
// count of its real waits, a millisecond each (with `tick_on_read`, a
// millisecond more at every read), and its nth wait first runs the step
// given for it (another workstation acting while this one waits).
class StepClock final : public base::Clock {
  public:
    std::map<int, std::function<void()>> at_wait;
    int waits = 0;
    bool tick_on_read = false;

    base::DateTime now() override { return {*base::Date::ymd(2024, 5, 17)}; }
    void sleep_ms(int64_t) override {}
    void sleep_real_ms(int64_t) override {
        auto it = at_wait.find(++waits);
        if (it != at_wait.end()) it->second();
    }
    int64_t monotonic_ms() override { return tick_on_read ? ++reads_ : waits; }

  private:
    int64_t reads_ = 0;
};

// The real files on a StepClock.
class HookEnv final : public ForwardingEnv {
  public:
    HookEnv() : ForwardingEnv(default_env()) {}
    base::Clock& clock() override { return steps; }
    StepClock steps;
};

}  // namespace

// A workstation waits for a table while another empties (zap) or packs it
// and then fills it: the waiter gets the table only once the other has let
// go, and then it has the file the path names, with the other's rows.
TEST(TableReplace, AWaitingStationGetsTheTableOnlyAfterTheOtherLetsGo) {
    struct Case {
        const char* name;
        bool pack;
        OpenMode waiter;
    } cases[] = {{"zap, exclusive waiter", false, OpenMode::Exclusive},
                 {"zap, shared waiter", false, OpenMode::Shared},
                 {"pack, exclusive waiter", true, OpenMode::Exclusive},
                 {"pack, shared waiter", true, OpenMode::Shared}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("wait");
        const std::string p = dir.file("TEMPETCB.DBF");
        make_table(p, {"OLD1", "OLD2", "OLD3"});
        auto a = Table::open(default_env(), p, mode(OpenMode::Exclusive));
        ASSERT_TRUE(a);
        if (c.pack) {
            ASSERT_TRUE((*a)->go_to(2) && (*a)->set_deleted(true));
        }
        bool a_closed = false;
        HookEnv env;
        env.steps.at_wait[1] = [&] {
            ASSERT_TRUE(c.pack ? (*a)->pack() : (*a)->zap());
            ASSERT_TRUE(add(**a, "A1"));
            ASSERT_TRUE(add(**a, "A2"));
        };
        env.steps.at_wait[5] = [&] {
            a->reset();
            a_closed = true;
        };
        auto b = Table::open(env, p, mode(c.waiter, 1000));
        ASSERT_TRUE(b) << b.status().to_string();
        EXPECT_TRUE(a_closed);
        std::vector<std::string> a_rows = {"A1", "A2"};
        if (c.pack) a_rows = {"OLD1", "OLD3", "A1", "A2"};
        EXPECT_EQ(names(**b), a_rows);
        // What the waiter writes is in the table everyone opens.
        if (c.waiter == OpenMode::Exclusive) {
            ASSERT_TRUE((*b)->zap());
        }
        ASSERT_TRUE(add(**b, "B1"));
        b->reset();
        auto rows = names_at(p);
        EXPECT_EQ(rows.back(), "B1");
        EXPECT_EQ(rows.size(), c.waiter == OpenMode::Exclusive ? 1u : a_rows.size() + 1);
        auto report = check_table(default_env(), p);
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->ok()) << report->to_string();
    }
}

// Replacing a table another workstation holds for exclusive use (a
// create over it, a copy onto it) while that one packs it, so the file the
// replacer opened first stops being the one the path names: the replacer
// waits for the file the path names now, and replaces it only once the
// other has let go, never while the other still writes into it.
TEST(TableReplace, AReplacerWaitsForTheFileThePathNamesNow) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy onto it" : "create over it");
        TempDir dir("claim");
        const std::string p = dir.file("T.DBF"), src = dir.file("S.DBF");
        make_table(p, {"OLD1", "OLD2", "OLD3"});
        make_table(src, {"S1", "S2"});
        auto a = Table::open(default_env(), p, mode(OpenMode::Exclusive));
        ASSERT_TRUE(a);
        ASSERT_TRUE((*a)->go_to(2) && (*a)->set_deleted(true));
        bool a_closed = false;
        HookEnv env;
        env.steps.at_wait[1] = [&] {
            ASSERT_TRUE((*a)->pack());  // a new file renamed over the one first opened
            ASSERT_TRUE(add(**a, "A1"));
        };
        env.steps.at_wait[5] = [&] {
            EXPECT_EQ(names(**a), (std::vector<std::string>{"OLD1", "OLD3", "A1"}));
            a->reset();
            a_closed = true;
        };
        if (copy) {
            auto s = Table::open(env, src, mode(OpenMode::Shared, 1000));
            ASSERT_TRUE(s);
            ASSERT_TRUE((*s)->copy_to(p));
        } else {
            auto made = Table::create(env, p, kFields, mode(OpenMode::Exclusive, 1000), true);
            ASSERT_TRUE(made) << made.status().to_string();
        }
        EXPECT_TRUE(a_closed);
        EXPECT_EQ(names_at(p),
                  copy ? (std::vector<std::string>{"S1", "S2"}) : std::vector<std::string>{});
        auto report = check_table(default_env(), p);
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->ok()) << report->to_string();
    }
}

// Zap never replaces the file: it is cut to its header where it lies (a
// share refuses to rename an open file). Header count 0, the 0x1A after the
// header, nothing else.
TEST(TableReplace, ZapCutsTheFileToItsHeaderInPlace) {
    TempDir dir("zap");
    const std::string p = dir.file("T.DBF");
    make_table(p, {"X1", "X2"});
    auto before = default_env().file_id(p);
    ASSERT_TRUE(before);
    {
        auto t = Table::open(default_env(), p, mode(OpenMode::Exclusive));
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->zap());
        EXPECT_EQ(*(*t)->record_count(), 0u);
    }
    EXPECT_EQ(*default_env().file_id(p), *before);
    const uint64_t header = 32 + 32 * 1 + 1;  // one field
    ASSERT_EQ(std::filesystem::file_size(p), header + 1);
    std::string bytes(header + 1, '\0');
    FILE* f = std::fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.back(), '\x1A');
    auto report = check_table(default_env(), p);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok()) << report->to_string();
    EXPECT_TRUE(report->notes.empty()) << report->to_string();
}

// Another program replaced the file without our locks: a reader finds the
// new one at its next access, a writer at its next lock, and writes there.
TEST(TableReplace, OpensThatHoldAReplacedFileFollowTheNewOne) {
    TempDir dir("follow");
    const std::string p = dir.file("T.DBF");
    make_table(p, {"OLD"});
    auto reader = Table::open(default_env(), p, mode(OpenMode::ReadOnly));
    auto writer = Table::open(default_env(), p, mode(OpenMode::Shared));
    ASSERT_TRUE(reader && writer);
    EXPECT_EQ(names(**reader), std::vector<std::string>{"OLD"});
    const std::string other = dir.file("OTHER.DBF");
    make_table(other, {"NEW1", "NEW2"});
    std::filesystem::rename(other, p);

    EXPECT_EQ(names(**reader), (std::vector<std::string>{"NEW1", "NEW2"}));
    ASSERT_TRUE(add(**writer, "W"));
    EXPECT_EQ(names_at(p), (std::vector<std::string>{"NEW1", "NEW2", "W"}));
}

namespace {

// A file system that refuses to rename over, rename or remove a file while
// any open of it exists (EBUSY), as an SMB server does; after the last
// close it may go on refusing for `linger` more calls (a network client
// slow to let go).
class ShareEnv final : public ForwardingEnv {
  public:
    ShareEnv() : ForwardingEnv(default_env()) { steps_.tick_on_read = true; }
    int linger = 0;
    int refused = 0, renames = 0;
    // Runs once at the first refused rename (another workstation stepping in).
    std::function<void()> on_refused;

    Result<std::unique_ptr<File>> open(const std::string& p, OpenFlags f) override;
    Status rename(const std::string& a, const std::string& b) override {
        if (busy(a) || busy(b)) return refuse("rename", a);
        ++renames;
        return base().rename(a, b);
    }
    Status remove(const std::string& p) override {
        if (busy(p)) return refuse("remove", p);
        return base().remove(p);
    }
    Status rename_new(const std::string& a, const std::string& b) override {
        if (busy(a) || busy(b)) return refuse("rename", a);
        return base().rename_new(a, b);
    }
    base::Clock& clock() override { return steps_; }

    void closed(const FileId& id) {
        if (--opens_[key(id)] == 0) lingering_[key(id)] = linger;
    }

  private:
    static std::pair<uint64_t, uint64_t> key(const FileId& id) { return {id.dev, id.ino}; }
    bool busy(const std::string& p) {
        auto id = base().file_id(p);
        if (!id) return false;
        if (opens_[key(*id)] > 0) return true;
        int& l = lingering_[key(*id)];
        if (l > 0) {
            --l;
            return true;
        }
        return false;
    }
    Status refuse(const char* op, const std::string& p) {
        ++refused;
        if (on_refused && std::string(op) == "rename") {
            auto f = std::move(on_refused);
            on_refused = nullptr;
            f();
        }
        return Status::error(Code::IOError, op, p, EBUSY);
    }
    std::map<std::pair<uint64_t, uint64_t>, int> opens_, lingering_;
    StepClock steps_;
};

class ShareFile final : public File {
  public:
    ShareFile(ShareEnv& env, std::unique_ptr<File> f, FileId id)
        : env_(env), f_(std::move(f)), id_(id) {}
    ~ShareFile() override {
        f_.reset();
        env_.closed(id_);
    }
    Status read_at(uint64_t o, void* b, size_t n, size_t* g) override {
        return f_->read_at(o, b, n, g);
    }
    Status write_at(uint64_t o, const void* b, size_t n) override { return f_->write_at(o, b, n); }
    Result<uint64_t> size() override { return f_->size(); }
    Status truncate(uint64_t n) override { return f_->truncate(n); }
    Status sync() override { return f_->sync(); }
    Status lock(uint64_t o, uint64_t l, LockKind k) override { return f_->lock(o, l, k); }
    Status unlock(uint64_t o, uint64_t l) override { return f_->unlock(o, l); }
    const std::string& path() const override { return f_->path(); }
    Result<FileId> id() override { return id_; }

  private:
    ShareEnv& env_;
    std::unique_ptr<File> f_;
    FileId id_;
};

Result<std::unique_ptr<File>> ShareEnv::open(const std::string& p, OpenFlags fl) {
    auto f = base().open(p, fl);
    if (!f) return f.status();
    auto id = (*f)->id();
    if (!id) return id.status();
    ++opens_[key(*id)];
    return std::unique_ptr<File>(new ShareFile(*this, std::move(f).value(), *id));
}

}  // namespace

// On such a share every replace still works (own handles closed first,
// the rename retried through a slow client), zap renames nothing, and the
// replaced table stays ours for exclusive use afterwards.
TEST(TableReplace, ReplacesWorkOnAShareThatRefusesToRenameOpenFiles) {
    TempDir dir("share");
    const std::string p = dir.file("T.DBF");
    make_table(p, {"K1", "D1", "K2"});
    ShareEnv env;
    env.linger = 3;
    {
        auto held = env.open(p, {});
        ASSERT_TRUE(held);
        EXPECT_FALSE(env.rename(p, dir.file("X.DBF")));  // the fake refuses, as a server does
    }
    // What killed runs left goes with the next pack or rebuild; other files stay.
    for (const char* n : {"T.DBF.0123ABCD.new", "T.DBF.new", "T.ZIX.89ABCDEF.new.run0", "T.DBF.bak",
                          "T.DBF.0123ABCD.old"})
        std::ofstream(dir.file(n)) << "x";
    auto t = Table::open(env, p, mode(OpenMode::Exclusive));
    ASSERT_TRUE(t);
    Table& x = **t;
    ASSERT_TRUE(x.go_to(2) && x.set_deleted(true));
    ASSERT_TRUE(x.pack());
    EXPECT_GT(env.refused, 0);
    EXPECT_EQ(names(x), (std::vector<std::string>{"K1", "K2"}));
    // still exclusive: nobody else gets in
    auto other = Table::open(default_env(), p, mode(OpenMode::Shared));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.status().code(), Code::Busy);
    ASSERT_TRUE(add(x, "K3"));

    const int renames = env.renames;
    ASSERT_TRUE(x.zap());
    EXPECT_EQ(env.renames, renames);
    ASSERT_TRUE(add(x, "Z1"));

    // copy onto an existing table, create over one, an index built over one
    const std::string dest = dir.file("D.DBF");
    make_table(dest, {"OLD"});
    ASSERT_TRUE(x.copy_to(dest));
    FunctionRegistry none;
    const std::string ix = dir.file("T.ZIX");
    ASSERT_TRUE(reindex(x, ix, "NAME", none));
    ASSERT_TRUE(reindex(x, ix, "NAME", none));
    // a pack with that index file attached: the set renamed in, our own
    // handles let go first, the new index opened again
    auto attached = IndexFile::open(env, ix, x.fields(), none);
    ASSERT_TRUE(attached) << attached.status().to_string();
    ASSERT_TRUE(x.set_order(x.attach_index(std::move(attached).value())));
    ASSERT_TRUE(add(x, "A2"));
    ASSERT_TRUE(x.go_to(1) && x.set_deleted(true));
    ASSERT_TRUE(x.pack());
    EXPECT_EQ(names(x), std::vector<std::string>{"A2"});
    ASSERT_TRUE(add(x, "A1"));
    EXPECT_EQ(names(x), (std::vector<std::string>{"A1", "A2"}));  // in the index's order
    t->reset();
    EXPECT_EQ(names_at(dest), std::vector<std::string>{"Z1"});
    auto report = check_table_files(default_env(), p, {ix});
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok()) << report->to_string();
    auto made = Table::create(env, dest, kFields, mode(OpenMode::Shared), true);
    ASSERT_TRUE(made) << made.status().to_string();
    EXPECT_EQ(*(*made)->record_count(), 0u);
    made->reset();
    EXPECT_TRUE(remove_retrying(env, dest));
    EXPECT_FALSE(std::filesystem::exists(dest));
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        EXPECT_EQ(n.find(".new"), std::string::npos) << n;  // no temporary file left
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("T.DBF.bak")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("T.DBF.0123ABCD.old")));
}

// Another workstation opens the old file in the moment the packer has let
// go of it: the rename stays refused, the pack reports the file in use
// (Code::Busy, the error handler's retry), keeps its table for exclusive
// use and succeeds when retried after the other has gone.
TEST(TableReplace, APackThatMeetsAnotherOpenReportsFileInUseAndSucceedsOnRetry) {
    TempDir dir("race");
    const std::string p = dir.file("T.DBF");
    make_table(p, {"K1", "D1"});
    ShareEnv env;
    std::unique_ptr<File> intruder;
    env.on_refused = [&] {
        auto f = env.open(p, {});
        ASSERT_TRUE(f);
        intruder = std::move(f).value();
    };
    auto t = Table::open(env, p, mode(OpenMode::Exclusive));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->go_to(2) && (*t)->set_deleted(true));
    Status s = (*t)->pack();
    EXPECT_EQ(s.code(), Code::Busy) << s.to_string();
    EXPECT_FALSE((*t)->refuses_writes());
    EXPECT_EQ(names(**t), (std::vector<std::string>{"K1", "D1"}));
    intruder.reset();
    ASSERT_TRUE((*t)->pack());
    EXPECT_EQ(names(**t), std::vector<std::string>{"K1"});
}
