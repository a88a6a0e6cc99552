#include "items/estoque.h"

#include "base/cp1252.h"

namespace est {

namespace {
xbase::Fields make_fields() {
    struct F {
        const char* name;
        char type;
        uint32_t len;
        uint8_t dec;
    };
    static constexpr F kDefs[] = {
        {"ESTAT", 'C', 1, 0},  {"ECODI", 'N', 6, 0},  {"ECODB", 'C', 13, 0}, {"ENOME", 'C', 40, 0},
        {"EUNID", 'C', 12, 0}, {"EGRUP", 'C', 5, 0},  {"EFATD", 'N', 4, 0},  {"EPESO", 'N', 9, 3},
        {"EVOLU", 'N', 9, 3},  {"ECOMP", 'N', 9, 3},  {"EAREA", 'N', 9, 3},  {"EFORC", 'N', 10, 0},
        {"EFORN", 'C', 18, 0}, {"EREFF", 'C', 13, 0}, {"EPRCO", 'N', 9, 2},  {"EDTCO", 'D', 8, 0},
        {"EPCLU", 'N', 8, 2},  {"EPRVE", 'N', 9, 2},  {"EDTVE", 'D', 8, 0},  {"EPCMD", 'N', 6, 2},
        {"EPCVD", 'N', 6, 2},  {"ENOMR", 'C', 25, 0}, {"ECNCM", 'C', 9, 0},  {"ESTRI", 'C', 3, 0},
        {"EATRI", 'N', 5, 1},  {"ERTRI", 'N', 6, 2},  {"EOBSE", 'C', 60, 0}, {"EQTDE", 'N', 11, 3},
        {"EEMIN", 'N', 11, 3}, {"EENT0", 'N', 11, 3}, {"ESAI0", 'N', 11, 3}, {"EENT1", 'N', 11, 3},
        {"ESAI1", 'N', 11, 3}, {"EENT2", 'N', 11, 3}, {"ESAI2", 'N', 11, 3}, {"EENT3", 'N', 11, 3},
        {"ESAI3", 'N', 11, 3},
    };
    xbase::Fields out;
    uint32_t off = 1;
    for (const F& d : kDefs) {
        xbase::Field f;
        f.name = d.name;
        f.type = d.type;
        f.length = d.len;
        f.decimals = d.dec;
        f.offset = off;
        off += d.len;
        out.push_back(f);
    }
    return out;
}
}  // namespace

const xbase::Fields& estoque_fields() {
    static const xbase::Fields kFields = make_fields();  // immutable after first use
    return kFields;
}

const std::vector<IndexDef>& estoque_indexes() {
    static const std::vector<IndexDef> kIdx = {
        {"INDECODI", "ECODI"},
        {"INDECODB", "ECODB"},
        {"INDENOME", "ENOME"},
        {"INDEFORN", "EFORN"},
        {"INDEGRUC", "EGRUP+STR(ECODI,10)"},
        {"INDEGRUN", "EGRUP+ENOME"},
    };
    return kIdx;
}

const std::vector<const char*>& index_set_maintenance() {
    static const std::vector<const char*> k = {"INDECODI", "INDECODB", "INDENOME", "INDEGRUC",
                                               "INDEGRUN"};
    return k;
}

const std::vector<const char*>& index_set_movements() {
    static const std::vector<const char*> k = {"INDECODI", "INDECODB", "INDENOME"};
    return k;
}

void LIMPAVARESTOQ(Run& r) {
    using base::Decimal;
    auto blank = [](size_t n) { return std::string(n, ' '); };
    r.yestat = blank(1);
    r.yecodb = blank(13);
    r.yenome = blank(40);
    r.yeunid = blank(12);
    r.yegrup = blank(5);
    r.yeforn = blank(18);
    r.yereff = blank(13);
    r.yenomr = blank(25);
    r.yecncm = blank(9);
    r.yestri = blank(3);
    r.yeobse = blank(60);
    r.yecodi = r.yefatd = r.yeforc = Decimal();
    r.yepeso = r.yevolu = r.yecomp = r.yearea = Decimal::units(0, 3);
    r.yeprco = r.yepclu = r.yeprve = r.yepcmd = r.yepcvd = r.yertri = Decimal::units(0, 2);
    r.yeatri = Decimal::units(0, 1);
    for (Decimal* q : {&r.yeqtde, &r.yeemin, &r.yeent0, &r.yesai0, &r.yeent1, &r.yesai1,
                       &r.yeent2, &r.yesai2, &r.yeent3, &r.yesai3})
        *q = Decimal::units(0, 3);
    r.yedtco = r.yedtve = base::Date();
}

}  // namespace est

namespace est {

void LEREGESTOQ(Run& r, const xbase::Table& t) {
    r.yestat = t.get_text(0);
    r.yecodi = t.get_decimal(1);
    r.yecodb = t.get_text(2);
    r.yenome = t.get_text(3);
    r.yeunid = t.get_text(4);
    r.yegrup = t.get_text(5);
    r.yefatd = t.get_decimal(6);
    if (r.yefatd.sign() <= 0) r.yefatd = base::Decimal::of(1);
    r.yepeso = t.get_decimal(7);
    r.yevolu = t.get_decimal(8);
    r.yecomp = t.get_decimal(9);
    r.yearea = t.get_decimal(10);
    r.yeforc = t.get_decimal(11);
    r.yeforn = t.get_text(12);
    r.yereff = t.get_text(13);
    r.yeprco = t.get_decimal(14);
    r.yedtco = t.get_date(15);
    r.yepclu = t.get_decimal(16);
    r.yeprve = t.get_decimal(17);
    r.yedtve = t.get_date(18);
    r.yepcmd = t.get_decimal(19);
    r.yepcvd = t.get_decimal(20);
    r.yenomr = t.get_text(21);
    r.yecncm = t.get_text(22);
    r.yestri = t.get_text(23);
    r.yeatri = t.get_decimal(24);
    r.yertri = t.get_decimal(25);
    r.yeobse = t.get_text(26);
    base::Decimal* q[] = {&r.yeqtde, &r.yeemin, &r.yeent0, &r.yesai0, &r.yeent1,
                          &r.yesai1, &r.yeent2, &r.yesai2, &r.yeent3, &r.yesai3};
    for (int i = 0; i < 10; ++i) *q[i] = t.get_decimal(27 + i);
}

}  // namespace est
