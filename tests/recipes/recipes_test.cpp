// Recipe cost recalculation and the ingredient list, over tables built here
// (the recipes program that owns them is outside the system).
#include "recipes/recipes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/io.h"

using namespace est;
using base::Decimal;
using est::testing::make_run;
using est::testing::TestFolder;

namespace {

Decimal D(const char* s) {
    return *Decimal::parse(s);
}

struct Item {
    int code;
    std::string name;
    const char* price;
    int factor = 1;
    const char* weight = "0";
    const char* volume = "0";
    const char* length = "0";
    const char* area = "0";
    std::string unit = "UN";
    bool deleted = false;
};

void add_items(Run& r, const std::vector<Item>& items) {
    auto t = open_table(r, kEstoque, {"INDECODI", "INDECODB", "INDENOME", "INDEGRUC", "INDEGRUN"});
    ASSERT_TRUE(t);
    for (const Item& it : items) {
        LIMPAVARESTOQ(r);
        r.item.yecodi = Decimal::of(it.code);
        r.item.yenome = it.name;
        r.item.yeunid = it.unit;
        r.item.yeprco = D(it.price);
        r.item.yefatd = Decimal::of(it.factor);
        r.item.yepeso = D(it.weight);
        r.item.yevolu = D(it.volume);
        r.item.yecomp = D(it.length);
        r.item.yearea = D(it.area);
        r.item.yeforn = "Fornecedor";
        ASSERT_TRUE(estoque_binding().append(r, *t));
        if (it.deleted) {
            ASSERT_TRUE(t->set_deleted(true));
        }
    }
}

struct Slot {
    char kind;
    int code;
    const char* qty;
};
struct Recipe {
    int code;
    std::string name;
    std::vector<Slot> slots;
    const char* yield = "1";
    const char* loss = "0";
    const char* factor = "0";
    const char* sale = "0";
    const char* unit_cost = "0";
    bool deleted = false;
};

void add_recipes(Run& r, const std::vector<Recipe>& recipes) {
    auto t = open_table(r, kReceitas, {"INDRCODI"});
    ASSERT_TRUE(t);
    for (const Recipe& rc : recipes) {
        receitas_binding().blank(r);
        r.recipe.yrcodi = Decimal::of(rc.code);
        r.recipe.yrnome = rc.name;
        r.recipe.yrclas = base::pad_right("PAES", 10);  // carried as stored
        r.recipe.yrunid = "UNIDADE";
        r.recipe.yrrend = D(rc.yield);
        r.recipe.yrpper = D(rc.loss);
        r.recipe.yrfmul = D(rc.factor);
        r.recipe.yrprve = D(rc.sale);
        r.recipe.yrcuni = D(rc.unit_cost);
        r.recipe.yrfoto = base::pad_right("FOTO01.JPG", 30);
        for (size_t i = 0; i < rc.slots.size(); ++i) {
            r.recipe.yror[i] = std::string(1, rc.slots[i].kind);
            r.recipe.yrco[i] = Decimal::of(rc.slots[i].code);
            r.recipe.yrqt[i] = D(rc.slots[i].qty);
            r.recipe.yrno[i] = "antigo";
            r.recipe.yrun[i] = "xx";
            r.recipe.yrvr[i] = D("9,99");
        }
        ASSERT_TRUE(receitas_binding().append(r, *t));
        if (rc.deleted) {
            ASSERT_TRUE(t->set_deleted(true));
        }
    }
}

struct RecipeRow {
    std::vector<std::string> unit, name;
    std::vector<Decimal> cost;
    Decimal cust, cuni, fmul, prve;
    base::DateTime data;
    std::string foto;
};

RecipeRow recipe(Run& r, int code) {
    auto t = open_table(r, kReceitas, {"INDRCODI"});
    auto found = seek_number(*t, Decimal::of(code));
    EXPECT_TRUE(found && *found) << code;
    RecipeRow row;
    for (int i = 1; i <= 20; ++i) {
        std::string nn = (i < 10 ? "0" : "") + std::to_string(i);
        row.unit.push_back(t->get_text("RUN" + nn));
        row.name.push_back(std::string(base::rtrim(t->get_text("RNO" + nn))));
        row.cost.push_back(t->get_decimal("RVR" + nn));
    }
    row.cust = t->get_decimal("RCUST");
    row.cuni = t->get_decimal("RCUNI");
    row.fmul = t->get_decimal("RFMUL");
    row.prve = t->get_decimal("RPRVE");
    row.data = t->get_datetime("RDATA");
    row.foto = std::string(base::rtrim(t->get_text("RFOTO")));
    return row;
}

int history_rows(Run& r) {
    auto t = open_table(r, kHistprec);
    return static_cast<int>(*t->record_count());
}

}  // namespace

TEST(Recalrecest, SlotCostsByMeasureAndFactorYieldAndPriorities) {
    TestFolder f(false, true);
    auto r = make_run(f.dir(), "");
    add_items(*r, {{1, "FARINHA", "10,00", 1, "2"},
                   {2, "OVOS", "12,00", 12},
                   {3, "OVOS SEM FATOR", "12,00", 0},
                   {4, "FITA", "20,00", 1, "0", "0", "5"},
                   {5, "PAPEL", "10,00", 1, "1", "0", "0", "4"},
                   {6, "LEITE", "6,00", 1, "0", "1"},
                   {7, "APAGADO", "99,00", 1, "1", "0", "0", "0", "UN", true}});
    add_recipes(*r, {{10,
                      "MASSA",
                      {{'E', 1, "0,5"},
                       {'E', 2, "3"},
                       {'E', 3, "3"},
                       {'E', 4, "2"},
                       {'E', 5, "1"},
                       {'X', 0, "1"},
                       {'E', 7, "1"},
                       {'E', 99, "1"}},
                      "10",
                      "10",
                      "3"},
                     {20, "PAO", {{'E', 6, "2"}}, "2", "0", "0", "10,00"},
                     {30, "BOLO", {{'E', 6, "1"}}, "0", "0", "2"}});
    r->state.qualpriorcalculo = "F";
    RECALRECEST(*r);
    RecipeRow m = recipe(*r, 10);
    // 0,5 x 10,00 / 2 kg; 3 x 12,00 / 12; factor 0: 3 x 12,00; 2 x 20,00 / 5 m; area wins over
    // weight
    EXPECT_EQ(m.unit[0], "KG");
    EXPECT_EQ(m.cost[0], D("2,50"));
    EXPECT_EQ(m.unit[1], "un");
    EXPECT_EQ(m.cost[1], D("3,00"));
    EXPECT_EQ(m.cost[2], D("36,00"));
    EXPECT_EQ(m.unit[3], "M ");
    EXPECT_EQ(m.cost[3], D("8,00"));
    EXPECT_EQ(m.unit[4], "M2");
    EXPECT_EQ(m.cost[4], D("2,50"));
    EXPECT_EQ(m.name[0], "FARINHA");
    // a free slot, a deleted item and a missing item keep what they had; only
    // the free slot's stored cost counts
    EXPECT_EQ(m.cost[5], D("9,99"));
    EXPECT_EQ(m.name[6], "antigo");
    EXPECT_EQ(m.unit[6], "xx");
    EXPECT_EQ(m.cost[7], D("9,99"));
    EXPECT_EQ(m.cust, D("2,50") + D("3,00") + D("36,00") + D("8,00") + D("2,50") + D("9,99"));
    // yield 10, loss 10 %: net 9
    EXPECT_EQ(m.cuni, *Decimal::divide(m.cust, Decimal::of(9), 2));
    EXPECT_EQ(m.prve, (m.cuni * Decimal::of(3)).rounded(2));
    EXPECT_EQ(m.foto, "FOTO01.JPG");  // carried unchanged
    // priority F with factor 0: no sale price
    EXPECT_EQ(recipe(*r, 20).prve, D("0"));
    // a net yield of zero stores a unit cost of 0 and no price
    EXPECT_EQ(recipe(*r, 30).cuni, D("0"));

    r->state.qualpriorcalculo = "V";
    RECALRECEST(*r);
    RecipeRow p = recipe(*r, 20);  // cost 12,00 over yield 2: unit 6,00
    EXPECT_EQ(p.cuni, D("6,00"));
    EXPECT_EQ(p.fmul, D("0"));  // its sale price is 0 since the F run: factor 0
}

TEST(Recalrecest, PrioritiesAndHistoryRows) {
    TestFolder f(false, true);
    auto r = make_run(f.dir(), "");
    add_items(*r, {{1, "FARINHA", "20,00"}, {2, "ACUCAR", "10,00"}});
    add_recipes(*r, {{1, "A", {{'E', 1, "1"}}, "9", "0", "3", "0", "2,22"},
                     {2, "B", {{'E', 2, "1"}}, "4", "0", "0", "10,00"}});
    r->state.qualpriorcalculo = "F";
    RECALRECEST(*r);
    EXPECT_EQ(recipe(*r, 1).prve, D("6,66"));  // 20,00 / 9 = 2,22 x 3
    EXPECT_EQ(recipe(*r, 2).prve, D("0"));     // factor 0
    EXPECT_EQ(history_rows(*r), 1);            // only B's unit cost changed (0 -> 2,50)
    {
        // the recipes program sets B's sale price; value first keeps it
        auto t = open_table(*r, kReceitas, {"INDRCODI"});
        ASSERT_TRUE(*seek_number(*t, Decimal::of(2)));
        ASSERT_TRUE(t->set_decimal("RPRVE", D("10,00")));
        ASSERT_TRUE(t->write());
    }
    r->state.qualpriorcalculo = "V";
    base::DateTime before = recipe(*r, 1).data;
    r->clock->sleep_ms(60'000);
    RECALRECEST(*r);
    EXPECT_EQ(recipe(*r, 2).fmul, D("4,00"));  // 10,00 / 2,50
    EXPECT_EQ(history_rows(*r), 1);            // no unit cost changed: no row, but a new stamp
    EXPECT_GT(recipe(*r, 1).data, before);
}

TEST(Recalrecest, ARecipeUsingAHigherCodeConvergesOverThePasses) {
    TestFolder f(false, true);
    auto r = make_run(f.dir(), "");
    add_items(*r, {{1, "FARINHA", "30,00"}});
    // 1 uses 2, 2 uses 3, 3 uses the item: each pass carries the change one level
    add_recipes(*r, {{1, "TORTA", {{'R', 2, "1"}}},
                     {2, "MASSA", {{'R', 3, "1"}}},
                     {3, "BASE", {{'E', 1, "1"}}}});
    r->state.qualpriorcalculo = "F";
    RECALRECEST(*r);
    EXPECT_EQ(recipe(*r, 3).cuni, D("30,00"));
    EXPECT_EQ(recipe(*r, 2).cuni, D("30,00"));
    EXPECT_EQ(recipe(*r, 1).cuni, D("30,00"));
    EXPECT_EQ(recipe(*r, 1).unit[0], "UN");  // first two characters of the recipe's unit
    EXPECT_EQ(history_rows(*r), 3);          // one row per recipe, each in the pass it changed
}

// A recipe used as a component is the first live recipe of its code in
// record order, as a seek by code finds it, with the values of the pass.
TEST(Recalrecest, AComponentIsTheFirstLiveRecipeOfItsCode) {
    TestFolder f(false, true);
    auto r = make_run(f.dir(), "");
    add_items(*r, {{1, "FARINHA", "10,00"}, {2, "ACUCAR", "20,00"}, {3, "SAL", "30,00"}});
    Recipe gone{5, "APAGADA", {{'E', 1, "1"}}};
    gone.unit_cost = "99,00";
    gone.deleted = true;
    add_recipes(*r, {{9, "USA", {{'R', 5, "1"}}},
                     gone,
                     {5, "VIVA", {{'E', 2, "1"}}},
                     {5, "SEGUNDA", {{'E', 3, "1"}}}});
    r->state.qualpriorcalculo = "F";
    RECALRECEST(*r);
    RecipeRow uses = recipe(*r, 9);
    EXPECT_EQ(uses.name[0], "VIVA");
    EXPECT_EQ(uses.cost[0], D("20,00"));
    EXPECT_EQ(uses.cuni, D("20,00"));
}

// The countdown over the recalculation: through the run's Env the nth
// counted I/O call fails, n = 1, 2, ... until one runs through. The failure
// goes to the error handler (none is installed: the run ends), so every
// recipe keeps its old cost or gets its right one, never a cost that misses
// an ingredient a failed read left out.
TEST(Recalrecest, AFailedCallLeavesEveryRecipeWithItsOldCostOrItsRightOne) {
    namespace fs = std::filesystem;
    TestFolder f(false, true);
    {
        auto r = make_run(f.dir(), "");
        add_items(*r, {{1, "FARINHA", "10,00"}, {2, "OVOS", "12,00", 12}, {3, "SAL", "2,00"}});
        add_recipes(*r, {{1, "PAO", {{'E', 1, "2"}, {'E', 3, "1"}}},
                         {2, "BOLO", {{'E', 2, "6"}, {'E', 1, "1"}}}});
    }
    const fs::path saved = f.dir() / "saved";
    fs::create_directory(saved);
    for (const char* name : {kReceitas, kHistprec, "INDRCODI.ZIX"})
        fs::copy_file(f.dir() / name, saved / name);
    // 2 x 10,00 + 2,00; 6 x 12,00 / 12 + 10,00
    const Decimal right[] = {D("22,00"), D("16,00")};
    bool through = false;
    for (int64_t n = 1; n < 3000 && !through; ++n) {
        const std::string trial = "trial " + std::to_string(n);
        for (const char* name : {kReceitas, kHistprec, "INDRCODI.ZIX"})
            fs::copy_file(saved / name, f.dir() / name, fs::copy_options::overwrite_existing);
        auto r = make_run(f.dir(), "");
        r->state.qualpriorcalculo = "F";
        r->erros = nullptr;  // every failure ends the run
        xbase::FaultEnv env(*r->env);
        r->env = &env;
        env.fail_at(n);
        bool ended = false;
        try {
            RECALRECEST(*r);
        } catch (const ProgramEnd&) {
            ended = true;
        }
        const bool fired = env.fired();
        env.disarm();
        EXPECT_TRUE(fired || !ended) << trial;
        through = !fired;
        for (int code : {1, 2}) {
            const Decimal cust = recipe(*r, code).cust;
            if (through) {
                EXPECT_EQ(cust, right[code - 1]) << trial << ", recipe " << code;
            } else {
                EXPECT_TRUE(cust == D("0") || cust == right[code - 1])
                    << trial << ", recipe " << code << ": " << cust.str();
            }
        }
    }
    EXPECT_TRUE(through);
}

// Every letter of the accent folding table, capital and small (small ones
// become capitals first), and accented letters that are not in the table.
TEST(Recriainsumos, FoldsEveryLetterOfTheTableAndNoOther) {
    struct Case {
        const char* letter;  // UTF-8
        const char* folded;  // UTF-8
    };
    const Case cases[] = {
        {"Á", "A"},
        {"Â", "A"},
        {"Ã", "A"},
        {"É", "E"},
        {"Ê", "E"},
        {"Í", "I"},
        {"Ó", "O"},
        {"Ô", "O"},
        {"Õ", "O"},
        {"Ú", "U"},
        {"Ç", "C"},
        {"á", "A"},
        {"â", "A"},
        {"ã", "A"},
        {"é", "E"},
        {"ê", "E"},
        {"í", "I"},
        {"ó", "O"},
        {"ô", "O"},
        {"õ", "O"},
        {"ú", "U"},
        {"ç", "C"},
        // not in the table: capitals keep their accents
        {"À", "À"},
        {"à", "À"},
        {"È", "È"},
        {"Ì", "Ì"},
        {"Ò", "Ò"},
        {"Ù", "Ù"},
        {"Ü", "Ü"},
        {"ü", "Ü"},
        {"Ñ", "Ñ"},
        {"ñ", "Ñ"},
        {"Ë", "Ë"},
        {"Î", "Î"},
        {"Û", "Û"},
        {"z", "Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold_ingredient_name(base::W(std::string("x") + c.letter + "y")),
                  base::W(std::string("X") + c.folded + "Y"))
            << c.letter;
}

TEST(Recriainsumos, FoldsNamesKeepsNameOrderAndPicksTheMeasure) {
    EXPECT_EQ(fold_ingredient_name(base::W("AÇÚCAR CRISTAL")), "ACUCAR CRISTAL");
    EXPECT_EQ(fold_ingredient_name(base::W("Pão de forma")), "PAO DE FORMA");
    EXPECT_EQ(fold_ingredient_name(base::W("Crème brûlée à la carte")),
              base::W("CRÈME BRÛLEE À LA CARTE"));
    TestFolder f(false, true);
    auto r = make_run(f.dir(), "");
    add_items(*r, {{1, base::W("MACA"), "1,00", 1, "0,5", "1"},
                   {2, base::W("Maçã"), "2,00"},
                   {3, "CAIXA", "3,00", 20, "0", "0", "0", "0", "CAIXA 20 PCT"},
                   {4, "APAGADO", "4,00", 1, "0", "0", "0", "0", "UN", true}});
    RECRIAINSUMOS(*r);
    auto t = open_table(*r, kItensest);
    ASSERT_TRUE(t);
    std::vector<std::string> rows;
    for (auto s = t->go_top(); !t->eof(); s = t->skip(1))
        rows.push_back(std::string(base::rtrim(t->get_text("WENOME"))) + "|" +
                       t->get_text("WUNMEDIDA") + "|" + t->get_decimal("WQTMEDIDA").str() + "|" +
                       std::to_string(t->get_int("WECODI")));
    // "Maçã" and "MACA" fold alike and keep the stock table's name order
    // ("MACA" sorts before "Maçã" as stored); the deleted item is left out
    EXPECT_EQ(rows,
              (std::vector<std::string>{"CAIXA|CA|1.000|3", "MACA|L |1.000|1", "MACA|UN|1.000|2"}));
}

// The ingredient list held by the recipes program until the retries run out
// (the tenth file-in-use goes on without a word): the user is told that the
// recipes program will see the old list, and the list is as it was.
TEST(Recriainsumos, AListThatCannotBeRewrittenIsReportedOnScreen) {
    TestFolder f(false, true);
    auto r = make_run(f.dir(), "");
    add_items(*r, {{1, "FARINHA", "30,00"}});
    RECRIAINSUMOS(*r);  // the list the recipes program has: one row
    add_items(*r, {{2, "ACUCAR", "5,00"}});
    xbase::TableOptions exclusive;
    exclusive.mode = xbase::OpenMode::Exclusive;
    auto holder = xbase::Table::open(xbase::default_env(), f.file(kItensest), exclusive);
    ASSERT_TRUE(holder);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "{ENTER}";
    std::ostringstream screens;
    auto held = make_run(f.dir(), nine + "{ENTER}", {}, &screens);
    held->retry_ms = 0;
    RECRIAINSUMOS(*held);
    EXPECT_NE(screens.str().find("nao foi atualizada"), std::string::npos) << screens.str();
    EXPECT_NE(screens.str().find("lista anterior"), std::string::npos);
    auto count = (*holder)->record_count();
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1u);
}
