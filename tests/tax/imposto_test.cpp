// The tax table as a new working folder holds it.
#include "tax/imposto.h"

#include <gtest/gtest.h>

#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/check.h"
#include "xbase/table.h"

using namespace est;
using namespace est::testing;

namespace {
// The 13 columns of the IBPT's published file, in its order.
struct Column {
    const char* name;
    char type;
    uint32_t length;
    uint8_t decimals;
};
constexpr Column kPublished[] = {
    {"GCODNCM", 'C', 9, 0},  {"GEX", 'C', 2, 0},      {"GTIPO", 'C', 1, 0},
    {"GDESCR", 'C', 254, 0}, {"GALIQNAC", 'N', 6, 2}, {"GALIQIMP", 'N', 6, 2},
    {"GALIQEST", 'N', 6, 2}, {"GALIQMUN", 'N', 6, 2}, {"GVIGINI", 'C', 10, 0},
    {"GVIGFIM", 'C', 10, 0}, {"GCHAVE", 'C', 6, 0},   {"GVERSAO", 'C', 6, 0},
    {"GFONTE", 'C', 24, 0},
};
}  // namespace

TEST(Imposto, InitMakesTheEmptyTableWithThePublishedColumnsAndItsIndex) {
    TestFolder f(false);
    auto t = xbase::Table::open(xbase::default_env(), f.file(kImposto));
    ASSERT_TRUE(t.is_ok()) << t.status().to_string();
    const xbase::Fields& fields = (*t)->fields();
    // Stops the test before the loop, which indexes kPublished by the table's own column count and
    // would read past the array if the table had more columns.
    ASSERT_EQ(fields.size(), std::size(kPublished));
    for (size_t i = 0; i < fields.size(); ++i) {
        // Puts the column's name into each failure below, where a bare length or type would not
        // tell which column is wrong.
        SCOPED_TRACE(kPublished[i].name);
        EXPECT_EQ(fields[i].name, kPublished[i].name);
        EXPECT_EQ(fields[i].type, kPublished[i].type);
        EXPECT_EQ(fields[i].length, kPublished[i].length);
        EXPECT_EQ(fields[i].decimals, kPublished[i].decimals);
    }
    EXPECT_EQ(*(*t)->record_count(), 0u);
    // Lets go of the open table before the checker is handed the same file by its path.
    t->reset();
    auto report = xbase::check_table_files(xbase::default_env(), f.file(kImposto),
                                           {f.file(std::string(kIndgcncm) + kIndexExt)});
    // is_ok() tells that the check could be carried out, ok() on the report inside it that the
    // table and its index passed.
    ASSERT_TRUE(report.is_ok());
    EXPECT_TRUE(report->ok()) << report->to_string();
}
