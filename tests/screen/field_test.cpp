// The field editor: what each mask shows and returns after a run of keys.
#include "screen/field.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "screen/keys.h"

namespace screen {
namespace {

using Outcome = FieldEditor::Outcome;

// Applies the keys of a script; returns the outcome of the last key.
Outcome type(FieldEditor& ed, const std::string& script) {
    auto keys = parse_key_script(script);
    EXPECT_TRUE(keys.is_ok()) << script;
    // Stands for an empty script. Otherwise the outcomes of earlier keys are dropped: "-5" in an
    // unsigned field ends as Edited although its first key was refused.
    Outcome last = Outcome::Edited;
    for (const auto& k : keys.value()) last = ed.apply(k.key);
    return last;
}

// Filled depends on typing into the last position, not on the field being full: {INS}j makes
// "jHELLO" six characters long but leaves the cursor near the start, so it is Edited. {LEFT} at
// the first position stays there, which is why the x replaces the A.
TEST(TextField, OverwriteInsertDeleteAndFill) {
    struct Case {
        const char* start;
        int width;
        bool upper;
        const char* keys;
        // Padded with blanks to the field's width, since both display() and text() return the full
        // width.
        std::string shown;
        Outcome last;
    };
    const Case cases[] = {
        {"", 6, false, "abc", "abc   ", Outcome::Edited},
        {"HELLO", 6, false, "j", "jELLO ", Outcome::Edited},  // typing over from the first position
        {"HELLO", 6, false, "{INS}j", "jHELLO", Outcome::Edited},  // insert pushes the rest right
        {"HELLO", 6, false, "{END}{BS}{BS}", "HEL   ",
         Outcome::Edited},  // Backspace takes the byte before
        {"HELLO", 6, false, "{RIGHT}{DEL}", "HLLO  ", Outcome::Edited},
        {"", 3, false, "abc", "abc", Outcome::Filled},  // the last position ends the field
        {"", 4, true, "açaí", base::W("AÇAÍ"), Outcome::Filled},  // Windows-1252 letters forced up
        {"", 1, false, "n", "N", Outcome::Filled},  // one-character answers are upper case
        {"AB", 4, false, "{HOME}{LEFT}x{CTRL C}", "xB  ", Outcome::Edited},  // Ctrl-C types nothing
    };
    for (const Case& c : cases) {
        FieldEditor ed(Mask::text(c.width, c.upper));
        ed.load_text(c.start);
        EXPECT_EQ(type(ed, c.keys), c.last) << c.keys;
        EXPECT_EQ(ed.display(), c.shown) << c.keys;
        EXPECT_EQ(ed.text(), c.shown);
    }
}

TEST(TextField, UnchangedFieldReportsNoChange) {
    FieldEditor ed(Mask::text(5));
    // Loading keeps the first five characters. That cut does not count as a change, and neither do
    // cursor moves.
    ed.load_text("ABCDEFG");  // longer than the field
    type(ed, "{RIGHT}{LEFT}{END}");
    EXPECT_FALSE(ed.changed());
}

// The first accepted key replaces the loaded value, but a refused one leaves it: "x" on 12.5 still
// gives 12.50. When the whole part is full, the next digit goes to the decimals without a
// separator, so "123456" in a 4,2 mask is 1234.56. Four digits alone are Edited there because
// decimals remain to be typed, while a whole-number mask is Filled by its last digit.
TEST(NumberField, TypingKeysGivesValues) {
    struct Case {
        Mask mask;
        // The decimal separator for typing. The start and value texts are parsed with a point
        // whatever this says.
        char sep;
        const char* start;
        const char* keys;
        const char* value;
        Outcome last;
    };
    const Case cases[] = {
        {Mask::number(6, 2, true), ',', "1234.5", "12,5", "12.50",
         Outcome::Edited},  // first key types over
        {Mask::number(6, 2, true), ',', "0", "12,50", "12.50",
         Outcome::Filled},  // last decimal ends it
        {Mask::number(6, 2, true), '.', "0", "123.45", "123.45",
         Outcome::Filled},  // point as separator
        {Mask::number(6, 2, true), '.', "0", "1,234.5", "1234.50",
         Outcome::Edited},  // comma is the thousands one
        {Mask::number(6, 2, true), ',', "0", "1.234,5", "1234.50", Outcome::Edited},
        {Mask::number(6, 2), ',', "0", "123.", "123.00",
         Outcome::Refused},  // no thousands: '.' refused
        {Mask::number(4, 2), ',', "0", "1234", "1234.00", Outcome::Edited},  // on to the decimals
        {Mask::number(4, 2), ',', "0", "123456", "1234.56", Outcome::Filled},
        {Mask::number(4, 2), ',', "0", ",5", "0.50", Outcome::Edited},
        {Mask::number(4, 2), ',', "0", "1,2,", "1.20", Outcome::Refused},  // one separator only
        {Mask::number(4, 2), ',', "0", "-5", "5.00", Outcome::Edited},     // unsigned: '-' refused
        {Mask::number(4, 2, false, true), ',', "0", "-5,25", "-5.25", Outcome::Filled},
        {Mask::number(4, 2), ',', "12.5", "{BS}", "12.00",
         Outcome::Edited},  // takes back the last digit
        {Mask::number(4, 2), ',', "12.5", "{DEL}7", "7.00", Outcome::Edited},
        {Mask::number(4, 2), ',', "12.5", "x", "12.50", Outcome::Refused},
        {Mask::whole(6), ',', "77", "123456", "123456", Outcome::Filled},
        {Mask::whole(6), ',', "77", "12{BS}3", "13", Outcome::Edited},
        {Mask::number(6, 0), ',', "0", ",", "0", Outcome::Refused},  // no decimals to go to
    };
    for (const Case& c : cases) {
        FieldEditor ed(c.mask, c.sep);
        ed.load_number(*base::Decimal::parse(c.start, '.'));
        EXPECT_EQ(type(ed, c.keys), c.last) << c.keys;
        // Compares numbers, so "12.5" and "12.50" would be equal here.
        EXPECT_EQ(ed.number(), *base::Decimal::parse(c.value, '.'))
            << c.keys << " gave " << ed.number().str();
    }
}

TEST(NumberField, ShowsTheValueAndWhatIsTyped) {
    FieldEditor ed(Mask::number(6, 2, true), ',');
    ed.load_number(*base::Decimal::parse("1234.5", '.'));
    // The width is 10: six digits, one thousands point, the comma and two decimals. A loaded value
    // is right-aligned.
    EXPECT_EQ(ed.display(), "  1.234,50");
    type(ed, "98765");
    // A value being typed is left-aligned and shows no decimals until they are reached. The
    // thousands point is put in by the editor and counts for the cursor: five digits and one point
    // give 6.
    EXPECT_EQ(ed.display(), "98.765    ");
    EXPECT_EQ(ed.cursor(), 6);
    FieldEditor point(Mask::number(6, 2, true), '.');
    point.load_number(*base::Decimal::parse("1234.5", '.'));
    EXPECT_EQ(point.display(), "  1,234.50");
}

// The value has more decimals than the mask can show. As long as nothing is edited, number()
// returns what was loaded, so passing through the field does not lose digits.
TEST(NumberField, UnchangedValueKeepsItsDigits) {
    FieldEditor ed(Mask::number(4, 2), ',');
    auto v = *base::Decimal::parse("3.9999", '.');
    ed.load_number(v);
    type(ed, "{LEFT}{HOME}");
    EXPECT_FALSE(ed.changed());
    EXPECT_EQ(ed.number(), v);
}

TEST(NumberFormat, WidthsSeparatorsAndOverflow) {
    EXPECT_EQ(format_number(*base::Decimal::parse("1234567.891", '.'), Mask::number(7, 2, true)),
              "1.234.567,89");
    // A signed mask has one column more for the minus: four digits, sign, comma and one decimal
    // make 7.
    EXPECT_EQ(format_number(*base::Decimal::parse("-12.5", '.'), Mask::number(4, 1, false, true)),
              "  -12,5");
    // A value that does not fit fills the field's width with asterisks instead of showing wrong
    // digits. Here the unsigned mask has no place for the minus; below, 12345 has five digits for
    // four places.
    EXPECT_EQ(format_number(*base::Decimal::parse("-12.5", '.'), Mask::number(4, 1)), "******");
    EXPECT_EQ(format_number(*base::Decimal::parse("12345", '.'), Mask::number(4, 2)), "*******");
    EXPECT_EQ(format_number(*base::Decimal::parse("42", '.'), Mask::whole(6)), "    42");
    EXPECT_EQ(format_number(*base::Decimal::parse("0.5", '.'), Mask::number(3, 2), '.'), "  0.50");
}

// Erasing blanks a digit where it stands and does not pull the rest left. {END} is on the last
// digit, so {DEL} blanks the 4 and {BS} the 2 before it, leaving "15/07/20  ". The slashes are
// skipped, so eight keys fill the ten columns.
TEST(DateField, TypingOverSlashesAndChecks) {
    struct Case {
        const char* start;  // ISO or ""
        const char* keys;
        const char* shown;
        Outcome last;
        // Whether date() gives a value. The keys are not checked against the calendar, so
        // 31/02/2024 can be typed and shown but yields no date. A partly blank date yields none
        // either, while a wholly blank one yields the empty date.
        bool valid;
    };
    const Case cases[] = {
        {"", "15072024", "15/07/2024", Outcome::Filled, true},
        {"2024-07-15", "01", "01/07/2024", Outcome::Edited, true},
        {"2024-07-15", "{END}{DEL}{BS}", "15/07/20  ", Outcome::Edited, false},
        {"2024-07-15", "3102", "31/02/2024", Outcome::Edited, false},  // no such day
        {"2024-07-15", "{DEL}{RIGHT}{DEL}", "  /07/2024", Outcome::Edited, false},
        {"", "x", "  /  /    ", Outcome::Refused, true},  // all blank is the empty date
        {"2024-07-15", "        ", "  /  /    ", Outcome::Filled, true},
    };
    for (const Case& c : cases) {
        FieldEditor ed(Mask::date());
        // An empty start text loads a default Date, which shows as blanks between the slashes.
        ed.load_date(*c.start ? *base::Date::parse_iso(c.start) : base::Date());
        EXPECT_EQ(type(ed, c.keys), c.last) << c.keys;
        EXPECT_EQ(ed.display(), c.shown) << c.keys;
        EXPECT_EQ(ed.date().has_value(), c.valid) << c.keys;
    }
}

}  // namespace
}  // namespace screen
