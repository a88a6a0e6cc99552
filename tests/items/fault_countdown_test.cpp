// The countdown fault loop over the system's own functions: through the
// Run's Env the nth counted I/O call of the whole journey fails, n = 1, 2,
// ... until one runs through; after every trial the stock table and its
// index files check clean (a failed change is taken back from the table
// and from every index) and the item is wholly old or wholly new.
#include <gtest/gtest.h>

#include "items/estoque.h"
#include "items/manutencao.h"
#include "manutencao_fixture.h"
#include "xbase/check.h"

using namespace est;
using namespace est::testing;

namespace {

// The index files the maintenance functions keep (INDEFORN is not among them).
std::vector<std::string> stock_indexes(const TestFolder& f) {
    std::vector<std::string> v;
    for (const char* name : index_set_maintenance())
        v.push_back(f.file(name + std::string(".ZIX")));
    return v;
}

struct Journey {
    const char* name;
    void (*fn)(Run&);
    std::string keys;
    // The item's name before and after the journey (code `code`); "" when
    // it does not exist.
    int code;
    const char* before;
    const char* after;
};

void countdown(const Journey& j) {
    SCOPED_TRACE(j.name);
    bool completed = false;
    for (int64_t n = 1; n < 2000 && !completed; ++n) {
        const std::string trial = "trial " + std::to_string(n);
        TestFolder f;
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                            TestItem(8, "ACUCAR").bar("12345670")});
        Station s(f, j.keys);
        xbase::FaultEnv env(*s.run->env);
        s.run->env = &env;
        env.fail_at(n);
        bool ended = false;
        try {
            s.go(j.fn);
        } catch (const ProgramEnd&) {
            ended = true;  // the failure went to the error handler, which ended the run
        }
        const bool fired = env.fired();
        env.disarm();
        completed = !fired && !ended;
        EXPECT_TRUE(!ended || fired) << trial << "\n" << s.tail();
        auto r = xbase::check_table_files(xbase::default_env(), f.file(kEstoque), stock_indexes(f),
                                          s.run->functions);
        ASSERT_TRUE(r) << trial << ": " << r.status().to_string();
        EXPECT_TRUE(r->ok()) << trial << "\n" << r->to_string();
        auto item = with_code(dump_stock(f), j.code);
        ASSERT_LE(item.size(), 1u) << trial;
        const std::string name = item.empty() ? "" : item[0].at("ENOME");
        EXPECT_TRUE(name == (*j.before ? quoted(j.before) : "") || name == quoted(j.after))
            << trial << ": " << name;
        if (completed) {
            EXPECT_EQ(name, quoted(j.after)) << trial;
        }
    }
    EXPECT_TRUE(completed);
}

}  // namespace

TEST(FaultCountdown, RegisterAndUpdateThroughTheRunsEnv) {
    std::string update = "7{ENTER}{ENTER}CAFE NOVO NOME{ENTER}";
    for (int i = 0; i < 13; ++i) update += "{ENTER}";
    update += "30{ENTER}{ENTER}5{ENTER}{ENTER}s0{ENTER}{ENTER}";
    const Journey journeys[] = {
        {"register", cadasest, "710{ENTER}" + new_item_keys("ITEM NOVO", "3", "500") + "sn0{ENTER}",
         710, "", "ITEM NOVO"},
        {"update of the name (a key)", atualest, update, 7, "CAFE TORRADO", "CAFE NOVO NOME"},
    };
    for (const Journey& j : journeys) countdown(j);
}
