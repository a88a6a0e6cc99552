// Editing the item card through the functions that edit it (register,
// update, the price form of an entry), the stored record read back by
// `xbase dump` after each: the measures the settings switch on, the tax
// fields, the single form of the Receitas mode and the division factor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "items/fichaestoq.h"
#include "manutencao_fixture.h"
#include "movements/ensaiest.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

// The fields the card asks outside the Receitas mode, with the factor shown
// and no commission, in the order it asks them.
std::vector<std::string> standard_fields(const std::vector<std::string>& measures, bool taxes,
                                         bool factor = true) {
    std::vector<std::string> f = {"barcode", "name", "unit", "group"};
    if (factor) f.push_back("factor");
    f.insert(f.end(), measures.begin(), measures.end());
    for (const char* n : {"supplier", "reference", "purchase", "purchase date", "profit", "sale",
                          "sale date", "discount", "short name"})
        f.push_back(n);
    if (taxes)
        for (const char* n : {"ncm", "situation", "icms", "reduction"}) f.push_back(n);
    for (const char* n : {"observations", "quantity", "minimum", "entries", "exits"})
        f.push_back(n);
    return f;
}

// The keys that go through `fields`: what `typed` gives for a field (with
// the key that ends it, if the typing does not fill the field), Enter for
// the others.
std::string keys_for(const std::vector<std::string>& fields,
                     const std::map<std::string, std::string>& typed) {
    std::string k;
    for (const std::string& f : fields) {
        auto it = typed.find(f);
        k += it == typed.end() ? "{ENTER}" : it->second;
    }
    return k;
}

// Code 0, then a blank name: the code-or-name lookup ends the function.
const char* kLeave = "0{ENTER}{ENTER}";

// The last screen the station waited on that showed `utf8` (empty if none).
std::string last_screen_with(const Station& s, const std::string& utf8) {
    const std::string all = s.dumps.str();
    const size_t at = all.rfind(utf8);
    if (at == std::string::npos) return "";
    size_t begin = all.rfind("=== screen", at);
    size_t end = all.find("--- colours", at);
    return all.substr(begin == std::string::npos ? 0 : begin,
                      end == std::string::npos ? std::string::npos : end - begin);
}

// Sets numeric fields of item `code` in the folder's stock table.
void set_numbers(const TestFolder& f, int code, const std::map<int, const char*>& values) {
    auto t = open_stock_exclusive(f.dir());
    ASSERT_TRUE(t->set_order(1));
    ASSERT_TRUE(go_code(*t, code));
    for (const auto& [field, v] : values) ASSERT_TRUE(t->set_decimal(field, D(v)));
    ASSERT_TRUE(t->write());
}

class CardEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(f.dir(), {TestItem(7, "CAFE TORRADO").prices("8", "25", "10").qtde("12"),
                            TestItem(8, "CHA MATE").prices("10", "0", "10").fator(4)});
    }
    Dumped stored(int code) {
        auto d = with_code(dump_stock(f), code);
        EXPECT_EQ(d.size(), 1u) << code;
        return d.empty() ? Dumped{} : d[0];
    }
    TestFolder f;
};

TEST_F(CardEdit, MeasuresInUseAreStoredWithThreeDecimals) {
    const std::vector<std::string> all = {"weight", "volume", "length", "area"};
    // 0,125 and 12345,678 fill their fields, which ends them
    Station s(f, "510{ENTER}" +
                     keys_for(standard_fields(all, false), {{"name", "BALDE{ENTER}"},
                                                            {"unit", "UN{ENTER}"},
                                                            {"factor", "1{ENTER}"},
                                                            {"weight", "1,5{ENTER}"},
                                                            {"volume", "12{ENTER}"},
                                                            {"length", "0,125"},
                                                            {"area", "12345,678"},
                                                            {"supplier", "FORN A{ENTER}"},
                                                            {"purchase", "10{ENTER}"},
                                                            {"profit", "50{ENTER}"},
                                                            {"quantity", "2{ENTER}"}}) +
                     "sn0{ENTER}");
    s.run->settings.usaepeso = s.run->settings.usaevolu = s.run->settings.usaecomp =
        s.run->settings.usaearea = "S";
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    Dumped d = stored(510);
    EXPECT_EQ(d.at("EPESO"), "1.500");
    EXPECT_EQ(d.at("EVOLU"), "12.000");
    EXPECT_EQ(d.at("ECOMP"), "0.125");
    EXPECT_EQ(d.at("EAREA"), "12345.678");
    EXPECT_EQ(d.at("EFORN"), quoted("FORN A"));
    EXPECT_EQ(d.at("EPRVE"), "15.00");
    EXPECT_EQ(d.at("EQTDE"), "2.000");
}

TEST_F(CardEdit, FieldsSwitchedOffAreNotAskedAndKeepTheirValues) {
    set_numbers(f, 7,
                {{kEpeso, "1"},
                 {kEvolu, "2,5"},
                 {kEcomp, "3,25"},
                 {kEarea, "4"},
                 {kEatri, "12"},
                 {kErtri, "5"}});
    const Dumped before = stored(7);
    // weight and area only, typed with the point as decimal separator
    Station s(f, "7{ENTER}" +
                     keys_for(standard_fields({"weight", "area"}, false),
                              {{"weight", "2.75{ENTER}"},
                               {"area", "0.5{ENTER}"},
                               {"supplier", "NOVO FORN{ENTER}"}}) +
                     "s" + kLeave);
    s.run->settings.usaepeso = s.run->settings.usaearea = "S";
    s.run->settings.separadeci = ".";
    ASSERT_TRUE(s.go(atualest)) << s.tail();
    EXPECT_TRUE(s.shown("Peso (KG) .....     2.750"));
    EXPECT_FALSE(s.shown("Volume (L)"));
    EXPECT_FALSE(s.shown("Comprimento (M)"));
    EXPECT_FALSE(s.shown("Aliq.ICMS"));
    Dumped after = stored(7);
    EXPECT_EQ(after.at("EPESO"), "2.750");
    EXPECT_EQ(after.at("EAREA"), "0.500");
    EXPECT_EQ(after.at("EFORN"), quoted("NOVO FORN"));
    // nothing else moved, the measures and tax rates not in use included
    EXPECT_EQ(after.at("EVOLU"), "2.500");
    EXPECT_EQ(after.at("ECOMP"), "3.250");
    for (const char* changed : {"EPESO", "EAREA", "EFORN"}) after[changed] = before.at(changed);
    EXPECT_EQ(after, before);
}

// Esc in the form of the measures ends that step: the weight already
// typed stays, the volume being typed keeps its stored value, and the card
// goes on with the next step.
TEST_F(CardEdit, EscInTheMeasuresFormKeepsTheFieldBeingTyped) {
    set_numbers(f, 7, {{kEpeso, "1"}, {kEvolu, "2,5"}});
    Station s(
        f, "7{ENTER}" + keys_for({"barcode", "name", "unit", "group", "factor"}, {}) +
               "3,5{ENTER}" + "9{ESC}" +
               keys_for({"short name", "observations", "quantity", "minimum", "entries", "exits"},
                        {{"quantity", "40{ENTER}"}}) +
               "s" + kLeave);
    s.run->settings.usaepeso = s.run->settings.usaevolu = "S";
    ASSERT_TRUE(s.go(atualest)) << s.tail();
    Dumped d = stored(7);
    EXPECT_EQ(d.at("EPESO"), "3.500");
    EXPECT_EQ(d.at("EVOLU"), "2.500");
    EXPECT_EQ(d.at("EQTDE"), "40.000");
    EXPECT_EQ(d.at("EPRCO"), "8.00");
}

TEST_F(CardEdit, TaxFieldsAreStored) {
    // NCM with letters refused, then typed over; the situation fills its
    // field; an ICMS rate of 101 and a reduction of 100,01 are asked again
    Station s(f, "7{ENTER}" +
                     keys_for(standard_fields({}, true), {{"ncm", "12AB{ENTER}87654321{ENTER}"},
                                                          {"situation", "060"},
                                                          {"icms", "101{ENTER}18{ENTER}"},
                                                          {"reduction", "100,0133,33"}}) +
                     "s" + kLeave);
    s.run->settings.usatributacao = "S";
    ASSERT_TRUE(s.go(atualest)) << s.tail();
    Dumped d = stored(7);
    EXPECT_EQ(d.at("ECNCM"), quoted("87654321"));
    EXPECT_EQ(d.at("ESTRI"), quoted("060"));
    EXPECT_EQ(d.at("EATRI"), "18.0");
    EXPECT_EQ(d.at("ERTRI"), "33.33");
    EXPECT_TRUE(s.shown("Aliq.ICMS (%)  18,0"));
}

// Where the card stands after a value typed into the ICMS rate or the
// reduction: still in that field (refused, without a message) or on the
// next one.
TEST_F(CardEdit, IcmsRateAndReductionLieBetween0And100) {
    struct Case {
        const char* field;
        const char* keys;
        bool accepted;
    } cases[] = {
        {"icms", "0{ENTER}", true},      {"icms", "100{ENTER}", true},
        {"icms", "100,1", false},        {"icms", "101{ENTER}", false},
        {"reduction", "0{ENTER}", true}, {"reduction", "100{ENTER}", true},
        {"reduction", "100,01", false},  {"reduction", "999,99", false},
        {"reduction", "99,99", true},
    };
    std::vector<std::string> fields = standard_fields({}, true);
    fields.resize(std::find(fields.begin(), fields.end(), "reduction") - fields.begin() + 1);
    for (const Case& c : cases) {
        std::map<std::string, std::string> typed = {{c.field, c.keys}};
        std::vector<std::string> upto = fields;
        upto.resize(std::find(upto.begin(), upto.end(), c.field) - upto.begin() + 1);
        Station s(f, "7{ENTER}" + keys_for(upto, typed));
        s.run->settings.usatributacao = "S";
        EXPECT_FALSE(s.go(atualest));
        auto& h = headless(*s.run);
        const int field_col = std::string(c.field) == "icms" ? 41 : 72;
        const bool moved = h.cursor().row != card::kRowTax || h.cursor().col < field_col ||
                           h.cursor().col > field_col + 6;
        EXPECT_EQ(moved, c.accepted) << c.field << " " << c.keys << "\n" << screen_text(*s.run);
        EXPECT_EQ(h.row(card::kMessageRow), "") << c.field << " " << c.keys;
    }
}

TEST(CardEditReceitas, SingleFormWithTheTaxFields) {
    TestFolder f(true, true);
    put_items(f.dir(), {TestItem(7, "FARINHA DE TRIGO").prices("4", "0", "0")});
    // unit, group, factor, weight, supplier, reference, purchase, its date,
    // NCM, situation, ICMS (150 refused within the form), reduction,
    // observations, quantities
    const std::string form =
        "KG{ENTER}{ENTER}5{ENTER}0,5{ENTER}MOINHO{ENTER}{ENTER}12{ENTER}{ENTER}"
        "11010010{ENTER}040150{ENTER}12{ENTER}{ENTER}{ENTER}5{ENTER}{ENTER}{ENTER}{ENTER}";
    Station s(f, "900{ENTER}{ENTER}FUBA{ENTER}" + form + "s0{ENTER}");
    s.run->settings.usatributacao = "S";
    s.run->settings.usaepeso = "S";
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    // the unit price divides the purchase price: 12,00 / 5
    EXPECT_TRUE(s.shown("Preco unitario          2,40"));
    EXPECT_FALSE(s.shown("Preco de venda"));
    EXPECT_FALSE(s.shown("Nome Resumido"));
    auto d = with_code(dump_stock(f), 900);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at("ENOME"), quoted("FUBA"));
    EXPECT_EQ(d[0].at("EUNID"), quoted("KG"));
    EXPECT_EQ(d[0].at("EFATD"), "5");
    EXPECT_EQ(d[0].at("EPESO"), "0.500");
    EXPECT_EQ(d[0].at("EFORN"), quoted("MOINHO"));
    EXPECT_EQ(d[0].at("EPRCO"), "12.00");
    EXPECT_EQ(d[0].at("ECNCM"), quoted("11010010"));
    EXPECT_EQ(d[0].at("ESTRI"), quoted("040"));
    EXPECT_EQ(d[0].at("EATRI"), "12.0");
    EXPECT_EQ(d[0].at("ERTRI"), "0.00");
    EXPECT_EQ(d[0].at("EQTDE"), "5.000");
    EXPECT_EQ(d[0].at("EPRVE"), "0.00");
    EXPECT_EQ(s.run->state.haatualizacao, "Sim");
}

TEST_F(CardEdit, DivisionFactorInUse) {
    struct Case {
        int code;
        const char* keys;
        const char* stored;
        bool refused;      // "Fator deve ser maior que 0" was shown
        const char* unit;  // the unit price on the screen of "Tudo OK", "" when none
    } cases[] = {
        {7, "0{ENTER}1{ENTER}", "1", true, ""},
        {7, "4{ENTER}", "4", false, "Preco unitario          2,50"},
        // factor 4 shown with its unit price; 1 blanks it
        {8, "1{ENTER}", "1", false, ""},
        {8, "16{ENTER}", "16", false, "Preco unitario        0,6250"},
    };
    for (const Case& c : cases) {
        SetUp();
        Station s(f, std::to_string(c.code) + "{ENTER}" +
                         keys_for(standard_fields({}, false), {{"factor", c.keys}}) + "s" + kLeave);
        ASSERT_TRUE(s.go(atualest)) << c.code << " " << c.keys << s.tail();
        EXPECT_EQ(stored(c.code).at("EFATD"), c.stored) << c.code << " " << c.keys;
        EXPECT_EQ(s.shown("Fator deve ser maior que 0"), c.refused) << c.code << " " << c.keys;
        const std::string last = last_screen_with(s, "Tudo OK");
        ASSERT_FALSE(last.empty());
        if (*c.unit) {
            EXPECT_NE(last.find(c.unit), std::string::npos) << last;
        } else {
            EXPECT_EQ(last.find("Preco unitario"), std::string::npos) << last;
        }
        // item 8 was drawn with its factor 4: 10,00 / 4
        if (c.code == 8) {
            EXPECT_TRUE(s.shown("Preco unitario          2,50"));
        }
    }
}

TEST_F(CardEdit, DivisionFactorNotInUse) {
    // a stored factor above 1 is still shown and taken, without a lower
    // limit, and no unit price is ever shown
    Station above(f, "8{ENTER}" + keys_for(standard_fields({}, false), {{"factor", "0{ENTER}"}}) +
                         "s" + kLeave);
    above.run->settings.usaefatd = "N";
    ASSERT_TRUE(above.go(atualest)) << above.tail();
    EXPECT_TRUE(above.shown("Fator p/divisao    4"));
    EXPECT_FALSE(above.shown("Fator deve ser maior que 0"));
    EXPECT_FALSE(above.shown("Preco unitario"));
    EXPECT_EQ(stored(8).at("EFATD"), "0");
    // the 0 is read back as 1: the factor is no longer shown, and the next
    // write stores 1
    Station again(
        f, "8{ENTER}" + keys_for(standard_fields({}, false, false), {{"supplier", "ERVA{ENTER}"}}) +
               "s" + kLeave);
    again.run->settings.usaefatd = "N";
    ASSERT_TRUE(again.go(atualest)) << again.tail();
    EXPECT_FALSE(again.shown("Fator p/divisao"));
    EXPECT_EQ(stored(8).at("EFATD"), "1");
    EXPECT_EQ(stored(8).at("EFORN"), quoted("ERVA"));

    // a factor of 1 is neither shown nor asked
    Station one(
        f, "7{ENTER}" +
               keys_for(standard_fields({}, false, false), {{"supplier", "SEM FATOR{ENTER}"}}) +
               "s" + kLeave);
    one.run->settings.usaefatd = "N";
    ASSERT_TRUE(one.go(atualest)) << one.tail();
    EXPECT_FALSE(one.shown("Fator p/divisao"));
    Dumped d = stored(7);
    EXPECT_EQ(d.at("EFORN"), quoted("SEM FATOR"));
    EXPECT_EQ(d.at("EFATD"), "1");
}

// The prices of an entry: a sale price typed by hand sets the profit, and
// the unit price follows the sale price when the factor is in use.
TEST_F(CardEdit, EntryPriceForm) {
    struct Case {
        const char* usaefatd;
        const char* unit;  // "" when none may be shown
    } cases[] = {{"S", "Preco unitario          4,00"}, {"N", ""}};
    for (const Case& c : cases) {
        put_items(f.dir(), {TestItem(8, "CHA MATE").prices("10", "25", "12,5").fator(4).qtde("3")});
        // purchase 12, its date, profit kept (sale 15), sale 16, its date,
        // 2 units, registered, no labels
        Station s(f, std::string("E8{ENTER}") + "12{ENTER}{ENTER}{ENTER}16{ENTER}{ENTER}" +
                         "2{ENTER}SN" + kLeave);
        s.run->settings.usaefatd = c.usaefatd;
        ASSERT_TRUE(s.go(ensaiest)) << s.tail();
        Dumped d = stored(8);
        EXPECT_EQ(d.at("EPRCO"), "12.00");
        EXPECT_EQ(d.at("EPRVE"), "16.00");
        EXPECT_EQ(d.at("EPCLU"), "33.33");
        EXPECT_EQ(d.at("EQTDE"), "5.000");
        EXPECT_EQ(d.at("EFATD"), "4");
        if (*c.unit) {
            EXPECT_TRUE(s.shown(c.unit)) << s.tail();
        } else {
            EXPECT_FALSE(s.shown("Preco unitario"));
        }
    }
}

// Esc on the name of a new item leaves it blank; the steps after it take
// their values as the card's own rules allow (observations take any text),
// and registration then ends without storing.
TEST_F(CardEdit, ABlankNameFromEscStillLetsTheCardEnd) {
    const auto before = dump_stock(f);
    Station s(f, "600{ENTER}" + keys_for(standard_fields({}, false), {{"name", "{ESC}"},
                                                                      {"factor", "1{ENTER}"},
                                                                      {"purchase", "10{ENTER}"}}));
    ASSERT_TRUE(s.go(cadasest)) << s.tail();
    EXPECT_FALSE(s.shown("Tudo OK"));
    EXPECT_EQ(dump_stock(f), before);
}

// Test folders are named by the process id; a folder left behind by an
// earlier process that had this id (killed before it could remove it) must
// not be taken for this one's.
TEST(TestFolderNames, FoldersLeftByAnEarlierProcessWithThisIdAreNotReused) {
    namespace fs = std::filesystem;
    std::vector<fs::path> left;
    for (int n = 0; n < 4; ++n) {
        fs::path p = fs::temp_directory_path() /
                     ("zz_run_" + std::to_string(::getpid()) + "_" + std::to_string(n));
        if (fs::exists(p)) continue;
        fs::create_directories(p);
        std::ofstream(p / kEstoque) << "left";
        left.push_back(p);
    }
    {
        // a kind of folder no other test makes, so its template is made now
        TestFolder f(true, false, "2026-06-30");
        for (const fs::path& p : left) EXPECT_NE(f.dir(), p);
        EXPECT_GT(fs::file_size(f.file(kEstoque)), 4u);
        auto run = make_run(f.dir(), "");
        auto t = open_stock(*run);
        ASSERT_TRUE(t);
    }
    for (const fs::path& p : left) {
        EXPECT_EQ(fs::file_size(p / kEstoque), 4u);
        fs::remove_all(p);
    }
}

}  // namespace
