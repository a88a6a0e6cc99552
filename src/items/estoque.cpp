#include "items/estoque.h"

#include <algorithm>
#include <variant>

#include "base/cp1252.h"
#include "items/histmovi.h"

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
    for (Decimal* q : {&r.yeqtde, &r.yeemin, &r.yeent0, &r.yesai0, &r.yeent1, &r.yesai1, &r.yeent2,
                       &r.yesai2, &r.yeent3, &r.yesai3})
        *q = Decimal::units(0, 3);
    r.yedtco = r.yedtve = base::Date();
}

}  // namespace est

namespace est {

namespace {

using base::Decimal;
using base::Status;
using Value = std::variant<std::string, Decimal, base::Date>;
using Member = std::variant<std::string Run::*, Decimal Run::*, base::Date Run::*>;

// The work variable of every field, in record order.
const Member kVars[kEstoqueFieldCount] = {
    &Run::yestat, &Run::yecodi, &Run::yecodb, &Run::yenome, &Run::yeunid, &Run::yegrup,
    &Run::yefatd, &Run::yepeso, &Run::yevolu, &Run::yecomp, &Run::yearea, &Run::yeforc,
    &Run::yeforn, &Run::yereff, &Run::yeprco, &Run::yedtco, &Run::yepclu, &Run::yeprve,
    &Run::yedtve, &Run::yepcmd, &Run::yepcvd, &Run::yenomr, &Run::yecncm, &Run::yestri,
    &Run::yeatri, &Run::yertri, &Run::yeobse, &Run::yeqtde, &Run::yeemin, &Run::yeent0,
    &Run::yesai0, &Run::yeent1, &Run::yesai1, &Run::yeent2, &Run::yesai2, &Run::yeent3,
    &Run::yesai3,
};

Value value_of(const Run& r, int i) {
    return std::visit([&](auto m) -> Value { return r.*m; }, kVars[i]);
}

// Whether a work variable still holds, as the field would store it, what
// was read.
bool same_as_read(const Run& r, int i, const Value& read) {
    const xbase::Field& f = estoque_fields()[static_cast<size_t>(i)];
    Value now = value_of(r, i);
    if (now.index() != read.index()) return false;
    if (auto* a = std::get_if<std::string>(&now))
        return base::pad_right(*a, f.length).substr(0, f.length) ==
               base::pad_right(std::get<std::string>(read), f.length).substr(0, f.length);
    if (auto* a = std::get_if<Decimal>(&now))
        return a->rounded(f.decimals) == std::get<Decimal>(read).rounded(f.decimals);
    return std::get<base::Date>(now) == std::get<base::Date>(read);
}

Status set_field(const Run& r, xbase::Table& t, int i) {
    return std::visit(
        [&](auto m) -> Status {
            using T = std::decay_t<decltype(r.*m)>;
            if constexpr (std::is_same_v<T, std::string>)
                return t.set_text(i, r.*m);
            else if constexpr (std::is_same_v<T, Decimal>)
                return t.set_decimal(i, r.*m);
            else
                return t.set_date(i, r.*m);
        },
        kVars[i]);
}

void remember(Run& r, uint32_t recno) {
    r.estoque_lido.clear();
    for (int i = 0; i < kEstoqueFieldCount; ++i) r.estoque_lido.push_back(value_of(r, i));
    r.estoque_lido_recno = recno;
}

bool read_this(const Run& r, uint32_t recno) {
    return recno != 0 && r.estoque_lido_recno == recno &&
           r.estoque_lido.size() == static_cast<size_t>(kEstoqueFieldCount);
}

}  // namespace

void LEREGESTOQ(Run& r, const xbase::Table& t) {
    for (int i = 0; i < kEstoqueFieldCount; ++i) {
        std::visit(
            [&](auto m) {
                using T = std::decay_t<decltype(r.*m)>;
                if constexpr (std::is_same_v<T, std::string>)
                    r.*m = t.get_text(i);
                else if constexpr (std::is_same_v<T, Decimal>)
                    r.*m = t.get_decimal(i);
                else
                    r.*m = t.get_date(i);
            },
            kVars[i]);
    }
    if (r.yefatd.sign() <= 0) r.yefatd = Decimal::of(1);
    remember(r, t.recno());
}

Status merge_work_variables(const Run& r, xbase::Table& t, std::initializer_list<int> leave) {
    const bool merge = read_this(r, t.recno());
    for (int i = 0; i < kEstoqueFieldCount; ++i) {
        if (std::find(leave.begin(), leave.end(), i) != leave.end()) continue;
        if (!merge || !same_as_read(r, i, r.estoque_lido[static_cast<size_t>(i)])) {
            if (Status s = set_field(r, t, i); !s) return s;
        } else if (i == kEfatd && t.get_decimal(kEfatd).sign() <= 0) {
            if (Status s = t.set_decimal(kEfatd, Decimal::of(1)); !s) return s;
        }
    }
    return Status::ok();
}

bool apply_item_change(Run& r, xbase::Table& t, uint32_t recno, JournalFunction what,
                       const std::function<Status(xbase::Table&)>& change) {
    return r.attempt("REPLACE ESTOQUE", [&]() -> Status {
        if (Status s = t.lock_record(recno); !s) return s;
        Status s = t.go_to(recno);
        if (s && t.recno() != recno)
            s = Status::error(base::Code::NotFound, "replace", t.path(), 0,
                              "record " + std::to_string(recno) + " is not in the table");
        const ItemState before = item_state(t);
        if (s) s = change(t);
        if (s)
            s = journaled_write(r, recno, t.get_decimal(kEcodi), what, before, item_state(t),
                                [&] { return t.write(); });
        (void)t.unlock_record(recno);
        return s;
    });
}

bool GRREGESTOQ(Run& r, xbase::Table& t) {
    bool ok;
    if (t.recno() == 0) {
        ok = r.attempt("APPEND ESTOQUE", [&]() -> Status {
            // The new record's number is known, for its journal row, while
            // nobody else can append.
            const bool held = t.append_locked();
            if (!held)
                if (Status s = t.lock_append(); !s) return s;
            Status s;
            for (int i = 0; i < kEstoqueFieldCount && s; ++i) s = set_field(r, t, i);
            auto count = t.record_count();
            if (s && !count) s = count.status();
            if (s)
                s = journaled_write(r, *count + 1, r.yecodi, JournalFunction::Register, no_item(),
                                    item_state(t), [&] { return t.write(); });
            if (!held) (void)t.unlock_append();
            return s;
        });
    } else {
        uint32_t n = t.recno();
        ok = apply_item_change(r, t, n, JournalFunction::Update,
                               [&](xbase::Table& tt) { return merge_work_variables(r, tt); });
    }
    if (ok) LEREGESTOQ(r, t);
    return ok;
}

}  // namespace est
