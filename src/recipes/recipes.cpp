#include "recipes/recipes.h"

#include <cstdio>
#include <unordered_map>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "xbase/index_file.h"

namespace est {

using base::Decimal;

namespace {

// A stock item's measure: the last of weight, volume, length and area above
// zero, or plain units.
struct Measure {
    std::string unit;  // "KG", "L ", "M ", "M2" or "" for plain units
    Decimal quantity;
};
Measure measure_of(const Decimal& peso, const Decimal& volu, const Decimal& comp,
                   const Decimal& area) {
    Measure m;
    if (peso.sign() > 0) m = {"KG", peso};
    if (volu.sign() > 0) m = {"L ", volu};
    if (comp.sign() > 0) m = {"M ", comp};
    if (area.sign() > 0) m = {"M2", area};
    return m;
}
Measure measure_of(const Run& r) {
    return measure_of(r.item.yepeso, r.item.yevolu, r.item.yecomp, r.item.yearea);
}

struct Before {
    Decimal cuni, fmul, prve;
    base::DateTime data;
};

base::Status append_history(Run& r, xbase::Table& h, const Before& b) {
    h.new_record();
    base::Status s;
    auto set = [&](const char* f, const Decimal& v) {
        if (s) s = h.set_decimal(f, v);
    };
    set("HCODI", r.recipe.yrcodi);
    if (s) s = h.set_text("HNOME", r.recipe.yrnome);
    if (s)
        s = h.set_raw("HCLAS",
                      base::pad_right(r.recipe.yrclas, h.fields()[h.field_index("HCLAS")].length));
    if (s) s = h.set_text("HUNID", r.recipe.yrunid);
    set("HCUNIOLD", b.cuni);
    set("HFMULOLD", b.fmul);
    set("HPRVEOLD", b.prve);
    if (s) s = h.set_datetime("HDATAOLD", b.data);
    set("HCUNINEW", r.recipe.yrcuni);
    set("HFMULNEW", r.recipe.yrfmul);
    set("HPRVENEW", r.recipe.yrprve);
    if (s) s = h.set_datetime("HDATANEW", r.recipe.yrdata);
    if (s) s = h.set_text("HORIGEMAT", "EST");
    if (s) s = h.write();
    return s;
}

// What a recipe slot takes from a stock item.
struct ItemCost {
    bool found = false;  // a live item has the code
    std::string nome;
    Measure measure;
    Decimal prco, fatd;
};

// Codes by their integer part: equal values share it whatever their scale.
struct CodeHash {
    size_t operator()(const Decimal& code) const { return std::hash<int64_t>{}(code.whole()); }
};

// The live stock items by code, as a seek by code finds them: the first live
// item of a code in record order. The three passes over the recipes meet
// every ingredient three times and most recipes share ingredients, so the
// items are read once, before the first pass, in one pass over the table in
// record order (read ahead in large blocks) instead of a seek per code.
using ItemCosts = std::unordered_map<Decimal, ItemCost, CodeHash>;

// False when the handler said continue: no recipe is recalculated then.
bool read_item_costs(Run& r, ItemCosts& costs) {
    auto estoque = open_table(r, kEstoque);  // deleted items hidden
    if (!estoque) return false;
    if (!r.attempt("GO TOP ESTOQUE", [&] { return estoque->go_top(); })) return false;
    const xbase::Table& t = *estoque;
    while (!estoque->eof()) {
        auto [it, fresh] = costs.try_emplace(t.get_decimal(kEcodi));
        if (fresh) {
            // What LEREGESTOQ reads of these fields (a factor of 0 or less is 1).
            Decimal fatd = t.get_decimal(kEfatd);
            if (fatd.sign() <= 0) fatd = Decimal::of(1);
            it->second = {true, t.get_text(kEnome),
                          measure_of(t.get_decimal(kEpeso), t.get_decimal(kEvolu),
                                     t.get_decimal(kEcomp), t.get_decimal(kEarea)),
                          t.get_decimal(kEprco), fatd};
        }
        if (!r.attempt("SKIP ESTOQUE", [&] { return estoque->skip(1); })) return false;
    }
    return true;
}

const ItemCost& item_cost(const ItemCosts& costs, const Decimal& code) {
    static const ItemCost kNone;  // immutable: the cost of a code no live item has
    auto it = costs.find(code);
    return it == costs.end() ? kNone : it->second;
}

// What a slot takes from a recipe used as a component: the first live recipe
// of the code in record order, as a seek by code finds it, read once before
// the first pass and brought up to date by every write of the recalculation,
// so that a recipe sees its components as the file has them at that moment
// (this pass's values for those already recalculated in it) without a seek.
struct Component {
    uint32_t recno = 0;
    std::string nome, unid;
    Decimal cuni;
};
using Components = std::unordered_map<Decimal, Component, CodeHash>;

struct ComponentFields {
    int rcodi, rnome, runid, rcuni;
    explicit ComponentFields(const xbase::Table& t)
        : rcodi(t.field_index("RCODI")),
          rnome(t.field_index("RNOME")),
          runid(t.field_index("RUNID")),
          rcuni(t.field_index("RCUNI")) {}
    void take(const xbase::Table& t, Component& c) const {
        c = {t.recno(), t.get_text(rnome), t.get_text(runid), t.get_decimal(rcuni)};
    }
};

// False when the handler said continue: no recipe is recalculated then.
bool read_components(Run& r, Components& components) {
    auto receitas = open_table(r, kReceitas);  // deleted recipes hidden
    if (!receitas) return false;
    const ComponentFields f(*receitas);
    if (!r.attempt("GO TOP RECEITAS", [&] { return receitas->go_top(); })) return false;
    while (!receitas->eof()) {
        auto [it, fresh] = components.try_emplace(receitas->get_decimal(f.rcodi));
        if (fresh) f.take(*receitas, it->second);
        if (!r.attempt("SKIP RECEITAS", [&] { return receitas->skip(1); })) return false;
    }
    return true;
}

// One recipe: its slots from the stock items and the other recipes, then
// cost, unit cost and price.
void recalculate(Run& r, const ItemCosts& costs, const Components& components) {
    Decimal cost = Decimal::units(0, 2);
    for (int i = 0; i < 20; ++i) {
        if (r.recipe.yror[i] == "E") {
            const ItemCost& item = item_cost(costs, r.recipe.yrco[i]);
            if (!item.found) continue;  // no live item: the slot stays and adds nothing
            r.recipe.yrno[i] = item.nome;
            const Measure& m = item.measure;
            Decimal value = r.recipe.yrqt[i] * item.prco;
            if (!m.unit.empty()) {
                r.recipe.yrun[i] = m.unit;
                r.recipe.yrvr[i] = *Decimal::divide(value, m.quantity, 2);
            } else {
                r.recipe.yrun[i] = "un";
                r.recipe.yrvr[i] = item.fatd >= Decimal::of(1)
                                       ? *Decimal::divide(value, item.fatd, 2)
                                       : value.rounded(2);
            }
        } else if (r.recipe.yror[i] == "R") {
            auto found = components.find(r.recipe.yrco[i]);
            if (found == components.end()) continue;
            const Component& other = found->second;
            r.recipe.yrno[i] = other.nome;
            r.recipe.yrun[i] = base::pad_right(other.unid, 2).substr(0, 2);
            r.recipe.yrvr[i] = (r.recipe.yrqt[i] * other.cuni).rounded(2);
        }
        // any other kind: the stored cost stays
        cost += r.recipe.yrvr[i].rounded(2);
    }
    r.recipe.yrcust = cost;
    Decimal net =
        (r.recipe.yrrend - *Decimal::divide(r.recipe.yrrend * r.recipe.yrpper, Decimal::of(100), 6))
            .rounded(3);
    // A net yield of zero (no yield, or a loss of 100 %) has no unit cost: it
    // is stored as 0, so the price rules below leave no price from it.
    r.recipe.yrcuni =
        net.sign() > 0 ? *Decimal::divide(r.recipe.yrcust, net, 2) : Decimal::units(0, 2);
    Decimal zero;
    if (r.state.qualpriorcalculo == "F") {
        r.recipe.yrprve = (r.recipe.yrcuni > zero && r.recipe.yrfmul > zero)
                              ? (r.recipe.yrcuni * r.recipe.yrfmul).rounded(2)
                              : Decimal::units(0, 2);
    } else if (r.state.qualpriorcalculo == "V") {
        r.recipe.yrfmul = (r.recipe.yrcuni > zero && r.recipe.yrprve > zero)
                              ? *Decimal::divide(r.recipe.yrprve, r.recipe.yrcuni, 2)
                              : Decimal::units(0, 2);
    }
}

}  // namespace

// The recipes program owns these tables: the rows are the widths a new
// folder gets, and the recipe procedures find the fields by name (the
// recipes program may have widened or added some). Fields the recipes
// program owns and this system only carries keep their stored bytes.
const bind::Binding& receitas_binding() {
    constexpr bind::Form kRaw = bind::Form::Raw;
    static const bind::Binding k(  // immutable after first use
        kReceitas, {
                       {"RSTAT", 'C', 1, 0, bind::recipe<&Run::Recipe::yrstat>, kRaw},
                       {"RCODI", 'N', 6, 0, bind::recipe<&Run::Recipe::yrcodi>},
                       {"RNOME", 'C', 40, 0, bind::recipe<&Run::Recipe::yrnome>},
                       {"RCLAS", 'C', 10, 0, bind::recipe<&Run::Recipe::yrclas>, kRaw},
                       {"RCALO", 'N', 8, 2, bind::recipe<&Run::Recipe::yrcalo>, kRaw},
                       {"RVALI", 'N', 4, 0, bind::recipe<&Run::Recipe::yrvali>, kRaw},
                       {"RARMA", 'C', 20, 0, bind::recipe<&Run::Recipe::yrarma>, kRaw},
                       // The ingredient slots ROR01 RCO01 ... RVR01, ROR02 ...
                       {"ROR", 'C', 1, 0, bind::recipe<&Run::Recipe::yror>, {}, 20},
                       {"RCO", 'N', 6, 0, bind::recipe<&Run::Recipe::yrco>, {}, 20},
                       {"RNO", 'C', 40, 0, bind::recipe<&Run::Recipe::yrno>, {}, 20},
                       {"RQT", 'N', 10, 3, bind::recipe<&Run::Recipe::yrqt>, {}, 20},
                       {"RUN", 'C', 2, 0, bind::recipe<&Run::Recipe::yrun>, {}, 20},
                       {"RVR", 'N', 10, 2, bind::recipe<&Run::Recipe::yrvr>, {}, 20},
                       {"RCUST", 'N', 12, 2, bind::recipe<&Run::Recipe::yrcust>},
                       {"RUNID", 'C', 10, 0, bind::recipe<&Run::Recipe::yrunid>},
                       {"RREND", 'N', 10, 3, bind::recipe<&Run::Recipe::yrrend>},
                       {"RPPER", 'N', 6, 2, bind::recipe<&Run::Recipe::yrpper>},
                       {"RCUNI", 'N', 12, 2, bind::recipe<&Run::Recipe::yrcuni>},
                       {"RFMUL", 'N', 8, 2, bind::recipe<&Run::Recipe::yrfmul>},
                       {"RPRVE", 'N', 12, 2, bind::recipe<&Run::Recipe::yrprve>},
                       {"RDATA", 'T', 8, 0, bind::recipe<&Run::Recipe::yrdata>},
                       {"RFOTO", 'C', 30, 0, bind::recipe<&Run::Recipe::yrfoto>, kRaw},
                   });
    return k;
}

// The price history: rows appended by the recalculation, field by field.
const bind::Binding& histprec_binding() {
    static const bind::Binding k(kHistprec, {
                                                {"HCODI", 'N', 6},
                                                {"HNOME", 'C', 40},
                                                {"HCLAS", 'C', 10},
                                                {"HUNID", 'C', 10},
                                                {"HCUNIOLD", 'N', 12, 2},
                                                {"HFMULOLD", 'N', 8, 2},
                                                {"HPRVEOLD", 'N', 12, 2},
                                                {"HDATAOLD", 'T', 8},
                                                {"HCUNINEW", 'N', 12, 2},
                                                {"HFMULNEW", 'N', 8, 2},
                                                {"HPRVENEW", 'N', 12, 2},
                                                {"HDATANEW", 'T', 8},
                                                {"HORIGEMAT", 'C', 3},
                                            });
    return k;
}

// The recipes program's settings: which of factor and price is kept.
const bind::Binding& confirec_binding() {
    static const bind::Binding k(
        kConfirec, {{"WPRICALC", 'C', 1, 0, bind::state<&Run::State::qualpriorcalculo>}});
    return k;
}

// TEMPITEN and ITENSEST: one row an ingredient, filled by RECRIAINSUMOS.
const bind::Binding& ingredient_binding() {
    static const bind::Binding k(kItensest, {
                                                {"WECODI", 'N', 6},
                                                {"WENOME", 'C', 40},
                                                {"WQTMEDIDA", 'N', 9, 3},
                                                {"WUNMEDIDA", 'C', 2},
                                                {"WEPRCO", 'N', 9, 2},
                                                {"WEFORN", 'C', 18},
                                            });
    return k;
}

const xbase::Fields& receitas_fields() {
    return receitas_binding().fields();
}
const xbase::Fields& histprec_fields() {
    return histprec_binding().fields();
}
const xbase::Fields& confirec_fields() {
    return confirec_binding().fields();
}
const xbase::Fields& ingredient_fields() {
    return ingredient_binding().fields();
}

namespace {

base::Status write_recipe(Run& r, xbase::Table& t, const bind::Layout& l) {
    r.recipe.yrdata = r.clock->now();
    r.recipe.yrdata.millis = 0;
    base::Status s = receitas_binding().write(r, t, l);
    if (s) s = t.write();
    return s;
}

}  // namespace

void LEREGRECEITA(Run& r, const xbase::Table& t) {
    receitas_binding().read(r, t, receitas_binding().locate(t));
}

base::Status GRREGRECEITA(Run& r, xbase::Table& t) {
    return write_recipe(r, t, receitas_binding().locate(t));
}

void RECALRECEST(Run& r) {
    ItemCosts costs;
    Components components;
    if (!read_item_costs(r, costs) || !read_components(r, components)) return;
    for (int pass = 0; pass < 3; ++pass) {
        auto receitas = open_table(r, kReceitas, {"INDRCODI"});
        if (!receitas) return;
        auto hist = open_table(r, kHistprec);
        if (!hist) return;
        // The fields found once per table (a recipe has 136).
        const bind::Layout layout = receitas_binding().locate(*receitas);
        const ComponentFields fields(*receitas);
        if (!r.attempt("GO TOP RECEITAS", [&] { return receitas->go_top(); })) return;
        while (!receitas->eof()) {
            receitas_binding().read(r, *receitas, layout);
            Before b{r.recipe.yrcuni, r.recipe.yrfmul, r.recipe.yrprve, r.recipe.yrdata};
            recalculate(r, costs, components);
            if (r.attempt("REPLACE RECEITAS", [&] { return write_recipe(r, *receitas, layout); })) {
                // what the record holds now, for the recipes that use it
                auto it = components.find(receitas->get_decimal(fields.rcodi));
                if (it != components.end() && it->second.recno == receitas->recno())
                    fields.take(*receitas, it->second);
                if (r.recipe.yrcuni != b.cuni)
                    r.attempt("APPEND HISTPREC", [&] { return append_history(r, *hist, b); });
            }
            if (!r.attempt("SKIP RECEITAS", [&] { return receitas->skip(1); })) break;
        }
    }
}

std::string fold_ingredient_name(std::string_view name) {
    std::string s = base::upper_1252(name);
    for (char& c : s) {
        switch (static_cast<unsigned char>(c)) {
            case 0xC1:
            case 0xC2:
            case 0xC3:
            case 0xE1:
            case 0xE2:
            case 0xE3:
                c = 'A';
                break;
            case 0xC9:
            case 0xCA:
            case 0xE9:
            case 0xEA:
                c = 'E';
                break;
            case 0xCD:
            case 0xED:
                c = 'I';
                break;
            case 0xD3:
            case 0xD4:
            case 0xD5:
            case 0xF3:
            case 0xF4:
            case 0xF5:
                c = 'O';
                break;
            case 0xDA:
            case 0xFA:
                c = 'U';
                break;
            case 0xC7:
            case 0xE7:
                c = 'C';
                break;
            default:
                break;
        }
    }
    return s;
}

namespace {
// Opens a fixed work table for exclusive use and empties it (all rows
// removed, the file cut to its header). nullptr when the handler said
// continue.
std::unique_ptr<xbase::Table> emptied(Run& r, const char* name) {
    auto t = open_table(r, name, {}, OpenSpec{xbase::OpenMode::Exclusive, false});
    if (!t) return nullptr;
    if (!r.attempt(std::string("ZAP ") + name, [&] { return t->zap(); })) return nullptr;
    return t;
}

// The list could not be emptied (held by the recipes program until the
// retries ran out, the tenth of them without a word): the user is told, since
// the recipes program goes on reading the list as it was.
void say_not_rewritten(Run& r) {
    r.tela().message_box("Aviso",
                         "A lista de itens (ITENSEST) nao foi atualizada: o programa de "
                         "Receitas vera a lista anterior.");
}
}  // namespace

// TEMPITEN is this export's own from its emptying to the end: it stays open
// for exclusive use while it is filled and read (with INDWENOM attached), so
// two workstations leaving at once never fill it together; the second waits
// on the file-in-use path. ITENSEST is emptied under exclusive use and then
// filled under shared use (the recipes program may read it meanwhile), the
// lock converted without letting the table go, so no other export can empty
// or fill it in between.
void RECRIAINSUMOS(Run& r, bool with_deleted) {
    auto tmp = emptied(r, kTempiten);
    if (!tmp) return say_not_rewritten(r);
    {
        auto expr = xbase::KeyExpr::compile("WENOME", tmp->fields(), r.functions);
        if (!expr) return void(r.report(expr.status(), "INDEX ON WENOME TO INDWENOM"));
        if (!r.attempt("INDEX ON WENOME TO INDWENOM", [&] {
                return xbase::IndexFile::create(*r.env, index_path(r, "INDWENOM"), *expr);
            }))
            return;
        std::unique_ptr<xbase::IndexFile> ix;
        if (!r.attempt("SET INDEX TO INDWENOM", [&]() -> base::Status {
                auto o = xbase::IndexFile::open(*r.env, index_path(r, "INDWENOM"), tmp->fields(),
                                                r.functions);
                if (!o) return o.status();
                ix = std::move(o).value();
                return base::Status::ok();
            }))
            return;
        tmp->attach_index(std::move(ix));
        if (!r.attempt("SET ORDER TO 1", [&] { return tmp->set_order(1); })) return;
    }
    auto estoque =
        open_table(r, kEstoque, {"INDENOME"}, OpenSpec{xbase::OpenMode::Shared, !with_deleted});
    if (!estoque) return;
    if (!r.attempt("GO TOP ESTOQUE", [&] { return estoque->go_top(); })) return;
    while (!estoque->eof()) {
        LEREGESTOQ(r, *estoque);
        Measure m = measure_of(r);
        std::string unit = m.unit.empty() ? base::pad_right(r.item.yeunid, 2).substr(0, 2) : m.unit;
        Decimal qty = m.unit.empty() ? Decimal::of(1) : m.quantity;
        r.attempt("APPEND TEMPITEN", [&]() -> base::Status {
            tmp->new_record();
            base::Status s = tmp->set_decimal("WECODI", r.item.yecodi);
            if (s) s = tmp->set_text("WENOME", fold_ingredient_name(r.item.yenome));
            if (s) s = tmp->set_decimal("WQTMEDIDA", qty);
            if (s) s = tmp->set_text("WUNMEDIDA", unit);
            if (s) s = tmp->set_decimal("WEPRCO", r.item.yeprco);
            if (s) s = tmp->set_text("WEFORN", r.item.yeforn);
            if (s) s = tmp->write();
            return s;
        });
        if (!r.attempt("SKIP ESTOQUE", [&] { return estoque->skip(1); })) break;
    }
    estoque.reset();
    auto out = emptied(r, kItensest);
    if (!out) return say_not_rewritten(r);
    if (!r.attempt(std::string("USE ") + kItensest + " SHARED", [&] { return out->share(); }))
        return;
    if (!r.attempt("GO TOP TEMPITEN", [&] { return tmp->go_top(); })) return;
    while (!tmp->eof()) {
        r.attempt("APPEND ITENSEST", [&]() -> base::Status {
            out->new_record();
            for (const xbase::Field& f : tmp->fields()) {
                if (out->field_index(f.name) < 0) continue;
                if (auto s = out->set_raw(f.name, tmp->raw(f.name)); !s) return s;
            }
            return out->write();
        });
        if (!r.attempt("SKIP TEMPITEN", [&] { return tmp->skip(1); })) break;
    }
}

}  // namespace est
