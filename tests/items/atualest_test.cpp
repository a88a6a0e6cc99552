// Update item: journeys on a test folder, the stock table checked through
// `xbase dump` after each; another workstation's change made while this
// one has the item on screen is kept.
#include <gtest/gtest.h>

#include "manutencao_fixture.h"

using namespace est;
using namespace est::testing;

namespace {

// Through the card of an existing item under the Station settings up to the
// quantity (bar code ... observations kept), then quantity, minimum,
// entries and exits of the month as given ("" keeps one).
std::string update_keys(const std::string& qty, const std::string& ent0) {
    std::string k;
    for (int i = 0; i < 15; ++i) k += "{ENTER}";
    return k + qty + "{ENTER}{ENTER}" + ent0 + "{ENTER}{ENTER}";
}
// Code 0, then a blank name: the lookup ends the function.
const char* kLeave = "0{ENTER}{ENTER}";

class Update : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                            TestItem(8, "CAFE ANTIGO").excluido()});
    }
    TestFolder f;
};

TEST_F(Update, QuantityAndMonthEntriesChangeAlone) {
    const auto before = with_code(dump_stock(f), 7).at(0);
    Station s(f, "7{ENTER}" + update_keys("30", "5") + "s" + kLeave);
    ASSERT_TRUE(s.go(atualest)) << s.tail();
    EXPECT_TRUE(s.shown("* ATUALIZACAO DE ESTOQUE *"));
    EXPECT_TRUE(s.shown("Tudo OK (S/N)"));
    auto after = with_code(dump_stock(f), 7).at(0);
    EXPECT_EQ(after.at("EQTDE"), "30.000");
    EXPECT_EQ(after.at("EENT0"), "5.000");
    // nothing else moved: the quantity does not touch the month, nor the other way
    after["EQTDE"] = before.at("EQTDE");
    after["EENT0"] = before.at("EENT0");
    EXPECT_EQ(after, before);
    EXPECT_EQ(s.run->state.haatualizacao, "Sim");
    EXPECT_EQ(s.run->tela().entry_decimal(), ',');
}

TEST_F(Update, AnswerNLeavesTheRecordAsItWas) {
    const auto before = dump_stock(f);
    Station s(f, "7{ENTER}" + update_keys("30", "5") + "xn" + kLeave);
    ASSERT_TRUE(s.go(atualest)) << s.tail();
    EXPECT_TRUE(s.shown("Digite S ou N"));
    EXPECT_EQ(dump_stock(f), before);
    EXPECT_EQ(s.run->state.haatualizacao, "Nao");
}

TEST_F(Update, ADeletedItemIsNotFound) {
    Station s(f, "8{ENTER}{ENTER}" + std::string(kLeave));
    ASSERT_TRUE(s.go(atualest)) << s.tail();
    EXPECT_TRUE(s.shown("Codigo nao encontrado"));
    EXPECT_FALSE(s.shown("Tudo OK"));
}

// Station A has item 7 on screen and changes its quantity; meanwhile station
// B changes the month's entries of the same item and stores. A's write keeps
// B's entries.
TEST_F(Update, AnotherWorkstationsChangeMeanwhileIsKept) {
    Station a(f, "7{ENTER}" + update_keys("30", "") + "{F12}s" + kLeave);
    Station b(f, "7{ENTER}" + update_keys("", "9") + "s" + kLeave);
    bool b_done = false;
    a.on_f12([&] { b_done = b.go(atualest); });
    ASSERT_TRUE(a.go(atualest)) << a.tail();
    ASSERT_TRUE(b_done) << b.tail();
    auto seven = with_code(dump_stock(f), 7).at(0);
    EXPECT_EQ(seven.at("EQTDE"), "30.000");  // A's
    EXPECT_EQ(seven.at("EENT0"), "9.000");   // B's
}

}  // namespace
