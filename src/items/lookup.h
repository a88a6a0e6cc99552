// The item lookups: which item a function works on.
//
// Code-or-name: the item code, or Enter and part of the name, then a pick
// list of the matching items. Code only: the code alone. Both run on the
// main screen window below the caller's title (rows 2 and below) with the
// stock table open on INDECODI, and see the items the table's deleted-item
// setting shows. On Found the item's record is the table's current record.
//
// Beyond the name search proper, a name text that is all digits and as long
// as a bar code (8, 12 or 13 digits) also finds the item with that bar
// code, so a bar-code scanner can be used at the name field.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

enum class LookupResult { Found, NotFound, End };

LookupResult lookup_code_or_name(Run& run, xbase::Table& estoque);

struct CodeLookupOptions {
    std::string hint;                    // beside the code field, e.g. "(1...999999)"
    std::function<void()> after_prompt;  // draws the caller's line below the prompt
};
LookupResult lookup_code(Run& run, xbase::Table& estoque, const CodeLookupOptions& options = {});

// ---- the name search, for the lookup and its benchmark -----------------------
// The typed text as the search uses it: trailing blanks off, upper case
// (accents kept; leading blanks stay part of it).
std::string prepare_name_text(std::string_view typed);
// Whether the upper-cased name holds `prepared` as a plain substring.
bool name_contains(std::string_view name, std::string_view prepared);
// Whether `prepared` is a bar code read at the name field (8, 12 or 13 digits).
bool looks_like_barcode(std::string_view prepared);

struct PickRow {
    uint32_t recno = 0;
    std::string text;
};
// The pick-list row of the current record: code (6, right-aligned), 2
// blanks, name (30), 2 blanks, supplier (15) and, with the price, a blank
// and the sale price (10, 2 decimals): 66 characters, or 55 without.
std::string pick_row_text(const xbase::Table& estoque, bool with_price);
// Every item (as the table's deleted setting shows them) whose name holds
// `prepared`, or whose bar code is `prepared` when it looks like one; rows
// sorted by their text (code order). The table's order and position stay.
base::Result<std::vector<PickRow>> find_by_name(xbase::Table& estoque, std::string_view prepared,
                                                bool with_price);

// The same search over a copy of the stock table kept between lookups (the
// run keeps one, so a pick list over a million items comes in a blink, not
// a pass over the whole file): each record's name, upper-cased, and its bar
// code when it is one. The copy stands for the table while the table's file,
// its record count, and the file and change counter of INDENOME and of
// INDECODB (every write that changes a name or a bar code commits to them)
// are those it was read with; otherwise it is read again first, so a change
// made at another workstation shows at the next lookup. The copy is read
// from the leaves of INDENOME and INDECODB (a seventh of the table's bytes)
// when they index the plain fields and hold one entry for each record;
// otherwise, or when one is damaged, from the table. Each record the copy
// picks out is read again from the file: its deleted mark and the match are
// checked and its row is built from those bytes, so prices, suppliers,
// deletions and restores made elsewhere always show. A table without both
// indexes attached is searched by find_by_name.
class ItemNames {
  public:
    // A table of at least twice `records_per_reader` records is read by
    // several threads, each a run of the records (at most eight, and no more
    // than the machine has cores).
    explicit ItemNames(uint32_t records_per_reader = 100000)
        : records_per_reader_(records_per_reader) {}
    base::Result<std::vector<PickRow>> find(xbase::Table& estoque, std::string_view prepared,
                                            bool with_price);

    // One bar code of the copy (public for the copy's readers).
    struct BarCode {
        char digits[13];
        uint8_t length;
        uint32_t recno;
        std::string_view text() const { return {digits, length}; }
    };

  private:
    struct Stamp {
        std::string path;
        xbase::FileId table, nome, codb;
        uint32_t records = 0;
        uint64_t nome_counter = 0, codb_counter = 0;
        bool operator==(const Stamp&) const = default;
    };
    // nullopt when the table lacks INDENOME or INDECODB.
    base::Result<std::optional<Stamp>> stamp_of(xbase::Table& estoque);
    base::Status load(xbase::Table& estoque, uint32_t records);
    // The copy from the leaves of INDENOME and INDECODB; false (the copy
    // left empty) when they cannot stand for the table.
    bool load_from_indexes(xbase::Table& estoque, uint32_t records);

    uint32_t records_per_reader_;
    bool loaded_ = false;
    Stamp stamp_;
    // The i-th name of the copy, upper-cased and without its trailing
    // blanks, runs from starts_[i], a 0 byte after it, and is record
    // recnos_[i]'s (names in record order when read from the table, in
    // INDENOME's order when read from its leaves); starts_ ends with
    // names_.size().
    std::string names_;
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> recnos_;
    std::vector<BarCode> codes_;  // the bar codes of 8, 12 or 13 digits
};

}  // namespace est
