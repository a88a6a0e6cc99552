// KeyExpr: an index key expression compiled against a table's fields.
//
// Grammar (names and functions ignore ASCII case, blanks between tokens):
//   expr  := term { '+' term }            '+' joins texts
//   term  := FIELD | '(' expr ')' | NAME '(' args ')'
//   STR(number [, width [, decimals]])    width 1..64 (default 10), decimals 0..15 (default 0)
//   UPPER(text)   DTOS(date)   F(text)    F: a function registered by the caller
//
// The value of an expression is a text of fixed length (the key), or, when
// the whole expression is one numeric field (N, F, I, Y) or one date field,
// a number or a date:
//  - Text keys are the bytes as stored (Windows-1252); UPPER raises every
//    Windows-1252 letter that has a capital. Keys compare byte by byte.
//  - Number keys are 8 bytes: the value in units of the field's decimals as
//    a signed 64-bit integer, sign bit flipped, big-endian, so byte order is
//    numeric order (negatives first). Blank is 0. A field whose bytes are not
//    a number gets the key of eight zero bytes, below every real value.
//  - Date keys (and DTOS) are "YYYYMMDD", or eight blanks for an empty or
//    unreadable date, so empty dates sort first.
//
// STR: right-aligned, rounded half away from zero to `decimals`; a field
// whose bytes are not a number reads as 0. The xBase
// habit of filling an overflowing STR with asterisks is refused: compiling
// fails when the width cannot hold every value the field's declared width
// and decimals allow. A value beyond its own field's declaration (a field
// written wider by another program) is clamped to the largest value of that
// width (999...9 or -99...9), which keeps the key order monotone.
//
// A registered function maps one text to a text of the same length or of a
// fixed length; a result of another length is cut or blank-padded to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/status.h"
#include "xbase/field.h"

namespace xbase {

// The longest key an index file holds.
constexpr uint32_t kMaxKeyLength = 512;

// Named text functions that index expressions may call (the modules plug in
// their name folding here). Names are identifiers; case is ignored.
class FunctionRegistry {
  public:
    using Fn = std::function<std::string(std::string_view)>;
    struct Entry {
        std::string name;  // upper case
        Fn fn;
        int length = -1;  // -1: as long as its argument; else this fixed length
    };
    // InvalidArgument for a name that is not an identifier, is STR, UPPER or
    // DTOS, or is already registered.
    base::Status add(std::string_view name, Fn fn, int length = -1);
    const Entry* find(std::string_view name) const;

  private:
    std::vector<Entry> fns_;
};

class KeyExpr {
  public:
    enum class Type { Text, Number, Date };

    // InvalidArgument with "column N: ..." (1-based) when the text is not a
    // valid expression over `fields`.
    static base::Result<KeyExpr> compile(std::string_view text, const Fields& fields,
                                         const FunctionRegistry& functions = {});

    const std::string& text() const { return text_; }
    Type type() const { return type_; }
    uint32_t length() const { return length_; }

    // The key of a record (raw bytes, deletion flag at byte 0). A record
    // shorter than the fields read is taken as blank-padded.
    std::string key_of(std::string_view record) const;
    void key_into(std::string_view record, std::string& out) const;

    // Seek keys built from values. Text keys: the text as given, cut to the
    // key length and not padded (a shorter key seeks as a prefix). Number
    // keys: the value rounded to the field's decimals. Date keys: the date.
    // A value of the wrong kind, or out of range, is InvalidArgument.
    base::Result<std::string> seek_key(const base::Decimal& value) const;
    base::Result<std::string> seek_key(const base::Date& date) const;
    // From text, as a person types it (the `xbase seek` command): text keys
    // take it as is; number keys parse it with '.' as decimal point; date
    // keys accept YYYYMMDD, YYYY-MM-DD or dd/mm/yyyy.
    base::Result<std::string> seek_key(std::string_view text) const;

    // The value a number key stands for (nullopt for the unreadable key).
    std::optional<base::Decimal> number_of_key(std::string_view key) const;
    // A key for people: number keys as a decimal text, others as stored.
    std::string describe(std::string_view key) const;

  private:
    struct Node {
        enum Kind { FieldRef, Str, Upper, Dtos, Func, Concat } kind = FieldRef;
        char type = 'C';  // 'C' text, 'N' number, 'D' date
        uint32_t length = 0;
        int field = -1;               // FieldRef: index into fields_
        int width = 0, decimals = 0;  // Str
        int func = -1;                // Func: index into funcs_
        std::vector<int> kids;
    };
    friend class ExprParser;

    void eval(int node, std::string_view rec, std::string& out) const;
    std::optional<base::Decimal> number(const Field& f, std::string_view rec) const;
    static void encode_units(int64_t units, std::string& out);

    std::string text_;
    Type type_ = Type::Text;
    uint32_t length_ = 0;
    uint32_t record_needs_ = 0;  // bytes of the record the fields cover
    Fields fields_;              // the fields the expression reads
    std::vector<FunctionRegistry::Entry> funcs_;
    std::vector<Node> nodes_;
    int root_ = -1;
};

}  // namespace xbase
