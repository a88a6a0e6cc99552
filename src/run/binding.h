// Binding: a system table declared once, as a row per field: name, type,
// width, decimals and the Run variable the field fills. Everything the
// system does with the table's structure comes from that one list: the
// field list a new table is created with, the blank work variables, reading
// a record into the variables, writing them back, the write-back of only
// what this workstation changed, and the rows tests write.
//
// A family of fields (the recipe's 20 ingredient slots) is one row per
// member with a count: consecutive rows with the same count n > 1 repeat
// together, slot by slot, and take the names NAME01 .. NAMEnn. The recipe's
// rows ROR, RCO, RNO (count 20) give ROR01 RCO01 RNO01 ROR02 RCO02 ...; the
// variable of such a row is an array of the Run with one element a slot.
//
// A row without a variable is a field the system reads and writes itself
// (or only carries): blanking, reading and writing leave it alone.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "base/status.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est::bind {

// The slots a family may have: the Run's slot arrays hold this many.
inline constexpr int kSlots = 20;

// How the stored bytes meet the variable. The type of the variable and of
// the field tell the rest: text for C, a decimal or a whole number for N, a
// date for D, a date and time for T.
enum class Form : uint8_t {
    Plain,
    Trimmed,  // C read without its trailing blanks
    Raw,      // the stored bytes, carried untouched (fields another program owns)
};

// A Run variable a field fills, reached through the section that holds it:
// `bind::in<&Run::item, &Run::Item::yecodi>`, or shorter through a
// section's own alias, `bind::item<&Run::Item::yecodi>`.
template <class T>
using Access = T& (*)(Run&);
using Var =
    std::variant<std::monostate, Access<std::string>, Access<base::Decimal>, Access<base::Date>,
                 Access<base::DateTime>, Access<int>, Access<std::array<std::string, kSlots>>,
                 Access<std::array<base::Decimal, kSlots>>>;

template <auto Section, auto Member>
auto& member_of(Run& run) {
    return (run.*Section).*Member;
}
template <auto Section, auto Member>
inline constexpr auto in = &member_of<Section, Member>;
template <auto Member>
inline constexpr auto item = in<&Run::item, Member>;
template <auto Member>
inline constexpr auto recipe = in<&Run::recipe, Member>;
template <auto Member>
inline constexpr auto settings = in<&Run::settings, Member>;
template <auto Member>
inline constexpr auto state = in<&Run::state, Member>;

struct Column {
    const char* name;
    char type;
    uint32_t length;
    uint8_t decimals = 0;
    Var var = {};
    Form form = Form::Plain;
    int count = 1;  // > 1: a family NAME01 .. NAMEnn
};

// A value of a variable as read, for the write-back of what changed (the
// shape of Run::Item::estoque_lido).
using Value = std::variant<std::string, base::Decimal, base::Date>;
using Snapshot = std::vector<Value>;
static_assert(std::is_same_v<Snapshot, decltype(Run::Item::estoque_lido)>);

// Where each field of a binding stands in one open table: its position
// there, or -1 when the table lacks it. Our own tables have the binding's
// positions; a table another program owns is located by name once per table
// (it may have more fields, or in another order).
struct Layout {
    std::vector<int> at;
};

class Binding {
  public:
    Binding(std::string table, std::initializer_list<Column> columns);

    // The file name in the working folder ("ESTOQUE.DBF").
    const std::string& table() const { return table_; }
    // The field descriptors a new table is created with, in record order,
    // offsets filled in.
    const xbase::Fields& fields() const { return fields_; }
    int size() const { return static_cast<int>(fields_.size()); }

    Layout own() const;
    // Whether `t` has exactly the binding's fields, in its order, with its
    // types, widths and decimals (a file of ours, not one that only shares
    // its name).
    bool is_layout_of(const xbase::Table& t) const;
    Layout locate(const xbase::Table& t) const;

    // Every variable to its blank value: blanks of the width for text, zero
    // with the field's decimals for numbers, empty dates.
    void blank(Run& run) const;
    // The current record into the variables.
    void read(Run& run, const xbase::Table& t, const Layout& l) const;
    // The variables into the record buffer (not written to the file). A
    // field the table lacks fails naming it, except a raw one, which is only
    // carried and is skipped.
    base::Status write(const Run& run, xbase::Table& t, const Layout& l) const;
    // One field (by its position in the binding) into the buffer.
    base::Status write_field(const Run& run, xbase::Table& t, const Layout& l, int field) const;

    // The variables as they are now into `out`, one value a field (its
    // storage reused: a scan reads one record after another); a field whose
    // variable is not text, a number or a date holds an empty text.
    void snapshot(const Run& run, Snapshot& out) const;
    // Whether field `field`'s variable still holds, as the field would store
    // it, what `was` held (text to its width, a number to its decimals).
    bool unchanged(const Run& run, int field, const Snapshot& was) const;

    // A new record from the variables, appended: the rows tests write. With
    // `only`, just those fields (positions in the binding) are written and
    // the others stay blank, as a new record has them (a numeric field blank,
    // not zero).
    base::Status append(const Run& run, xbase::Table& t) const;
    base::Status append(const Run& run, xbase::Table& t, std::initializer_list<int> only) const;

  private:
    struct Slot {
        int column;
        int slot;  // 0 for a single field
    };
    std::string table_;
    std::vector<Column> columns_;
    std::vector<Slot> slots_;  // one a field, in record order
    xbase::Fields fields_;
};

}  // namespace est::bind
