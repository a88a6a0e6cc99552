#include "run/binding.h"

#include <cassert>

#include "base/cp1252.h"
#include "xbase/dbf_format.h"

namespace est::bind {

namespace {

using base::Decimal;
using base::Status;

// Slots count from 0 and names from 01: slot 0 gives "01", slot 9 "10" and slot 19 "20". Two
// digits are enough because a count stays within kSlots.
std::string slot_name(const char* prefix, int slot) {
    int n = slot + 1;
    return std::string(prefix) + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

// True just for arrays of exactly kSlots elements, the array type the Var alternatives hold; such
// a variable is indexed by slot, any other is used whole.
template <class T>
constexpr bool is_array_v = false;
template <class E>
constexpr bool is_array_v<std::array<E, kSlots>> = true;

// A variable through its accessor; read-only for a const Run.
template <class M>
auto& var_of(M m, Run& r) {
    return m(r);
}
template <class M>
const auto& var_of(M m, const Run& r) {
    // The accessors take a non-const Run, so const is dropped for the call alone. The const return
    // type puts it back, and callers cannot change the variable through it.
    return m(const_cast<Run&>(r));
}

}  // namespace

Binding::Binding(std::string table, std::initializer_list<Column> columns)
    : table_(std::move(table)), columns_(columns) {
    // Consecutive rows with the same count > 1 form one family, laid out
    // slot by slot.
    for (size_t c = 0; c < columns_.size();) {
        const int count = columns_[c].count;
        size_t end = c + 1;
        // Neighbouring rows join a family by equal count alone, so two separate families of the
        // same count need a different row between them. Three rows of count 20 give c = 0 and end
        // = 3, and the slots run (0,0) (1,0) (2,0) (0,1) and so on, 60 fields in all.
        if (count > 1)
            while (end < columns_.size() && columns_[end].count == count) ++end;
        // A count above kSlots would index past the Run's arrays, and a count of 0 would drop the
        // field from the record.
        assert(count >= 1 && count <= kSlots);
        for (int s = 0; s < count; ++s)
            for (size_t k = c; k < end; ++k) slots_.push_back({static_cast<int>(k), s});
        c = end;
    }
    uint32_t offset = 1;  // byte 0 is the deletion flag
    for (const Slot& s : slots_) {
        const Column& c = columns_[static_cast<size_t>(s.column)];
        xbase::Field f = xbase::field(c.count > 1 ? slot_name(c.name, s.slot) : c.name, c.type,
                                      c.length, c.decimals);
        // Each field starts where the one before it ends: widths 6, 18 and 3 give offsets 1, 7 and
        // 25.
        f.offset = offset;
        offset += c.length;
        fields_.push_back(f);
    }
}

// Position i for field i, which holds only for a table that is_layout_of accepts; any other table
// needs locate.
Layout Binding::own() const {
    Layout l;
    for (int i = 0; i < size(); ++i) l.at.push_back(i);
    return l;
}

bool Binding::is_layout_of(const xbase::Table& t) const {
    // Equal counts also keep the index into the table's fields in range below.
    if (t.field_count() != size()) return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const xbase::Field& f = t.fields()[i];
        const xbase::Field& w = fields_[i];
        if (f.name != w.name || f.type != w.type || f.length != w.length ||
            f.decimals != w.decimals)
            return false;
    }
    return true;
}

Layout Binding::locate(const xbase::Table& t) const {
    Layout l;
    // Pushed in the binding's order, so at[i] belongs to slots_[i] whatever the table's order. A
    // missing field is no error here; read and write_field deal with its negative position.
    for (const xbase::Field& f : fields_) l.at.push_back(t.field_index(f.name));
    return l;
}

void Binding::blank(Run& r) const {
    for (const Slot& s : slots_) {
        const Column& c = columns_[static_cast<size_t>(s.column)];
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                if constexpr (!std::is_same_v<M, std::monostate>) {
                    auto& v = var_of(m, r);
                    using T = std::decay_t<decltype(v)>;
                    // Each slot of a family is visited on its own and blanks one element; elements
                    // beyond the row's count keep their values.
                    if constexpr (is_array_v<T>) {
                        using E = typename T::value_type;
                        if constexpr (std::is_same_v<E, std::string>)
                            v[static_cast<size_t>(s.slot)] = std::string(c.length, ' ');
                        else
                            v[static_cast<size_t>(s.slot)] = Decimal::units(0, c.decimals);
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        // A trimmed variable blanks to the empty string, the same value read gives
                        // it for a field full of blanks.
                        v = c.form == Form::Trimmed ? std::string() : std::string(c.length, ' ');
                    } else if constexpr (std::is_same_v<T, Decimal>) {
                        v = Decimal::units(0, c.decimals);
                    } else {
                        v = T{};
                    }
                }
            },
            c.var);
    }
}

void Binding::read(Run& r, const xbase::Table& t, const Layout& l) const {
    const xbase::Fields& fields = t.fields();
    const std::string_view rec = t.record();
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        const Column& c = columns_[static_cast<size_t>(s.column)];
        const int at = l.at[i];
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                if constexpr (!std::is_same_v<M, std::monostate>) {
                    auto& whole = var_of(m, r);
                    using W = std::decay_t<decltype(whole)>;
                    auto& v = [&]() -> auto& {
                        if constexpr (is_array_v<W>)
                            return whole[static_cast<size_t>(s.slot)];
                        else
                            return whole;
                    }
                    ();
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) {
                        // A C field of a table kept in Windows-1252 reads as
                        // its stored bytes: they go into the variable's own
                        // storage (a scan reads one record after another).
                        const bool stored = at >= 0 && t.code_page() == nullptr &&
                                            fields[static_cast<size_t>(at)].type == 'C';
                        if (c.form == Form::Raw)
                            v.assign(t.raw(at));
                        else if (c.form == Form::Trimmed)
                            v.assign(stored ? base::rtrim(t.raw(at))
                                            : std::string_view(base::rtrim(t.get_text(at))));
                        else if (at < 0)
                            v.assign(c.length, ' ');  // a field the table lacks reads as blanks
                        else if (stored)
                            v.assign(t.raw(at));
                        else
                            v = t.get_text(at);
                    } else if constexpr (std::is_same_v<T, Decimal>) {
                        const xbase::Field* f =
                            at >= 0 ? &fields[static_cast<size_t>(at)] : nullptr;
                        if (f != nullptr && f->type == 'N' && f->offset + f->length <= rec.size()) {
                            // The number text as stored (what get_decimal reads).
                            const auto d = xbase::decode_number(rec.substr(f->offset, f->length));
                            v = d ? *d : Decimal();
                        } else {
                            v = t.get_decimal(at);
                        }
                    } else if constexpr (std::is_same_v<T, base::Date>) {
                        v = t.get_date(at);
                    } else if constexpr (std::is_same_v<T, base::DateTime>) {
                        v = t.get_datetime(at);
                    } else {
                        v = static_cast<int>(t.get_int(at));
                    }
                }
            },
            c.var);
    }
}

Status Binding::write_field(const Run& r, xbase::Table& t, const Layout& l, int field) const {
    const Slot& s = slots_[static_cast<size_t>(field)];
    const Column& c = columns_[static_cast<size_t>(s.column)];
    const int at = l.at[static_cast<size_t>(field)];
    // A field the table lacks is named in the setter's error.
    const xbase::FieldRef ref =
        at >= 0 ? xbase::FieldRef(at) : xbase::FieldRef(fields_[static_cast<size_t>(field)].name);
    // The variable's type picks the setter, and its status goes back unchanged for the caller to
    // report.
    return std::visit(
        [&](auto m) -> Status {
            using M = decltype(m);
            if constexpr (std::is_same_v<M, std::monostate>) {
                // Success without touching the buffer, so whatever the record holds for this field
                // is kept.
                return Status::ok();
            } else {
                const auto& whole = var_of(m, r);
                using W = std::decay_t<decltype(whole)>;
                const auto& v = [&]() -> const auto& {
                    if constexpr (is_array_v<W>)
                        return whole[static_cast<size_t>(s.slot)];
                    else
                        return whole;
                }
                ();
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    if (c.form != Form::Raw) return t.set_text(ref, v);
                    return at < 0 ? Status::ok() : t.set_raw(at, v);
                } else if constexpr (std::is_same_v<T, Decimal>) {
                    return t.set_decimal(ref, v);
                } else if constexpr (std::is_same_v<T, base::Date>) {
                    return t.set_date(ref, v);
                } else if constexpr (std::is_same_v<T, base::DateTime>) {
                    return t.set_datetime(ref, v);
                } else {
                    return t.set_int(ref, v);
                }
            }
        },
        c.var);
}

Status Binding::write(const Run& r, xbase::Table& t, const Layout& l) const {
    // Stops at the first failure, with the earlier fields already in the buffer; the caller must
    // not write that record.
    for (int i = 0; i < size(); ++i)
        if (Status s = write_field(r, t, l, i); !s) return s;
    return Status::ok();
}

Status Binding::append(const Run& r, xbase::Table& t) const {
    // The new record comes first because write_field fills the current buffer. The file is written
    // only after every field was accepted.
    t.new_record();
    if (Status s = write(r, t, locate(t)); !s) return s;
    return t.write();
}

Status Binding::append(const Run& r, xbase::Table& t, std::initializer_list<int> only) const {
    t.new_record();
    // Located once for all the listed fields; the numbers in `only` are binding positions, which
    // the layout turns into table positions.
    const Layout l = locate(t);
    for (int i : only)
        if (Status s = write_field(r, t, l, i); !s) return s;
    return t.write();
}

void Binding::snapshot(const Run& r, Snapshot& out) const {
    out.resize(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Column& c = columns_[static_cast<size_t>(slots_[i].column)];
        Value& to = out[i];
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                if constexpr (std::is_same_v<M, std::monostate>) {
                    to = std::string();
                } else {
                    using T = std::decay_t<decltype(var_of(m, r))>;
                    if constexpr (std::is_constructible_v<Value, T>) {
                        const T& v = var_of(m, r);
                        // Into the value's storage when it already holds that kind.
                        if (T* held = std::get_if<T>(&to))
                            *held = v;
                        else
                            to = v;
                    } else {
                        to = std::string();
                    }
                }
            },
            c.var);
    }
}

// `was` must come from snapshot on this same binding, since it is indexed by field without a
// check. When in doubt the answer is false, which makes the caller write the field.
bool Binding::unchanged(const Run& r, int field, const Snapshot& was) const {
    const Slot& s = slots_[static_cast<size_t>(field)];
    const Column& c = columns_[static_cast<size_t>(s.column)];
    const Value& read = was[static_cast<size_t>(field)];
    return std::visit(
        [&](auto m) -> bool {
            using M = decltype(m);
            if constexpr (std::is_same_v<M, std::monostate>) {
                return false;
            } else {
                const auto& now = var_of(m, r);
                using T = std::decay_t<decltype(now)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    auto* a = std::get_if<std::string>(&read);
                    // Both sides are padded and cut to the field's width: at width 5, "AB" equals
                    // "AB   ", and "ABCDEF" equals "ABCDE", because the stored bytes would be the
                    // same.
                    return a && base::pad_right(now, c.length).substr(0, c.length) ==
                                    base::pad_right(*a, c.length).substr(0, c.length);
                } else if constexpr (std::is_same_v<T, Decimal>) {
                    auto* a = std::get_if<Decimal>(&read);
                    // Digits the field cannot store do not count as a change: with 2 decimals,
                    // 12.501 equals 12.50.
                    return a && now.rounded(c.decimals) == a->rounded(c.decimals);
                } else if constexpr (std::is_same_v<T, base::Date>) {
                    auto* a = std::get_if<base::Date>(&read);
                    return a && now == *a;
                } else {
                    return false;  // not kept in a snapshot: always written
                }
            }
        },
        c.var);
}

}  // namespace est::bind
