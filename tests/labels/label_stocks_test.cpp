// The label stock table against the stocks as the type picker offers them:
// type, layout and the sheet's grid, hand-copied from the stock descriptions
// (a 45 x 64 mm Letter sheet 4 x 4, an A4 sheet of 65 labels 5 x 13, a
// Letter sheet of 30 labels 3 x 10, the continuous forms two across).
#include "labels/label_stocks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Expected {
    const char* qualetiq;
    const char* layout;
    int across, down, positions;
};

}  // namespace

TEST(LabelStocks, EachTypeHasItsLayoutAndItsLayoutsGrid) {
    const Expected cases[] = {
        {"S", "TEMPETAD", 2, 1, 0}, {"A", "TEMPETAD", 2, 1, 0},   {"J", "TEMPETJ2", 4, 4, 16},
        {"7", "TEMPETI7", 2, 1, 0}, {"P", "TEMPETP2", 5, 13, 65}, {"8", "TEMPETI8", 3, 10, 30},
    };
    auto stocks = est::label_stocks();
    ASSERT_EQ(stocks.size(), std::size(cases));
    for (size_t i = 0; i < stocks.size(); ++i) {
        const Expected& c = cases[i];
        EXPECT_STREQ(stocks[i].qualetiq, c.qualetiq) << "the picker's order";
        const est::LabelStock* s = est::find_label_stock(c.qualetiq);
        ASSERT_NE(s, nullptr) << c.qualetiq;
        EXPECT_EQ(s->across, c.across) << c.qualetiq;
        EXPECT_EQ(s->down, c.down) << c.qualetiq;
        EXPECT_EQ(est::layout_of_type(c.qualetiq), c.layout);
        EXPECT_EQ(est::positions_of_type(c.qualetiq), c.positions) << c.qualetiq;
        if (s->sheet()) {
            EXPECT_EQ(&est::stock_of_picker(s->picker), s) << c.qualetiq;
        }
    }
    for (const char* none : {"0", "", " ", "X", "SA"}) {
        EXPECT_EQ(est::find_label_stock(none), nullptr) << '"' << none << '"';
        EXPECT_EQ(est::layout_of_type(none), "") << '"' << none << '"';
        EXPECT_EQ(est::positions_of_type(none), 0) << '"' << none << '"';
    }
}
