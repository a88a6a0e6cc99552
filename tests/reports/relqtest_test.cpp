// Quantities list: copies, and the three footnote lines at the foot of every
// page, from the selection form to the grid dumps.
#include "reports/relqtest.h"

#include "report_journey.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

const std::string kTitle = "* RELACAO DE QTDES. EM ESTOQUE *";

// Items 1..n, item i with quantity i.
void put_items(const std::filesystem::path& dir, int n) {
    std::vector<Item> items;
    for (int i = 1; i <= n; ++i) items.push_back(Item(i, "ITEM").qtde(std::to_string(i)));
    put_stock(dir, items);
}

std::string pad(const std::string& s, size_t n) {
    return s + std::string(n - s.size(), ' ');
}

// Copies, then the three footnote lines (the second left blank).
const std::string kNotes = "NOTA UM{ENTER}{ENTER}NOTA TRES{ENTER}";

Cells titles(int page) {
    return {{page, 9, 5, 10, "CODIGO"},
            {page, 9, 13, 10, "PRODUTO"},
            {page, 9, 55, 10, "UNIDADE"},
            {page, 9, 70, 10, " QTDE."}};
}

Cells item_line(int page, int row, int code) {
    std::string c = std::to_string(code);
    return {{page, row, 5, 10, std::string(6 - c.size(), ' ') + c},
            {page, row, 13, 10, pad("ITEM", 40)},
            {page, row, 55, 10, pad("UN", 12)},
            {page, row, 70, 10, std::string(5 - c.size(), ' ') + c}};
}

// Blank footnote lines keep their rows.
Cells footnotes(int page, int first_row) {
    return {{page, first_row, 10, 10, pad("NOTA UM", 50)},
            {page, first_row + 1, 10, 10, std::string(50, ' ')},
            {page, first_row + 2, 10, 10, pad("NOTA TRES", 50)}};
}

class Quantities : public ReportJourney {};

}  // namespace

TEST_F(Quantities, IsTheMenusFunction) {
    EXPECT_EQ(find_function("relqtest"), &relqtest);
}

TEST_F(Quantities, FortyNineItemsFillALetterPageAndItsFootnotesComeOnce) {
    put_items(f.dir(), 49);
    report(relqtest, selection_keys({}) + "1{ENTER}" + kNotes + "I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    // rows 11 to 59, footnotes on 63 to 65; the full last page gets no second set
    Cells want = standard_heading(1, kTitle, 32);
    append(want, titles(1));
    for (int i = 1; i <= 49; ++i) append(want, item_line(1, 10 + i, i));
    append(want, footnotes(1, 63));
    EXPECT_EQ(jobs[0], want);
}

TEST_F(Quantities, EachCopyIsAJobFromPageOneWithFootnotesUnderItsLastPage) {
    put_items(f.dir(), 50);
    report(relqtest, selection_keys({}) + "2{ENTER}" + kNotes + "I{ENTER}", "A4");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 2u) << dumps.str();
    // A4: 66 rows, so all 50 fit rows 11 to 60, and the footnotes stand on 69 to 71
    for (const auto& job : jobs) {
        Cells want = standard_heading(1, kTitle, 32);
        append(want, titles(1));
        for (int i = 1; i <= 50; ++i) append(want, item_line(1, 10 + i, i));
        append(want, footnotes(1, 69));
        EXPECT_EQ(job, want);
    }
}

TEST_F(Quantities, ALastPageThatIsNotFullGetsItsFootnotes) {
    put_items(f.dir(), 50);
    report(relqtest, selection_keys({}) + "1{ENTER}" + kNotes + "I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    Cells want = standard_heading(2, kTitle, 32);
    append(want, titles(2));
    append(want, item_line(2, 11, 50));
    append(want, footnotes(2, 63));
    EXPECT_EQ(page_cells(jobs[0], 2), want);
    Cells page1 = page_cells(jobs[0], 1);
    EXPECT_EQ(Cells(page1.end() - 3, page1.end()), footnotes(1, 63));
}

TEST_F(Quantities, NoCopiesOrNoItemsPrintNothing) {
    put_items(f.dir(), 3);
    report(relqtest, selection_keys({}) + "0{ENTER}");
    EXPECT_TRUE(printed_jobs(f).empty());
    report(relqtest,
           selection_keys({.first = "10", .last = "20"}) + "1{ENTER}" + kNotes + "I{ENTER}");
    EXPECT_TRUE(printed_jobs(f).empty());
}
