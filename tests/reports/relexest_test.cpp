// Deleted items list: ESTOQUE read with its deleted items visible for the
// list only, from the selection form to the grid dump, and hidden again for
// the item functions after it.
#include "reports/relexest.h"

#include "items/manutencao.h"
#include "items/verifest.h"
#include "report_journey.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

const std::string kTitle = "* RELACAO DE ITENS DE ESTOQUE EXCLUIDOS *";

Cells titles() {
    return {{1, 9, 5, 10, "CODIGO"}, {1, 9, 13, 10, "PRODUTO"}, {1, 9, 55, 10, "UNIDADE"}};
}

Cells line(int row, const std::string& code, const std::string& name_utf8, size_t length) {
    return {{1, row, 5, 10, code},
            {1, row, 13, 10, name_utf8 + std::string(40 - length, ' ')},
            {1, row, 55, 10, "UN          "}};
}

class DeletedItems : public ReportJourney {
  protected:
    void SetUp() override {
        put_stock(f.dir(), {Item(1, "ARROZ"), Item(2, "FEIJAO").excluido(),
                            Item(3, base::W("ÁGUA")).excluido(), Item(4, "AGUA").excluido(),
                            Item(5, "BANANA").excluido()});
        // item 5 deleted and then restored by the delete and restore function
        std::ostringstream screens;
        auto station = make_run(f.dir(), "5{ENTER}r{ENTER}0{ENTER}", {}, &screens);
        excluest(*station);
        ASSERT_NE(screens.str().find("ITEM RESTAURADO NO ESTOQUE"), std::string::npos)
            << screens.str();
    }
    // After the list the item functions hide deleted items again: the view
    // function in the same run does not find deleted item 2.
    void expect_hidden_again() {
        EXPECT_THROW(verifest(*run), screen::InputEnded);
        EXPECT_NE(screen_text(*run).find("Codigo nao encontrado"), std::string::npos)
            << screen_text(*run);
    }
};

}  // namespace

TEST_F(DeletedItems, IsTheMenusFunction) {
    EXPECT_EQ(find_function("relexest"), &relexest);
}

TEST_F(DeletedItems, ListsOnlyTheItemsStillDeletedInCodeOrder) {
    report(relexest, selection_keys({}) + "I{ENTER}" + "2{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    Cells want = standard_heading(1, kTitle, 28);
    append(want, titles());
    append(want, line(11, "     2", "FEIJAO", 6));
    append(want, line(12, "     3", "ÁGUA", 4));
    append(want, line(13, "     4", "AGUA", 4));
    EXPECT_EQ(jobs[0], want);
    expect_hidden_again();
}

TEST_F(DeletedItems, NameOrderIsThePlainNameAccentedInitialsLast) {
    report(relexest, selection_keys({.by_name = true}) + "I{ENTER}");
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u) << dumps.str();
    Cells want = standard_heading(1, kTitle, 28);
    append(want, titles());
    append(want, line(11, "     4", "AGUA", 4));
    append(want, line(12, "     2", "FEIJAO", 6));
    append(want, line(13, "     3", "ÁGUA", 4));
    EXPECT_EQ(jobs[0], want);
}

TEST_F(DeletedItems, CancelledOrEmptyListsPrintNothingAndHideThemAgain) {
    const std::string keys[] = {
        selection_keys({}) + "C",                                  // C at the confirmation
        selection_keys({}) + "I{ESC}",                             // the printer choice
        selection_keys({.first = "1", .last = "1"}) + "I{ENTER}",  // only a live item
        selection_keys({.first = "5", .last = "5"}) + "I{ENTER}",  // the restored one
    };
    for (const std::string& k : keys) {
        SCOPED_TRACE(k);
        report(relexest, k + "2{ENTER}");
        EXPECT_TRUE(printed_jobs(f).empty());
        expect_hidden_again();
    }
}
