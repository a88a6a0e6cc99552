// The report work copy: name folding, what the copy holds, a run killed at
// every step of building it, failures at every step, and two workstations.
#include "reports/tmpestoque.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "report_fixture.h"
#include "xbase/check.h"
#include "xbase/index_file.h"
#include "xbase/swap.h"

using namespace est;
using namespace est::testing;

namespace {

using base::W;

TEST(NameFolding, ExactlyTheTwentyTwoLetters) {
    EXPECT_EQ(fold_name(W("ÁÂÃáâãÉÊéêÍíÓÔÕóôõÚúÇç")), "AAAaaaEEeeIiOOOoooUuCc");
    // every other byte stays as it is
    const std::string folded = W("ÁÂÃáâãÉÊéêÍíÓÔÕóôõÚúÇç");
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        if (folded.find(one) == std::string::npos) {
            EXPECT_EQ(fold_name(one), one) << b;
        }
    }
    EXPECT_EQ(fold_name(W("Àgua Ücker Ñandu ñ à ü")), W("Àgua Ücker Ñandu ñ à ü"));
    EXPECT_EQ(fold_name(W("AÇÚCAR maçã")), W("ACUCAR maca"));
}

std::vector<std::string> work_index_paths(const TestFolder& f, bool groups = false) {
    std::vector<std::string> v = {f.file("INDTMPCODI.ZIX"), f.file("INDTMPNOME.ZIX")};
    if (groups) {
        v.push_back(f.file("INDTMPGRUC.ZIX"));
        v.push_back(f.file("INDTMPGRUN.ZIX"));
    }
    return v;
}

xbase::FunctionRegistry folding() {
    xbase::FunctionRegistry fr;
    EXPECT_TRUE(fr.add("TIRAACENTO", [](std::string_view s) { return fold_name(s); }));
    return fr;
}

// `xbase check` of the fixed-name copy with its index files; the records.
uint32_t checked_copy(const TestFolder& f, bool groups = false) {
    auto rep = xbase::check_table_files(xbase::default_env(), f.file(kTmpEstoque),
                                        work_index_paths(f, groups), folding());
    EXPECT_TRUE(rep) << rep.status().to_string();
    if (!rep) return 0;
    EXPECT_TRUE(rep->ok()) << rep->to_string();
    return rep->records;
}

// The same through the `xbase` command, as people run it.
bool xbase_check(const TestFolder& f, bool groups = false) {
    std::string cmd =
        std::string(ZZ_BINARY_DIR) + "/src/xbase/xbase check '" + f.file(kTmpEstoque) + "'";
    for (const std::string& ix : work_index_paths(f, groups)) cmd += " '" + ix + "'";
    return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

std::vector<Item> stock(int n) {
    std::vector<Item> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(Item(i, "ITEM " + std::to_string(i)).grupo(i % 2 ? "PAES" : "DOCES"));
    return v;
}

TEST(WorkCopy, LiveItemsInTheirOrdersAndNoLeftovers) {
    TestFolder f;
    auto items = stock(6);
    items[2].excluido();
    put_stock(f.dir(), items);
    auto r = make_run(f.dir(), "");
    {
        auto copy = open_work_copy(*r, {.group_indexes = true});
        ASSERT_TRUE(copy);
        std::vector<int64_t> by_group_code;
        ASSERT_TRUE(copy->set_order(kOrderGruc));
        ASSERT_TRUE(copy->go_top());
        for (; !copy->eof(); (void)copy->skip())
            by_group_code.push_back(copy->get_decimal(kEcodi).whole());
        EXPECT_EQ(by_group_code, (std::vector<int64_t>{2, 4, 6, 1, 5}));
    }
    EXPECT_EQ(checked_copy(f, true), 5u);
    EXPECT_TRUE(xbase_check(f, true));
    // a run without the group orders leaves no stale group index behind
    put_stock(f.dir(), stock(2));
    ASSERT_TRUE(open_work_copy(*r));
    EXPECT_EQ(checked_copy(f), 2u);
    EXPECT_FALSE(std::filesystem::exists(f.file("INDTMPGRUC.ZIX")));
    for (const auto& e : std::filesystem::directory_iterator(f.dir()))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

// What a report walks by: each index lists the copy's records in its own
// order (equal keys in stored order); a copy stored in code order is read
// straight through; an index that does not cover the copy is left to its
// own walk, which reports it.
TEST(WorkCopy, ListsItsRecordsInTheOrderOfEachIndex) {
    TestFolder f;
    put_stock(f.dir(), {Item(3, W("CAFÉ")).grupo("B"), Item(1, "PAO").grupo("A"),
                        Item(2, "CAFE").grupo("B")});
    auto r = make_run(f.dir(), "");
    std::vector<uint32_t> recnos;
    bool stored = true;
    {
        auto copy = open_work_copy(*r, {.group_indexes = true});
        ASSERT_TRUE(copy);
        ASSERT_TRUE(list_order(*copy, kOrderCodi, recnos, stored));
        EXPECT_FALSE(stored);
        EXPECT_EQ(recnos, (std::vector<uint32_t>{2, 3, 1}));
        ASSERT_TRUE(list_order(*copy, kOrderNome, recnos, stored));
        EXPECT_EQ(recnos, (std::vector<uint32_t>{1, 3, 2}));  // CAFÉ folds to CAFE
        ASSERT_TRUE(list_order(*copy, kOrderGrun, recnos, stored));
        EXPECT_EQ(recnos, (std::vector<uint32_t>{2, 1, 3}));
    }
    put_stock(f.dir(), stock(4));
    {
        auto copy = open_work_copy(*r);
        ASSERT_TRUE(copy);
        ASSERT_TRUE(list_order(*copy, kOrderCodi, recnos, stored));
        EXPECT_TRUE(stored);
        EXPECT_TRUE(recnos.empty());
        ASSERT_TRUE(list_order(*copy, kOrderNome, recnos, stored));
        EXPECT_TRUE(stored);  // ITEM 1 .. ITEM 4: stored in name order too
    }
    // A record the index does not know (written past it).
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    {
        auto t = xbase::Table::open(xbase::default_env(), f.file(kTmpEstoque), o);
        ASSERT_TRUE(t);
        (*t)->new_record();
        ASSERT_TRUE((*t)->set_int(kEcodi, 9));
        ASSERT_TRUE((*t)->write());
    }
    auto t = xbase::Table::open(xbase::default_env(), f.file(kTmpEstoque), o);
    ASSERT_TRUE(t);
    auto ix = xbase::IndexFile::open(xbase::default_env(), f.file("INDTMPCODI.ZIX"), (*t)->fields(),
                                     r->functions);
    ASSERT_TRUE(ix);
    const int order = (*t)->attach_index(std::move(ix).value());
    EXPECT_FALSE(list_order(**t, order, recnos, stored));
    EXPECT_TRUE(recnos.empty());
}

// An Env that kills its process at its nth call that changes or opens a file.
class KillEnv final : public xbase::ForwardingEnv {
  public:
    KillEnv(xbase::Env& base, int64_t at) : ForwardingEnv(base), left_(at) {}
    void tick() {
        if (--left_ == 0) ::kill(::getpid(), SIGKILL);
    }
    class KillFile final : public xbase::File {
      public:
        KillFile(std::unique_ptr<xbase::File> f, KillEnv& env) : f_(std::move(f)), env_(env) {}
        base::Status read_at(uint64_t off, void* buf, size_t n, size_t* got) override {
            return f_->read_at(off, buf, n, got);
        }
        base::Status write_at(uint64_t off, const void* buf, size_t n) override {
            env_.tick();
            return f_->write_at(off, buf, n);
        }
        base::Result<uint64_t> size() override { return f_->size(); }
        base::Status truncate(uint64_t n) override {
            env_.tick();
            return f_->truncate(n);
        }
        base::Status sync() override {
            env_.tick();
            return f_->sync();
        }
        base::Status lock(uint64_t off, uint64_t len, xbase::LockKind k) override {
            return f_->lock(off, len, k);
        }
        base::Status unlock(uint64_t off, uint64_t len) override { return f_->unlock(off, len); }
        const std::string& path() const override { return f_->path(); }
        base::Result<xbase::FileId> id() override { return f_->id(); }

      private:
        std::unique_ptr<xbase::File> f_;
        KillEnv& env_;
    };
    base::Result<std::unique_ptr<xbase::File>> open(const std::string& path,
                                                    xbase::OpenFlags flags) override {
        tick();
        auto f = base().open(path, flags);
        if (!f) return f.status();
        return std::unique_ptr<xbase::File>(new KillFile(std::move(f).value(), *this));
    }
    base::Status rename(const std::string& from, const std::string& to) override {
        tick();
        return base().rename(from, to);
    }
    base::Status remove(const std::string& path) override {
        tick();
        return base().remove(path);
    }
    base::Status rename_new(const std::string& from, const std::string& to) override {
        tick();
        return base().rename_new(from, to);
    }

  private:
    int64_t left_;
};

// A run killed at each call in turn while it builds the copy leaves the
// previous copy whole, or the new one once its swap has begun (finished by
// the next open), never a copy with another copy's index files.
TEST(WorkCopy, KilledAtEveryStepLeavesTheOldCopyOrTheNew) {
    TestFolder f;
    put_stock(f.dir(), stock(5));
    ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
    ASSERT_EQ(checked_copy(f), 5u);
    put_stock(f.dir(), stock(8));
    int old_copies = 0, new_copies = 0, none = 0, swaps_left = 0;
    for (int64_t at = 1;; ++at) {
        SCOPED_TRACE(at);
        pid_t pid = zz_test::fork_child();
        if (pid == 0) {
            auto run = make_run(f.dir(), "", {.install_erros = false});
            KillEnv env(*run->env, at);
            run->env = &env;
            bool built = open_work_copy(*run) != nullptr;
            ::_exit(built ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(checked_copy(f), 8u);
            // and what the killed runs left beside it went with the last one
            for (const auto& e : std::filesystem::directory_iterator(f.dir()))
                EXPECT_FALSE(xbase::is_temporary_name(e.path().filename().string())) << e.path();
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whoever opens the copy next finishes a swap the kill left standing.
        if (std::filesystem::exists(f.file(kTmpEstoque) + ".swap")) {
            ++swaps_left;
            auto t = xbase::Table::open(xbase::default_env(), f.file(kTmpEstoque));
            EXPECT_TRUE(t) << t.status().to_string();
        }
        if (!std::filesystem::exists(f.file(kTmpEstoque))) {
            ++none;
            // the next run builds the copy again
            ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
            EXPECT_EQ(checked_copy(f), 8u);
            put_stock(f.dir(), stock(5));
            ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
            put_stock(f.dir(), stock(8));
        } else {
            // the old copy, or the new one when the kill came after it was in place
            const uint32_t n = checked_copy(f);
            EXPECT_TRUE(xbase_check(f));
            if (n == 5u) {
                ++old_copies;
            } else {
                EXPECT_EQ(n, 8u);
                ++new_copies;
                put_stock(f.dir(), stock(5));
                ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
                put_stock(f.dir(), stock(8));
            }
        }
        ASSERT_LT(at, 500) << "the build never completed";
    }
    EXPECT_GT(old_copies, 5);
    EXPECT_EQ(none, 0);  // there is always a copy: the old one or the new one
    EXPECT_GE(new_copies, 1);
    EXPECT_GE(swaps_left, 2);
}

// A failure at any call of the build, abandoned through the error handler,
// leaves the previous copy whole (or none) and the run says so.
TEST(WorkCopy, AFailureAtEveryStepIsReportedAndLeavesTheOldCopy) {
    TestFolder f;
    put_stock(f.dir(), stock(5));
    ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
    put_stock(f.dir(), stock(7));
    for (int64_t at = 1;; ++at) {
        SCOPED_TRACE(at);
        auto r = make_run(f.dir(), "", {.install_erros = false});
        xbase::FaultEnv env(*r->env);
        r->env = &env;
        std::vector<int> errors;
        r->erros = [&](const ErrorReport& e) {
            errors.push_back(e.number);
            return Outcome::Continue;
        };
        env.fail_at(at);
        auto copy = open_work_copy(*r);
        const bool fired = env.fired();
        const bool copy_built = copy != nullptr;
        copy.reset();
        if (!fired) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(checked_copy(f), 7u);
            break;
        }
        if (errors.empty()) {
            // a fault that cost nothing (the progress count): the copy is whole and new
            EXPECT_TRUE(copy_built);
            EXPECT_EQ(checked_copy(f), 7u);
            put_stock(f.dir(), stock(5));
            ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
            put_stock(f.dir(), stock(7));
            continue;
        }
        EXPECT_FALSE(copy_built);
        if (std::filesystem::exists(f.file(kTmpEstoque))) {
            const uint32_t n = checked_copy(f);
            EXPECT_TRUE(n == 5u || n == 7u) << n;
            if (n == 7u) {
                put_stock(f.dir(), stock(5));
                ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
                put_stock(f.dir(), stock(7));
            }
        } else {
            put_stock(f.dir(), stock(5));
            ASSERT_TRUE(open_work_copy(*make_run(f.dir(), "")));
            put_stock(f.dir(), stock(7));
        }
        ASSERT_LT(at, 500);
    }
}

// Two workstations: the second meets the copy in use (file in use, 1705)
// while the first reads it; the first's copy does not change.
TEST(WorkCopy, ASecondWorkstationMeetsTheCopyInUse) {
    TestFolder f;
    put_stock(f.dir(), stock(4));
    auto a = make_run(f.dir(), "");
    auto copy = open_work_copy(*a);
    ASSERT_TRUE(copy);
    put_stock(f.dir(), stock(9));
    auto b = make_run(f.dir(), "", {.install_erros = false});
    b->retry_ms = 0;
    std::vector<ErrorReport> errors;
    b->erros = [&](const ErrorReport& e) {
        errors.push_back(e);
        return errors.size() < 2 ? Outcome::Retry : Outcome::Continue;
    };
    EXPECT_EQ(open_work_copy(*b), nullptr);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].number, kErrFileInUse);
    EXPECT_EQ(errors[0].operation, "USE TMPESTOQUE.DBF EXCLUSIVE");
    // the first still reads its four items
    int seen = 0;
    ASSERT_TRUE(copy->go_top());
    for (; !copy->eof(); (void)copy->skip()) ++seen;
    EXPECT_EQ(seen, 4);
    copy.reset();
    EXPECT_EQ(checked_copy(f), 4u);
    // once the first is done the second builds its own
    errors.clear();
    EXPECT_NE(open_work_copy(*b), nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(checked_copy(f), 9u);
}

}  // namespace
