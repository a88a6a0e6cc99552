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

using xbase::field;

std::string slot(const char* prefix, int i) {
    int n = i + 1;
    return std::string(prefix) + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

xbase::Fields make_receitas() {
    xbase::Fields f = {field("RSTAT", 'C', 1),  field("RCODI", 'N', 6),    field("RNOME", 'C', 40),
                       field("RCLAS", 'C', 10), field("RCALO", 'N', 8, 2), field("RVALI", 'N', 4),
                       field("RARMA", 'C', 20)};
    for (int i = 0; i < 20; ++i) {
        f.push_back(field(slot("ROR", i), 'C', 1));
        f.push_back(field(slot("RCO", i), 'N', 6));
        f.push_back(field(slot("RNO", i), 'C', 40));
        f.push_back(field(slot("RQT", i), 'N', 10, 3));
        f.push_back(field(slot("RUN", i), 'C', 2));
        f.push_back(field(slot("RVR", i), 'N', 10, 2));
    }
    for (auto x : {field("RCUST", 'N', 12, 2), field("RUNID", 'C', 10), field("RREND", 'N', 10, 3),
                   field("RPPER", 'N', 6, 2), field("RCUNI", 'N', 12, 2), field("RFMUL", 'N', 8, 2),
                   field("RPRVE", 'N', 12, 2), field("RDATA", 'T', 8), field("RFOTO", 'C', 30)})
        f.push_back(x);
    return f;
}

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
    return measure_of(r.yepeso, r.yevolu, r.yecomp, r.yearea);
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
    set("HCODI", r.yrcodi);
    if (s) s = h.set_text("HNOME", r.yrnome);
    if (s)
        s = h.set_raw("HCLAS",
                      base::pad_right(r.yrclas, h.fields()[h.field_index("HCLAS")].length));
    if (s) s = h.set_text("HUNID", r.yrunid);
    set("HCUNIOLD", b.cuni);
    set("HFMULOLD", b.fmul);
    set("HPRVEOLD", b.prve);
    if (s) s = h.set_datetime("HDATAOLD", b.data);
    set("HCUNINEW", r.yrcuni);
    set("HFMULNEW", r.yrfmul);
    set("HPRVENEW", r.yrprve);
    if (s) s = h.set_datetime("HDATANEW", r.yrdata);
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
        if (r.yror[i] == "E") {
            const ItemCost& item = item_cost(costs, r.yrco[i]);
            if (!item.found) continue;  // no live item: the slot stays and adds nothing
            r.yrno[i] = item.nome;
            const Measure& m = item.measure;
            Decimal value = r.yrqt[i] * item.prco;
            if (!m.unit.empty()) {
                r.yrun[i] = m.unit;
                r.yrvr[i] = *Decimal::divide(value, m.quantity, 2);
            } else {
                r.yrun[i] = "un";
                r.yrvr[i] = item.fatd >= Decimal::of(1) ? *Decimal::divide(value, item.fatd, 2)
                                                        : value.rounded(2);
            }
        } else if (r.yror[i] == "R") {
            auto found = components.find(r.yrco[i]);
            if (found == components.end()) continue;
            const Component& other = found->second;
            r.yrno[i] = other.nome;
            r.yrun[i] = base::pad_right(other.unid, 2).substr(0, 2);
            r.yrvr[i] = (r.yrqt[i] * other.cuni).rounded(2);
        }
        // any other kind: the stored cost stays
        cost += r.yrvr[i].rounded(2);
    }
    r.yrcust = cost;
    Decimal net =
        (r.yrrend - *Decimal::divide(r.yrrend * r.yrpper, Decimal::of(100), 6)).rounded(3);
    // A net yield of zero (no yield, or a loss of 100 %) has no unit cost: it
    // is stored as 0, so the price rules below leave no price from it.
    r.yrcuni = net.sign() > 0 ? *Decimal::divide(r.yrcust, net, 2) : Decimal::units(0, 2);
    Decimal zero;
    if (r.qualpriorcalculo == "F") {
        r.yrprve = (r.yrcuni > zero && r.yrfmul > zero) ? (r.yrcuni * r.yrfmul).rounded(2)
                                                        : Decimal::units(0, 2);
    } else if (r.qualpriorcalculo == "V") {
        r.yrfmul = (r.yrcuni > zero && r.yrprve > zero) ? *Decimal::divide(r.yrprve, r.yrcuni, 2)
                                                        : Decimal::units(0, 2);
    }
}

}  // namespace

const xbase::Fields& receitas_fields() {
    static const xbase::Fields k = make_receitas();
    return k;
}

const xbase::Fields& histprec_fields() {
    static const xbase::Fields k = {
        field("HCODI", 'N', 6),        field("HNOME", 'C', 40),       field("HCLAS", 'C', 10),
        field("HUNID", 'C', 10),       field("HCUNIOLD", 'N', 12, 2), field("HFMULOLD", 'N', 8, 2),
        field("HPRVEOLD", 'N', 12, 2), field("HDATAOLD", 'T', 8),     field("HCUNINEW", 'N', 12, 2),
        field("HFMULNEW", 'N', 8, 2),  field("HPRVENEW", 'N', 12, 2), field("HDATANEW", 'T', 8),
        field("HORIGEMAT", 'C', 3)};
    return k;
}

const xbase::Fields& confirec_fields() {
    static const xbase::Fields k = {field("WPRICALC", 'C', 1)};
    return k;
}

const xbase::Fields& ingredient_fields() {
    static const xbase::Fields k = {field("WECODI", 'N', 6),       field("WENOME", 'C', 40),
                                    field("WQTMEDIDA", 'N', 9, 3), field("WUNMEDIDA", 'C', 2),
                                    field("WEPRCO", 'N', 9, 2),    field("WEFORN", 'C', 18)};
    return k;
}

namespace {

// The recipe fields' positions in one table's layout, found once per table
// instead of by name on every field of every record (a recipe has 136).
// A field the table lacks is -1.
struct RecipeLayout {
    int rstat, rcodi, rnome, rclas, rcalo, rvali, rarma;
    int ror[20], rco[20], rno[20], rqt[20], run[20], rvr[20];
    int rcust, runid, rrend, rpper, rcuni, rfmul, rprve, rdata, rfoto;
    explicit RecipeLayout(const xbase::Table& t) {
        auto at = [&](std::string_view name) { return t.field_index(name); };
        rstat = at("RSTAT");
        rcodi = at("RCODI");
        rnome = at("RNOME");
        rclas = at("RCLAS");
        rcalo = at("RCALO");
        rvali = at("RVALI");
        rarma = at("RARMA");
        for (int i = 0; i < 20; ++i) {
            ror[i] = at(slot("ROR", i));
            rco[i] = at(slot("RCO", i));
            rno[i] = at(slot("RNO", i));
            rqt[i] = at(slot("RQT", i));
            run[i] = at(slot("RUN", i));
            rvr[i] = at(slot("RVR", i));
        }
        rcust = at("RCUST");
        runid = at("RUNID");
        rrend = at("RREND");
        rpper = at("RPPER");
        rcuni = at("RCUNI");
        rfmul = at("RFMUL");
        rprve = at("RPRVE");
        rdata = at("RDATA");
        rfoto = at("RFOTO");
    }
};

void read_recipe(Run& r, const xbase::Table& t, const RecipeLayout& l) {
    auto raw = [&](int f) { return std::string(t.raw(f)); };
    r.yrstat = raw(l.rstat);
    r.yrcodi = t.get_decimal(l.rcodi);
    r.yrnome = t.get_text(l.rnome);
    r.yrclas = raw(l.rclas);
    r.yrcalo = raw(l.rcalo);
    r.yrvali = raw(l.rvali);
    r.yrarma = raw(l.rarma);
    for (int i = 0; i < 20; ++i) {
        r.yror[i] = t.get_text(l.ror[i]);
        r.yrco[i] = t.get_decimal(l.rco[i]);
        r.yrno[i] = t.get_text(l.rno[i]);
        r.yrqt[i] = t.get_decimal(l.rqt[i]);
        r.yrun[i] = t.get_text(l.run[i]);
        r.yrvr[i] = t.get_decimal(l.rvr[i]);
    }
    r.yrcust = t.get_decimal(l.rcust);
    r.yrunid = t.get_text(l.runid);
    r.yrrend = t.get_decimal(l.rrend);
    r.yrpper = t.get_decimal(l.rpper);
    r.yrcuni = t.get_decimal(l.rcuni);
    r.yrfmul = t.get_decimal(l.rfmul);
    r.yrprve = t.get_decimal(l.rprve);
    r.yrdata = t.get_datetime(l.rdata);
    r.yrfoto = raw(l.rfoto);
}

base::Status write_recipe(Run& r, xbase::Table& t, const RecipeLayout& l) {
    r.yrdata = r.clock->now();
    r.yrdata.millis = 0;
    base::Status s;
    // A field the table lacks is named in the setter's error, as before.
    auto ref = [](int i, const std::string& name) {
        return i >= 0 ? xbase::FieldRef(i) : xbase::FieldRef(name);
    };
    auto raw = [&](int i, const std::string& v) {
        if (s && i >= 0) s = t.set_raw(i, v);
    };
    auto num = [&](int i, const std::string& f, const Decimal& v) {
        if (s) s = t.set_decimal(ref(i, f), v);
    };
    auto text = [&](int i, const std::string& f, const std::string& v) {
        if (s) s = t.set_text(ref(i, f), v);
    };
    raw(l.rstat, r.yrstat);
    num(l.rcodi, "RCODI", r.yrcodi);
    text(l.rnome, "RNOME", r.yrnome);
    raw(l.rclas, r.yrclas);
    raw(l.rcalo, r.yrcalo);
    raw(l.rvali, r.yrvali);
    raw(l.rarma, r.yrarma);
    for (int i = 0; i < 20; ++i) {
        text(l.ror[i], slot("ROR", i), r.yror[i]);
        num(l.rco[i], slot("RCO", i), r.yrco[i]);
        text(l.rno[i], slot("RNO", i), r.yrno[i]);
        num(l.rqt[i], slot("RQT", i), r.yrqt[i]);
        text(l.run[i], slot("RUN", i), r.yrun[i]);
        num(l.rvr[i], slot("RVR", i), r.yrvr[i]);
    }
    num(l.rcust, "RCUST", r.yrcust);
    text(l.runid, "RUNID", r.yrunid);
    num(l.rrend, "RREND", r.yrrend);
    num(l.rpper, "RPPER", r.yrpper);
    num(l.rcuni, "RCUNI", r.yrcuni);
    num(l.rfmul, "RFMUL", r.yrfmul);
    num(l.rprve, "RPRVE", r.yrprve);
    if (s) s = t.set_datetime(ref(l.rdata, "RDATA"), r.yrdata);
    raw(l.rfoto, r.yrfoto);
    if (s) s = t.write();
    return s;
}

}  // namespace

void LEREGRECEITA(Run& r, const xbase::Table& t) {
    read_recipe(r, t, RecipeLayout(t));
}

base::Status GRREGRECEITA(Run& r, xbase::Table& t) {
    return write_recipe(r, t, RecipeLayout(t));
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
        const RecipeLayout layout(*receitas);
        const ComponentFields fields(*receitas);
        if (!r.attempt("GO TOP RECEITAS", [&] { return receitas->go_top(); })) return;
        while (!receitas->eof()) {
            read_recipe(r, *receitas, layout);
            Before b{r.yrcuni, r.yrfmul, r.yrprve, r.yrdata};
            recalculate(r, costs, components);
            if (r.attempt("REPLACE RECEITAS", [&] { return write_recipe(r, *receitas, layout); })) {
                // what the record holds now, for the recipes that use it
                auto it = components.find(receitas->get_decimal(fields.rcodi));
                if (it != components.end() && it->second.recno == receitas->recno())
                    fields.take(*receitas, it->second);
                if (r.yrcuni != b.cuni)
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
        std::string unit = m.unit.empty() ? base::pad_right(r.yeunid, 2).substr(0, 2) : m.unit;
        Decimal qty = m.unit.empty() ? Decimal::of(1) : m.quantity;
        r.attempt("APPEND TEMPITEN", [&]() -> base::Status {
            tmp->new_record();
            base::Status s = tmp->set_decimal("WECODI", r.yecodi);
            if (s) s = tmp->set_text("WENOME", fold_ingredient_name(r.yenome));
            if (s) s = tmp->set_decimal("WQTMEDIDA", qty);
            if (s) s = tmp->set_text("WUNMEDIDA", unit);
            if (s) s = tmp->set_decimal("WEPRCO", r.yeprco);
            if (s) s = tmp->set_text("WEFORN", r.yeforn);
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
