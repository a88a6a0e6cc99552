// The item list on the screen: pages of 15 rows, the alternating shade, the
// page prompt and the end of the list, read from the screens of each wait.
#include "reports/veralest.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixture.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

struct Shot {
    std::string header;
    std::vector<std::string> rows;     // "|" removed
    std::vector<std::string> colours;  // colour runs per row
};

// The screens of a dump stream, one per wait.
std::vector<Shot> shots(const std::string& dumps) {
    std::vector<Shot> out;
    std::istringstream in(dumps);
    bool colours = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("=== ", 0) == 0) {
            out.push_back({line, {}, {}});
            colours = false;
        } else if (line == "--- colours") {
            colours = true;
        } else if (!out.empty() && !line.empty() && line[0] == '|') {
            (colours ? out.back().colours : out.back().rows).push_back(line.substr(1));
        }
    }
    return out;
}

std::vector<Item> items(int n) {
    std::vector<Item> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(Item(i, "ITEM " + std::to_string(i)).forn("FORN").compra("1.5").venda("3"));
    return v;
}

class ScreenList : public ::testing::Test {
  protected:
    // Runs veralest on `keys` after the form's Executar; false when the
    // script ran out while it waited.
    bool list(const std::string& keys, const std::string& form = kToExecutar + "{ENTER}") {
        dumps.str("");
        run = make_run(f.dir(), form + keys, {}, &dumps);
        run->profile.empresa = "PADARIA BOA VISTA";
        run->ident.posicao = 32;
        try {
            veralest(*run);
            return true;
        } catch (const screen::InputEnded&) {
            return false;
        }
    }
    // The screens after the form (those showing the list).
    std::vector<Shot> pages() {
        std::vector<Shot> v;
        for (Shot& s : shots(dumps.str()))
            if (s.rows.size() > 3 && s.rows[3].find("RELACAO DE ESTOQUE") != std::string::npos)
                v.push_back(s);
        return v;
    }
    TestFolder f;
    std::ostringstream dumps;
    std::unique_ptr<est::Run> run;
};

TEST_F(ScreenList, IsTheMenusFunction) {
    EXPECT_EQ(find_function("veralest"), &veralest);
}

// 31 items: page 1, Enter, page 2, S leaves before the third.
TEST_F(ScreenList, PagesOfFifteenAndSLeaves) {
    put_stock(f.dir(), items(31));
    EXPECT_TRUE(list("{ENTER}S"));
    auto p = pages();
    ASSERT_EQ(p.size(), 2u);
    const std::string prompt = " Tecle <enter> p/ continuar ou S para sair";
    for (int page = 0; page < 2; ++page) {
        const auto& rows = p[static_cast<size_t>(page)].rows;
        EXPECT_EQ(rows[1], std::string(37, ' ') + "PADARIA BOA VISTA");
        EXPECT_EQ(rows[6], " CODIGO  PRODUTO" + std::string(34, ' ') +
                               "FORNECEDOR         REF.FORN." + "    PR.COMPRA");
        EXPECT_EQ(rows[24], prompt);
        for (int i = 0; i < 15; ++i) {
            const int code = page * 15 + i + 1;
            const std::string name = "ITEM " + std::to_string(code);
            EXPECT_EQ(rows[static_cast<size_t>(8 + i)],
                      base::pad_left(std::to_string(code), 7) + "  " + base::pad_right(name, 41) +
                          "FORN" + std::string(28, ' ') + "     1,50");
        }
        // alternate shade across 91 columns, starting with the first row
        const auto& colours = p[static_cast<size_t>(page)].colours;
        EXPECT_EQ(colours[8].substr(0, colours[8].find(' ')), "0:white/cyan");
        EXPECT_NE(colours[8].find("91:"), std::string::npos);
        EXPECT_EQ(colours[9].find("cyan"), std::string::npos);
        EXPECT_NE(colours[10].find("0:white/cyan"), std::string::npos);
        // the page prompt's colours: <enter> green, S red
        EXPECT_NE(colours[24].find("7:lightgreen/"), std::string::npos) << colours[24];
        EXPECT_NE(colours[24].find("31:lightred/"), std::string::npos) << colours[24];
    }
    // nothing of item 31 was shown
    EXPECT_EQ(dumps.str().find("ITEM 31"), std::string::npos);
}

// Exactly 15 items: the page prompt is the last wait, no "Tecle <enter> "
// follows; fewer than a page ends with that pause.
TEST_F(ScreenList, LastPageEnds) {
    put_stock(f.dir(), items(15));
    EXPECT_TRUE(list("{ENTER}"));
    EXPECT_EQ(pages().size(), 1u);
    put_stock(f.dir(), items(16));
    EXPECT_FALSE(list("{ENTER}"));
    auto p = pages();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].rows[24], " Tecle <enter>");
    EXPECT_TRUE(list("{ENTER}{ENTER}"));
}

TEST_F(ScreenList, SelectionSaleAndGroupSupplierLine) {
    auto v = items(3);
    v[1].venda("123456.78").grupo("PAES");
    v[2].grupo("paes");
    put_stock(f.dir(), v);
    // listing "de Fornecedor" with FORN, sale price, group PAES
    EXPECT_TRUE(list("{ENTER}",
                     "{TAB}{ENTER}{DOWN}{ENTER}{TAB}forn{TAB}{TAB}{TAB}{ENTER}{DOWN}{ENTER}"
                     "{TAB}paes{TAB}{TAB}{ENTER}"));
    auto p = pages();
    ASSERT_EQ(p.size(), 1u) << dumps.str();
    EXPECT_EQ(p[0].rows[4], " Grupo: PAES    Fornecedor: FORN");
    EXPECT_NE(p[0].rows[6].find(" PR.VENDA"), std::string::npos);
    // 100.000,00 and above: without the thousands point, in the same 9 columns
    EXPECT_EQ(p[0].rows[8].substr(82), "123456,78");
    EXPECT_EQ(p[0].rows[9].substr(82), "     3,00");
    EXPECT_EQ(p[0].rows[10], "");
}

TEST(ScreenListPrice, Forms) {
    EXPECT_EQ(veralest_price(*base::Decimal::parse("99999.99", '.')), "99.999,99");
    EXPECT_EQ(veralest_price(*base::Decimal::parse("100000", '.')), "100000,00");
    EXPECT_EQ(veralest_price(*base::Decimal::parse("999999.99", '.')), "999999,99");
    EXPECT_EQ(veralest_price(*base::Decimal::parse("0", '.')), "     0,00");
}

TEST_F(ScreenList, NoItemNoPage) {
    put_stock(f.dir(), items(3));
    EXPECT_TRUE(list("", "{TAB}{TAB}10{TAB}20{TAB}{TAB}{TAB}{TAB}{ENTER}"));
    EXPECT_TRUE(pages().empty());
    // deleted items never appear
    auto v = items(2);
    v[0].excluido();
    put_stock(f.dir(), v);
    EXPECT_FALSE(list(""));
    ASSERT_EQ(pages().size(), 1u);
    EXPECT_EQ(pages()[0].rows[8].substr(0, 16), "      2  ITEM 2 ");
    EXPECT_EQ(pages()[0].rows[9], "");
}

}  // namespace
