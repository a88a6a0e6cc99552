// Bindings: the field list a family expands to, and records carried between
// a table and the Run's variables, on our own layout and on a table another
// program laid out differently.
#include "run/binding.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "scratch_dir.h"

using namespace est;
using base::Decimal;

namespace {

using bind::Form;

// A small table touching every kind of row: text, trimmed text, raw bytes,
// a decimal, a whole number, a date, a date and time, a field without a
// variable and a family of two slots.
const bind::Binding& sample() {
    // The static is built on the first call and shared by the tests, so its rows must stay
    // constant. Its 11 rows expand to 13 fields, because AOR and ACO stand next to each other with
    // a count of 2 and are repeated together. Tests pick fields by position in that expanded list:
    // AQTDE is 3, ADEC is 4, AOR01 is 8, ACO01 is 9. A row inserted here shifts those numbers and
    // the cases that use them.
    static const bind::Binding k(
        "AMOSTRA.DBF",
        {
            {"ANOME", 'C', 6, 0, bind::item<&Run::Item::yenome>},
            {"AFIG", 'C', 8, 0, bind::settings<&Run::Settings::etiqfigura>, Form::Trimmed},
            {"ACLAS", 'C', 4, 0, bind::recipe<&Run::Recipe::yrclas>, Form::Raw},
            {"AQTDE", 'N', 7, 3, bind::item<&Run::Item::yeqtde>},
            {"ADEC", 'N', 1, 0, bind::settings<&Run::Settings::qtcasasdec>},
            {"ADTCO", 'D', 8, 0, bind::item<&Run::Item::yedtco>},
            {"ADATA", 'T', 8, 0, bind::recipe<&Run::Recipe::yrdata>},
            {"ALIVRE", 'C', 3},
            {"AOR", 'C', 1, 0, bind::recipe<&Run::Recipe::yror>, {}, 2},
            {"ACO", 'N', 4, 1, bind::recipe<&Run::Recipe::yrco>, {}, 2},
            {"AFIM", 'C', 2, 0, bind::recipe<&Run::Recipe::yrunid>},
        });
    return k;
}

// Dereferences the parse result at once, so the text must be a valid number. With no separator
// given, the comma is the decimal mark: "12,5" is twelve and a half.
Decimal D(const char* s) {
    return *Decimal::parse(s);
}

// Starts from blank() so that bound variables hold known values before the assignments. The values
// fit their fields: "AÇÚCAR" is six bytes in Windows-1252 and fills ANOME exactly, while its UTF-8
// form would take eight.
void fill(Run& r) {
    sample().blank(r);
    r.item.yenome = base::W("AÇÚCAR");
    r.settings.etiqfigura = "LOGO";
    r.recipe.yrclas = "p\x01z ";  // raw: any bytes of the field's width
    r.item.yeqtde = D("12,5");
    r.settings.qtcasasdec = 3;
    r.item.yedtco = *base::Date::ymd(2026, 12, 22);
    r.recipe.yrdata = base::DateTime{*base::Date::ymd(2026, 12, 22), 9, 30};
    // Variable slots count from 0 and field names from 01, so yror[0] goes to AOR01 and yrco[1] to
    // ACO02.
    r.recipe.yror[0] = "E";
    r.recipe.yrco[0] = D("12,3");
    r.recipe.yror[1] = "R";
    r.recipe.yrco[1] = D("-7");
    r.recipe.yrunid = "KG";
}

// Gives each table a directory of its own, so one test can hold several tables named AMOSTRA.DBF.
// Declare the Folder before its table: locals are destroyed in reverse order, so the table goes
// first.
struct Folder {
    zz_test::ScratchDir dir{"binding-test-"};
    std::unique_ptr<xbase::Table> create(const xbase::Fields& fields) {
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        auto t = xbase::Table::create(xbase::default_env(), dir.file("AMOSTRA.DBF"), fields, o);
        EXPECT_TRUE(t) << t.status().to_string();
        // The EXPECT above records a failure but does not stop the test, so a failed creation
        // comes back as null and callers assert on the pointer before using it.
        return t ? std::move(t).value() : nullptr;
    }
};

}  // namespace

TEST(Binding, AFamilyRepeatsSlotBySlotBetweenTheSingleFields) {
    std::string got;
    // Offsets start at 1 because byte 0 of a DBF record is the deletion mark. ANOME is at 1, AFIG
    // at 1 + 6 = 7, ACLAS at 7 + 8 = 15.
    uint32_t offset = 1;
    for (const xbase::Field& f : sample().fields()) {
        got += f.name + " ";
        EXPECT_EQ(f.offset, offset) << f.name;
        offset += f.length;
    }
    EXPECT_EQ(got, "ANOME AFIG ACLAS AQTDE ADEC ADTCO ADATA ALIVRE AOR01 ACO01 AOR02 ACO02 AFIM ");
    // Position 9 is ACO01: a slot takes the width and decimals of its family's row.
    EXPECT_EQ(sample().fields()[9].length, 4u);
    EXPECT_EQ(sample().fields()[9].decimals, 1);
}

TEST(Binding, BlankGivesEachVariableItsEmptyValue) {
    est::Run r("/nonexistent", nullptr);
    // Filled first, so that the blanks below come from blank() and not from a fresh Run.
    fill(r);
    sample().blank(r);
    // Plain and raw text go blank at the full width of the field, six and four spaces, while
    // trimmed text becomes empty. A decimal becomes zero with the field's own decimals, hence
    // "0.000" for AQTDE and "0.0" for ACO.
    EXPECT_EQ(r.item.yenome, "      ");
    EXPECT_EQ(r.settings.etiqfigura, "");
    EXPECT_EQ(r.recipe.yrclas, "    ");
    EXPECT_EQ(r.item.yeqtde.str(), "0.000");
    EXPECT_EQ(r.settings.qtcasasdec, 0);
    EXPECT_TRUE(r.item.yedtco.empty());
    EXPECT_TRUE(r.recipe.yrdata.empty());
    EXPECT_EQ(r.recipe.yror[1], " ");
    EXPECT_EQ(r.recipe.yrco[1].str(), "0.0");
    EXPECT_EQ(r.recipe.yror[2], "") << "a slot past the family's count is not the binding's";
}

TEST(Binding, ARecordWrittenFromTheVariablesReadsBackAsTheyWere) {
    Folder f;
    auto t = f.create(sample().fields());
    ASSERT_TRUE(t);
    est::Run a("/nonexistent", nullptr);
    fill(a);
    ASSERT_TRUE(sample().append(a, *t));
    // Record numbers start at 1, and the raw() checks read the record the table is positioned on.
    ASSERT_TRUE(t->go_to(1));
    // The stored bytes, as the format lays them out.
    EXPECT_EQ(t->raw("ANOME"), base::W("AÇÚCAR"));
    EXPECT_EQ(t->raw("AFIG"), "LOGO    ");
    EXPECT_EQ(t->raw("ACLAS"), "p\x01z ");
    // Numbers are stored right-aligned with a point and the field's full decimals: 12,5 in a width
    // of 7 with 3 decimals takes six characters and one leading space.
    EXPECT_EQ(t->raw("AQTDE"), " 12.500");
    EXPECT_EQ(t->raw("ADEC"), "3");
    EXPECT_EQ(t->raw("ADTCO"), "20261222");
    EXPECT_EQ(t->raw("ALIVRE"), "   ");
    EXPECT_EQ(t->raw("ACO01"), "12.3");
    EXPECT_EQ(t->raw("ACO02"), "-7.0");
    EXPECT_EQ(t->raw("AOR02"), "R");

    // A second Run, never filled, so that a value found in it can only have come from the record.
    // own() serves as the layout because the table was created from the binding's own fields; a
    // foreign table needs locate().
    est::Run b("/nonexistent", nullptr);
    sample().read(b, *t, sample().own());
    EXPECT_EQ(b.item.yenome, base::W("AÇÚCAR"));
    EXPECT_EQ(b.settings.etiqfigura, "LOGO");
    EXPECT_EQ(b.recipe.yrclas, "p\x01z ");
    EXPECT_EQ(b.item.yeqtde, D("12,5"));
    EXPECT_EQ(b.settings.qtcasasdec, 3);
    EXPECT_EQ(b.item.yedtco, a.item.yedtco);
    EXPECT_EQ(b.recipe.yrdata, a.recipe.yrdata);
    EXPECT_EQ(b.recipe.yror[0], "E");
    EXPECT_EQ(b.recipe.yror[1], "R");
    EXPECT_EQ(b.recipe.yrco[0], D("12,3"));
    EXPECT_EQ(b.recipe.yrco[1], D("-7"));
    EXPECT_EQ(b.recipe.yrunid, "KG");

    // A row of a few fields: the others stay blank, a number too.
    ASSERT_TRUE(sample().append(a, *t, {0, 9}));
    // The list {0, 9} names positions in the expanded field list, ANOME and ACO01. The Run still
    // holds 12,5 for AQTDE, yet that field is stored as seven spaces and not as a zero.
    ASSERT_TRUE(t->go_to(2));
    EXPECT_EQ(t->raw("ANOME"), base::W("AÇÚCAR"));
    EXPECT_EQ(t->raw("ACO01"), "12.3");
    EXPECT_EQ(t->raw("AQTDE"), "       ");
    EXPECT_EQ(t->raw("AOR01"), " ");
}

// A table is ours only when it has the binding's fields exactly: same
// order, types, widths and decimals.
TEST(Binding, IsLayoutOfTellsOurTableFromOneThatOnlySharesItsName) {
    Folder ours;
    auto t = ours.create(sample().fields());
    ASSERT_TRUE(t);
    EXPECT_TRUE(sample().is_layout_of(*t));
    xbase::Fields wider = sample().fields();
    // One digit more in one field is enough to make the layout foreign, although names, order and
    // types still agree.
    wider[3] = xbase::field("AQTDE", 'N', 8, 3);
    xbase::Fields fewer(sample().fields().begin(), sample().fields().end() - 1);
    for (const xbase::Fields& other : {wider, fewer}) {
        Folder f;
        auto u = f.create(other);
        ASSERT_TRUE(u);
        EXPECT_FALSE(sample().is_layout_of(*u));
    }
}

TEST(Binding, ATableOfAnotherLayoutIsReadAndWrittenByName) {
    // Another program's table: fields in another order, one of its own
    // (OUTRO), one text and the raw one missing.
    Folder f;
    auto t = f.create({xbase::field("AFIM", 'C', 2), xbase::field("OUTRO", 'C', 5),
                       xbase::field("AQTDE", 'N', 9, 3), xbase::field("ACO02", 'N', 4, 1),
                       xbase::field("AOR01", 'C', 1), xbase::field("AFIG", 'C', 8),
                       xbase::field("ADEC", 'N', 1), xbase::field("ADTCO", 'D', 8),
                       xbase::field("ADATA", 'T', 8), xbase::field("ALIVRE", 'C', 3),
                       xbase::field("AOR02", 'C', 1), xbase::field("ACO01", 'N', 4, 1)});
    ASSERT_TRUE(t);
    // new_record() comes first to give the setters a record to fill, and write() then stores it.
    // Fields not set here, such as AFIG, are left as new_record() made them.
    t->new_record();
    ASSERT_TRUE(t->set_text("OUTRO", "MEU"));
    ASSERT_TRUE(t->set_decimal("AQTDE", D("4")));
    ASSERT_TRUE(t->set_text("AOR01", "E"));
    ASSERT_TRUE(t->write());
    // Pairs the binding's fields with the table's by name. The same layout serves the read and the
    // write below, and it belongs to this table's field order.
    const bind::Layout l = sample().locate(*t);
    EXPECT_FALSE(sample().is_layout_of(*t)) << "the same names in another order";

    est::Run r("/nonexistent", nullptr);
    // Without old values in the Run, the checks could not tell a missing field that clears its
    // variable from one that leaves it alone.
    fill(r);
    sample().read(r, *t, l);
    EXPECT_EQ(r.item.yeqtde, D("4"));
    EXPECT_EQ(r.recipe.yror[0], "E");
    EXPECT_EQ(r.item.yenome, "      ") << "a missing field reads as blanks";
    // Differs from blank(), which gives this variable four spaces: an empty string tells an absent
    // raw field from one stored as blanks.
    EXPECT_EQ(r.recipe.yrclas, "") << "a missing raw field carries nothing";

    // The read above emptied yenome and yrclas, so the values are restored before writing.
    fill(r);
    EXPECT_FALSE(sample().write(r, *t, l)) << "ANOME is missing and is not raw";

    // Only the raw field missing: the rest goes where the names say, in the
    // table's widths, and the table's own field keeps its value.
    Folder g;
    auto u = g.create({xbase::field("OUTRO", 'C', 5), xbase::field("ANOME", 'C', 6),
                       xbase::field("AQTDE", 'N', 9, 3)});
    ASSERT_TRUE(u);
    u->new_record();
    ASSERT_TRUE(u->set_text("OUTRO", "MEU"));
    // A smaller binding over the same variables, in another order than the table. AQTDE is 7 wide
    // here and 9 in the table, so 12,5 is stored with three leading spaces instead of one.
    const bind::Binding fits("AMOSTRA.DBF",
                             {{"ACLAS", 'C', 4, 0, bind::recipe<&Run::Recipe::yrclas>, Form::Raw},
                              {"AQTDE", 'N', 7, 3, bind::item<&Run::Item::yeqtde>},
                              {"ANOME", 'C', 6, 0, bind::item<&Run::Item::yenome>}});
    ASSERT_TRUE(fits.write(r, *u, fits.locate(*u)));
    // The binding's write() fills the current record, and the table's own write() stores it.
    ASSERT_TRUE(u->write());
    ASSERT_TRUE(u->go_to(1));
    EXPECT_EQ(u->raw("OUTRO"), "MEU  ");
    EXPECT_EQ(u->raw("AQTDE"), "   12.500");
    EXPECT_EQ(u->raw("ANOME"), base::W("AÇÚCAR"));
}

// Compares the value as stored, not as held. With three decimals 12,5004 becomes 12.500 and counts
// as unchanged, while 12,5005 becomes 12.501 and does not. Text is cut or padded to six bytes
// first, so "AÇÚCAR MASCAVO" still equals "AÇÚCAR".
TEST(Binding, UnchangedComparesAsTheFieldWouldStoreTheValue) {
    est::Run r("/nonexistent", nullptr);
    fill(r);
    bind::Snapshot was;
    sample().snapshot(r, was);
    struct Case {
        const char* what;
        void (*change)(est::Run&);
        // Position in the expanded field list, which must be the field that the change touches.
        int field;
        bool unchanged;
    } cases[] = {
        {"trailing blanks", [](est::Run& x) { x.item.yenome = base::W("AÇÚCAR   "); }, 0, true},
        {"past the width", [](est::Run& x) { x.item.yenome = base::W("AÇÚCAR MASCAVO"); }, 0, true},
        {"another text", [](est::Run& x) { x.item.yenome = "SAL"; }, 0, false},
        {"more decimals that round alike", [](est::Run& x) { x.item.yeqtde = D("12,5004"); }, 3,
         true},
        {"more decimals that round apart", [](est::Run& x) { x.item.yeqtde = D("12,5005"); }, 3,
         false},
        {"another date", [](est::Run& x) { x.item.yedtco = *base::Date::ymd(2026, 12, 23); }, 5,
         false},
        {"the same date", [](est::Run&) {}, 5, true},
        // Kinds a snapshot does not keep are always written.
        {"a whole number", [](est::Run&) {}, 4, false},
        {"a family slot", [](est::Run&) {}, 8, false},
    };
    for (const Case& c : cases) {
        // Each case changes a newly filled Run, so no change carries over to the next. The
        // snapshot was taken from another Run with the same values.
        est::Run x("/nonexistent", nullptr);
        fill(x);
        c.change(x);
        EXPECT_EQ(sample().unchanged(x, c.field, was), c.unchanged) << c.what;
    }
}
