// The report work copy's name folding, letter by letter.
#include "reports/tmpestoque.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"

using namespace est;

// Each of the 22 letters of the folding table to its plain letter in the
// same case, and accented letters outside the table left as they are.
TEST(TmpEstoque, NameFoldingTakesEveryLetterOfItsTableAndNoOther) {
    struct Case {
        const char* letter;  // UTF-8
        const char* folded;  // UTF-8
    };
    const Case cases[] = {
        {"Á", "A"},
        {"Â", "A"},
        {"Ã", "A"},
        {"á", "a"},
        {"â", "a"},
        {"ã", "a"},
        {"É", "E"},
        {"Ê", "E"},
        {"é", "e"},
        {"ê", "e"},
        {"Í", "I"},
        {"í", "i"},
        {"Ó", "O"},
        {"Ô", "O"},
        {"Õ", "O"},
        {"ó", "o"},
        {"ô", "o"},
        {"õ", "o"},
        {"Ú", "U"},
        {"ú", "u"},
        {"Ç", "C"},
        {"ç", "c"},
        // outside the table
        {"À", "À"},
        {"à", "à"},
        {"Ü", "Ü"},
        {"ü", "ü"},
        {"Ñ", "Ñ"},
        {"ñ", "ñ"},
        {"È", "È"},
        {"è", "è"},
        {"Ì", "Ì"},
        {"ò", "ò"},
        {"Û", "Û"},
        {"a", "a"},
        {"Z", "Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold_name(base::W(std::string("x") + c.letter + "Y")),
                  base::W(std::string("x") + c.folded + "Y"))
            << c.letter;
}
