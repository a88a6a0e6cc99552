/*
 * Checks how a key expression over a table's fields turns into fixed-length index keys. The tests
 * compile expression text against a field layout, build raw records from field texts, and compare
 * the key bytes, lengths and types that come out. The same compiled expressions also make search
 * keys from outside values, which have to match the keys made from records byte for byte. Further
 * cases pin the wording and column of compile errors and the rules for functions a caller
 * registers.
 */
#include "xbase/expr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "index_testutil.h"

using namespace xbase;
using base::Decimal;
using base::W;
using xbase::testing::layout;
using xbase::testing::record;
using xbase::testing::stock_fields;

namespace {

// The accent folding the reports register: 22 letters to their plain letter.
std::string fold(std::string_view s) {
    // The two strings are paired by position, so they must keep the same order and count. The
    // lookup works on single chars, so it relies on W giving one byte per accented letter; raw
    // UTF-8 would take two and shift each later pair.
    static const std::string from = W("ÁÂÃáâãÉÊéêÍíÓÔÕóôõÚúÇç");
    static const std::string to = "AAAaaaEEeeIiOOOoooUuCc";
    std::string r(s);
    // Letters are replaced in place, so the result is as long as the input and a folded
    // 40-character field still fills 40.
    for (char& c : r)
        if (auto p = from.find(c); p != std::string::npos) c = to[p];
    return r;
}

FunctionRegistry folding() {
    FunctionRegistry r;
    EXPECT_TRUE(r.add("FOLDNAME", fold));
    return r;
}

// Reports a failed compile with its text and reason, then returns a default KeyExpr so the calling
// test can carry on to its own checks. Tests that expect an error call KeyExpr::compile directly
// instead.
KeyExpr compile(std::string_view text, const Fields& f = stock_fields(),
                const FunctionRegistry& fns = {}) {
    auto k = KeyExpr::compile(text, f, fns);
    EXPECT_TRUE(k) << text << ": " << k.status().to_string();
    return k ? std::move(k).value() : KeyExpr();
}

}  // namespace

TEST(KeyExpr, TheSystemsKeysCompileToTheirLengthsAndValues) {
    Fields f = stock_fields();
    FunctionRegistry fns = folding();
    std::string rec = record(f, {{"ecodi", "123"},
                                 {"ecodb", "7891234567895"},
                                 {"enome", W("Pão de forma")},
                                 {"egrup", "PAES"},
                                 {"eforn", "MOINHO"},
                                 {"edtco", "20240305"}});
    // Fields enter a key at full declared width, trailing blanks included. For
    // egrup+STR(ecodi,10), "PAES" fills 5 characters and 123 is right-aligned in 10, which gives
    // "PAES", eight blanks and "123", 15 in all.
    struct Case {
        const char* expr;
        KeyExpr::Type type;
        uint32_t length;
        std::string key;
    } cases[] = {
        {"ecodb", KeyExpr::Type::Text, 13, "7891234567895"},
        {"ENOME", KeyExpr::Type::Text, 40, base::pad_right(W("Pão de forma"), 40)},
        {"eforn", KeyExpr::Type::Text, 18, base::pad_right("MOINHO", 18)},
        {"egrup+STR(ecodi,10)", KeyExpr::Type::Text, 15, "PAES        123"},
        {" egrup + enome ", KeyExpr::Type::Text, 45,
         "PAES " + base::pad_right(W("Pão de forma"), 40)},
        {"foldname(enome)", KeyExpr::Type::Text, 40, base::pad_right("Pao de forma", 40)},
        {"egrup+FoldName(enome)", KeyExpr::Type::Text, 45,
         "PAES " + base::pad_right("Pao de forma", 40)},
        {"FOLDNAME(UPPER(enome))", KeyExpr::Type::Text, 40, base::pad_right("PAO DE FORMA", 40)},
        {"DTOS(edtco)+(egrup)", KeyExpr::Type::Text, 13, "20240305PAES "},
        {"edtco", KeyExpr::Type::Date, 8, "20240305"},
        {"STR(ecodi)", KeyExpr::Type::Text, 10, "       123"},
    };
    for (const auto& c : cases) {
        KeyExpr k = compile(c.expr, f, fns);
        EXPECT_EQ(k.type(), c.type) << c.expr;
        EXPECT_EQ(k.length(), c.length) << c.expr;
        EXPECT_EQ(k.key_of(rec), c.key) << c.expr;
        // The expression text comes back as written, with its case and outer blanks, even though
        // names match in either case.
        EXPECT_EQ(k.text(), c.expr);
    }
    // A plain number field gives an 8-byte key that is not readable text, so it is checked against
    // seek_key and describe rather than a literal.
    KeyExpr code = compile("ecodi", f);
    EXPECT_EQ(code.type(), KeyExpr::Type::Number);
    EXPECT_EQ(code.length(), 8u);
    EXPECT_EQ(code.key_of(rec), code.seek_key(Decimal::of(123)).value());
    EXPECT_EQ(code.describe(code.key_of(rec)), "123");
}

TEST(KeyExpr, StrIsRightAlignedAndRoundsHalfAwayFromZero) {
    Fields f = layout({{"q", 'N', 10, 3}, {"c", 'N', 6}, {"i", 'I', 4}});
    // Blank and unreadable fields both print as 0. Rounding may add a digit: 999999.999 to one
    // decimal becomes 1000000.0, nine characters after two blanks. When clamping to width 7, the
    // minus sign takes one place, so the lowest value has six nines and the highest seven.
    struct Case {
        const char* expr;
        const char* field_text;  // of q
        const char* key;
    } cases[] = {
        {"STR(q,12,3)", "12.345", "      12.345"},
        {"STR(q,11,2)", "1.005", "       1.01"},
        {"STR(q,11,2)", "-1.005", "      -1.01"},
        {"STR(q,10)", "2.500", "         3"},
        {"STR(q,10)", "-2.500", "        -3"},
        {"STR(q,10)", "", "         0"},
        {"STR(q,12,4)", "-0.5", "     -0.5000"},
        {"STR(q,11,1)", "999999.999", "  1000000.0"},
        {"STR(q,10)", "abc", "         0"},
        // a field written wider than declared clamps, keeping the order
        {"STR(q,7)", "12345678.9", "9999999"},
        {"STR(q,7)", "-12345678", "-999999"},
    };
    for (const auto& c : cases) {
        std::string rec = record(f, {{"q", c.field_text}});
        EXPECT_EQ(compile(c.expr, f).key_of(rec), c.key) << c.expr << " of " << c.field_text;
    }
    // The binary field is filled by hand: one leading byte, 10 for q and 6 for c put i at offset
    // 17, where the raw four bytes of the integer go.
    std::string rec(1 + 10 + 6 + 4, ' ');
    int32_t minus = -42;
    std::memcpy(rec.data() + 17, &minus, 4);
    EXPECT_EQ(compile("STR(i,11)", f).key_of(rec), "        -42");
}

TEST(KeyExpr, CompileErrorsNameTheColumn) {
    FunctionRegistry fns = folding();
    // Columns count from 1 in the whole expression: in egrup+STR(ecodx,10) the bad name starts at
    // 11. A width too small for the field points at the function, a wrong argument type at the
    // argument, and a missing part at one past the end. The last case adds thirteen 40-byte names,
    // 520 bytes against the limit of 512.
    struct Case {
        const char* expr;
        const char* detail;
    } cases[] = {
        {"ecodx", "column 1: no field named ECODX"},
        {"egrup+STR(ecodx,10)", "column 11: no field named ECODX"},
        {"egrup+ecodi", "column 7: '+' joins texts and this is a number (use STR)"},
        {"edtco+egrup", "column 1: '+' joins texts and this is a date (use DTOS)"},
        {"STR(ecodi,5)", "column 1: STR width 5 cannot hold every value of ECODI (needs 6)"},
        {"STR(eprco,8,1)", "column 1: STR width 8 cannot hold every value of EPRCO (needs 9)"},
        {"STR(ecodi,3,2)", "column 1: STR width 3 leaves no room for 2 decimals"},
        {"STR(ecodi,0)", "column 11: must be between 1 and 64"},
        {"STR(enome)", "column 5: STR needs a number, not a text"},
        {"UPPER(ecodi)", "column 7: UPPER needs a text, not a number"},
        {"DTOS(enome)", "column 6: DTOS needs a date, not a text"},
        {"FOLDNAME(ecodi)", "column 10: FOLDNAME needs a text, not a number"},
        {"LOWER(enome)", "column 1: no function named LOWER"},
        {"(egrup", "column 7: ')' expected"},
        {"egrup enome", "column 7: unexpected 'e'"},
        {"egrup+", "column 7: a field or function expected"},
        {"", "column 1: a field or function expected"},
        {"enome+enome+enome+enome+enome+enome+enome+enome+enome+enome+enome+enome+enome",
         "the key is 520 bytes long; at most 512 are allowed"},
    };
    for (const auto& c : cases) {
        auto k = KeyExpr::compile(c.expr, stock_fields(), fns);
        // Stops the test here on an unexpected success, since the lines below read the error
        // status.
        ASSERT_FALSE(k) << c.expr;
        EXPECT_EQ(k.status().code(), base::Code::InvalidArgument);
        EXPECT_NE(k.status().detail().find(c.detail), std::string::npos)
            << c.expr << " -> " << k.status().detail();
    }
    Fields memo = layout({{"obs", 'M', 10}, {"big", 'N', 20, 2}});
    EXPECT_FALSE(KeyExpr::compile("obs", memo));
    EXPECT_FALSE(KeyExpr::compile("big", memo));  // 20 digits do not fit a number key
    // As text the same field is accepted, because its 20 characters never have to become a number
    // key.
    EXPECT_TRUE(KeyExpr::compile("STR(big,20,2)", memo));
}

TEST(KeyExpr, NumberKeysSortNumericallyWithNegativesAndDecimals) {
    Fields f = layout({{"v", 'N', 10, 3}});
    KeyExpr k = compile("v", f);
    // Listed in rising numeric order, with blank next to "0". The checks below pick keys by
    // position, so a value added in the middle shifts their indexes.
    std::vector<std::string> texts = {"-99999.999", "-12.5", "-12.499", "-0.001", "",         "0",
                                      "0.001",      "2",     "10",      "10.5",   "99999.999"};
    std::vector<std::string> keys;
    for (const auto& t : texts) keys.push_back(k.key_of(record(f, {{"v", t}})));
    // Plain byte comparison of the keys must give numeric order. Equal neighbours pass, which
    // blank and 0 need.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys[4], keys[5]);  // blank is zero
    std::string junk = k.key_of(record(f, {{"v", "1*2"}}));
    EXPECT_LT(junk, keys.front());  // unreadable sorts first
    EXPECT_FALSE(k.number_of_key(junk));
    EXPECT_EQ(k.seek_key(*Decimal::parse("-12.5", '.')).value(), keys[1]);
    EXPECT_EQ(k.seek_key(std::string_view("10.5")).value(), keys[9]);
    EXPECT_EQ(k.seek_key(*Decimal::parse("10.4996", '.')).value(), keys[9]);  // rounded to 3 places
    EXPECT_EQ(k.number_of_key(keys[2])->str(), "-12.499");
    // A seek value that cannot become this key is refused: text that is no number, a date, or a
    // product too large.
    EXPECT_FALSE(k.seek_key(std::string_view("ten")));
    EXPECT_FALSE(k.seek_key(base::Date::ymd(2024, 1, 1).value()));
    EXPECT_FALSE(k.seek_key(Decimal::units(1, 0) * Decimal::units(1'000'000'000'000'000'000, 0)));
}

TEST(KeyExpr, DateAndTextSeekKeys) {
    Fields f = stock_fields();
    KeyExpr d = compile("edtco", f);
    // A missing, all-zero or unreadable date becomes eight blanks. A blank sorts below the digits,
    // so such records come before all dated ones.
    EXPECT_EQ(d.key_of(record(f, {})), "        ");
    EXPECT_EQ(d.key_of(record(f, {{"edtco", "00000000"}})), "        ");
    EXPECT_EQ(d.key_of(record(f, {{"edtco", "2024x305"}})), "        ");
    EXPECT_LT(d.key_of(record(f, {})), d.key_of(record(f, {{"edtco", "19500101"}})));
    // With slashes the day comes first, so 05/03/2024 is 5 March.
    for (const char* t : {"20240305", "2024-03-05", "05/03/2024"})
        EXPECT_EQ(d.seek_key(std::string_view(t)).value(), "20240305") << t;
    EXPECT_EQ(d.seek_key(*base::Date::ymd(2024, 3, 5)).value(), "20240305");
    EXPECT_FALSE(d.seek_key(std::string_view("31/02/2024")));

    KeyExpr n = compile("egrup+enome", f);
    EXPECT_EQ(n.seek_key(std::string_view("PAES Pa")).value(), "PAES Pa");  // a prefix, unpadded
    // Text longer than the key is cut to its 45 characters, 5 for egrup and 40 for enome.
    EXPECT_EQ(n.seek_key(std::string(60, 'x')).value().size(), 45u);
    EXPECT_FALSE(n.seek_key(Decimal::of(1)));
    // a record cut short reads as blanks
    EXPECT_EQ(n.key_of(std::string(" ")), std::string(45, ' '));
}

TEST(KeyExpr, RegisteredFunctionsKeepTheirLength) {
    FunctionRegistry fns;
    // The declared length 5 fixes the space in the key: the function returns "ABC", two blanks
    // fill it up, and the egrup that follows still starts at offset 5.
    EXPECT_TRUE(fns.add(
        "SHORT", [](std::string_view s) { return std::string(s.substr(0, 3)); }, 5));
    // With no length given, the result keeps the argument's length, so "ABCDEtail" is cut back to
    // "ABCDE".
    EXPECT_TRUE(fns.add("LONG", [](std::string_view s) { return std::string(s) + "tail"; }));
    // Refused names: one already registered in another case, a built-in function, and one that
    // starts with a digit.
    EXPECT_FALSE(fns.add("short", [](std::string_view s) { return std::string(s); }));
    EXPECT_FALSE(fns.add("STR", [](std::string_view s) { return std::string(s); }));
    EXPECT_FALSE(fns.add("9X", [](std::string_view s) { return std::string(s); }));
    Fields f = stock_fields();
    std::string rec = record(f, {{"egrup", "ABCDE"}});
    KeyExpr a = compile("SHORT(egrup)+egrup", f, fns);
    EXPECT_EQ(a.length(), 10u);
    EXPECT_EQ(a.key_of(rec), "ABC  ABCDE");
    KeyExpr b = compile("long(egrup)", f, fns);
    EXPECT_EQ(b.key_of(rec), "ABCDE");
}
