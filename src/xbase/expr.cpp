/*
 * Turns the text of an index expression into a compiled KeyExpr and then turns raw records into
 * keys with it. The parser appends nodes to a flat array, children before parents, and links them
 * by index; types, widths and lengths are settled there, so evaluation can walk the tree from the
 * root without reporting errors. Evaluation appends bytes to one output string, and their byte
 * order is meant to be the order of the values. The seek functions build their keys with the same
 * rounding and encoding, so a sought value meets the stored key byte for byte.
 */
#include "xbase/expr.h"

#include <cstring>

#include "base/cp1252.h"

namespace xbase {

using base::Code;
using base::Date;
using base::Decimal;
using base::Result;
using base::Status;

namespace {

// Plain ASCII ranges, independent of the locale; a byte above 0x7F never belongs to a name.
bool ident_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool ident_char(char c) {
    return ident_start(c) || (c >= '0' && c <= '9');
}
// Expects the name already in upper case, as add() passes it.
bool is_builtin(std::string_view upper) {
    return upper == "STR" || upper == "UPPER" || upper == "DTOS";
}

constexpr int64_t kMaxUnits = 999'999'999'999'999'999;  // 18 digits: what 8 key bytes hold

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
// The top byte is widened to unsigned before the shift, because 0x80 << 24 does not fit a signed
// int.
uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

// The largest number of integer digits a value of the field can show.
int integer_digits(const Field& f) {
    switch (f.type) {
        case 'I':
            // A 32-bit integer reaches 2147483648, ten digits; 'Y' below reaches
            // 922337203685477.5807, fifteen before the point.
            return 10;
        case 'Y':
            return 15;
        default:
            // The decimal point takes a byte of the field too: length 8 with 2 decimals leaves 8 -
            // 3 = 5 integer digits.
            return static_cast<int>(f.length) - (f.decimals > 0 ? f.decimals + 1 : 0);
    }
}
// 'I' and 'Y' have a fixed scale, so the descriptor's decimals are ignored for them; number()
// reads 'Y' with the same 4.
int field_decimals(const Field& f) {
    return f.type == 'I' ? 0 : f.type == 'Y' ? 4 : f.decimals;
}

}  // namespace

// The name is stored in upper case, which is what find() compares with. Length 0 is refused since
// it would add nothing to a key; a negative length means the result is as long as the argument,
// which call() works out.
Status FunctionRegistry::add(std::string_view name, Fn fn, int length) {
    std::string up = base::upper_ascii(name);
    bool ok = !up.empty() && ident_start(up[0]);
    for (char c : up) ok = ok && ident_char(c);
    if (!ok || is_builtin(up) || find(up) || !fn || length == 0 ||
        length > static_cast<int>(kMaxKeyLength))
        return Status::error(Code::InvalidArgument, "register key function", "", 0,
                             "cannot register '" + std::string(name) + "'");
    fns_.push_back({std::move(up), std::move(fn), length});
    return Status::ok();
}

// The pointer leads into the vector, so a later add() may invalidate it; call() copies the entry
// at once.
const FunctionRegistry::Entry* FunctionRegistry::find(std::string_view name) const {
    std::string up = base::upper_ascii(name);
    for (const auto& e : fns_)
        if (e.name == up) return &e;
    return nullptr;
}

// Recursive descent over the expression text; builds KeyExpr::nodes_.
class ExprParser {
  public:
    ExprParser(KeyExpr& k, std::string_view text, const Fields& fields, const FunctionRegistry& fns)
        : k_(k), s_(text), fields_(fields), fns_(fns) {}

    // The whole text must be used up: in "A B" the expression ends after A and the B is reported.
    // The root is set only once everything has parsed.
    Status run() {
        auto r = expr();
        if (!r) return r.status();
        skip();
        if (pos_ < s_.size()) return fail("unexpected '" + std::string(1, s_[pos_]) + "'");
        k_.root_ = *r;
        return Status::ok();
    }

  private:
    using Node = KeyExpr::Node;

    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    Status fail(const std::string& what) const { return fail_at(pos_, what); }
    // `at` counts from 0, the column in the message from 1.
    Status fail_at(size_t at, const std::string& what) const {
        return Status::error(
            Code::InvalidArgument, "compile index expression", "", 0,
            "\"" + std::string(s_) + "\" column " + std::to_string(at + 1) + ": " + what);
    }
    // Blanks are skipped even when the character does not match, so pos_ can move on a false
    // return. Callers that need the start of a token for a message save it beforehand.
    bool eat(char c) {
        skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Nodes are referred to by index because push_back may move the array; a reference from node()
    // holds only until the next add().
    int add(Node n) {
        k_.nodes_.push_back(std::move(n));
        return static_cast<int>(k_.nodes_.size()) - 1;
    }
    const Node& node(int i) const { return k_.nodes_[i]; }
    static const char* kind_name(char t) {
        return t == 'N' ? "a number" : t == 'D' ? "a date" : "a text";
    }

    // A single term is returned as it is, without a Concat node around it. That is how a lone
    // number or date field keeps its type up to the root and gets a number or date key.
    Result<int> expr() {
        skip();
        size_t at = pos_;
        auto first = term();
        if (!first) return first;
        // Only looks at the '+'; the loop below consumes it.
        if (!(skip(), pos_ < s_.size() && s_[pos_] == '+')) return first;
        Node cat;
        cat.kind = Node::Concat;
        cat.kids.push_back(*first);
        std::vector<size_t> starts{at};
        while (eat('+')) {
            skip();
            starts.push_back(pos_);
            auto t = term();
            if (!t) return t;
            cat.kids.push_back(*t);
        }
        // Types are checked after all terms have parsed, with the saved starts giving the column
        // of the offending one. The lengths add up: a 20-byte text + DTOS(date) makes a 28-byte
        // key.
        for (size_t i = 0; i < cat.kids.size(); ++i) {
            const Node& n = node(cat.kids[i]);
            if (n.type != 'C')
                return fail_at(starts[i], std::string("'+' joins texts and this is ") +
                                              kind_name(n.type) +
                                              (n.type == 'N' ? " (use STR)" : " (use DTOS)"));
            cat.length += n.length;
        }
        return add(std::move(cat));
    }

    // Parentheses leave no node behind; the inner node's index is handed up, so (F) is the same as
    // F, type included.
    Result<int> term() {
        skip();
        size_t at = pos_;
        if (eat('(')) {
            auto e = expr();
            if (!e) return e;
            if (!eat(')')) return fail("')' expected");
            return e;
        }
        if (pos_ >= s_.size()) return fail("a field or function expected");
        if (!ident_start(s_[pos_])) return fail("a field or function expected");
        while (pos_ < s_.size() && ident_char(s_[pos_])) ++pos_;
        std::string name(s_.substr(at, pos_ - at));
        std::string up = base::upper_ascii(name);
        // The parenthesis decides between function and field, and blanks may precede it. A field
        // named STR can therefore still be used when no '(' follows.
        if (eat('(')) return call(up, at);
        int f = find_field(fields_, name);
        if (f < 0) return fail_at(at, "no field named " + up);
        const Field& fd = fields_[f];
        Node n;
        n.kind = Node::FieldRef;
        // The field is copied into the KeyExpr, once per mention, so evaluation does not depend on
        // the caller's field list staying alive.
        n.field = static_cast<int>(k_.fields_.size());
        k_.fields_.push_back(fd);
        switch (fd.type) {
            case 'C':
                n.type = 'C';
                n.length = fd.length;
                break;
            case 'N':
            case 'F':
            case 'I':
            case 'Y':
                // The length stays 0 here: compile() gives a lone number 8 bytes, and STR sets its
                // own width.
                n.type = 'N';
                break;
            case 'D':
                n.type = 'D';
                n.length = 8;
                break;
            default:
                return fail_at(at, "field " + up + " of type " + std::string(1, fd.type) +
                                       " cannot be part of a key");
        }
        // number() reads 4 bytes for 'I' and 8 for 'Y' whatever the descriptor says, so a shorter
        // field would let it read past the bytes counted in record_needs_.
        if (fd.type == 'I' && fd.length < 4) return fail_at(at, "field " + up + " is damaged");
        if (fd.type == 'Y' && fd.length < 8) return fail_at(at, "field " + up + " is damaged");
        // Keeps the furthest end of the fields read; key_into() pads shorter records up to it.
        k_.record_needs_ = std::max(k_.record_needs_, fd.offset + fd.length);
        return add(std::move(n));
    }

    // Reading stops once the value passes 1000, so a long run of digits cannot overflow: 99999999
    // stops at 9999 and then fails the range check. This relies on hi being at most 1000; the
    // callers pass 64 and 15.
    Result<int> integer(int lo, int hi) {
        skip();
        size_t at = pos_;
        int v = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && v <= 1000)
            v = v * 10 + (s_[pos_++] - '0');
        if (pos_ == at) return fail("a whole number expected");
        if (v < lo || v > hi)
            return fail_at(at,
                           "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
        return v;
    }

    // Entered with '(' already consumed; `up` is the name in upper case and `at` its start. The
    // argument is parsed first, and then each function checks its type. The result keeps the
    // node's default type, text, for every function.
    Result<int> call(const std::string& up, size_t at) {
        skip();
        size_t arg_at = pos_;
        auto arg = expr();
        if (!arg) return arg;
        const char arg_type = node(*arg).type;
        Node n;
        n.kind = Node::Str;
        n.kids.push_back(*arg);
        if (up == "STR") {
            if (arg_type != 'N')
                return fail_at(arg_at,
                               std::string("STR needs a number, not ") + kind_name(arg_type));
            n.width = 10;
            if (eat(',')) {
                auto w = integer(1, 64);
                if (!w) return w;
                n.width = *w;
                if (eat(',')) {
                    auto d = integer(0, 15);
                    if (!d) return d;
                    n.decimals = *d;
                }
            }
            // Room is needed for the point and at least one digit before it: STR(F,4,2) can show
            // 9.99, while STR(F,3,2) is refused.
            if (n.decimals > 0 && n.decimals + 2 > n.width)
                return fail_at(at, "STR width " + std::to_string(n.width) + " leaves no room for " +
                                       std::to_string(n.decimals) + " decimals");
            // Only field references have type 'N', so the argument is sure to be one and its field
            // index is valid. eval() relies on the same.
            const Field& f = k_.fields_[node(*arg).field];
            // Dropping decimals can carry into a new digit, hence the extra 1: 99.99 shown without
            // decimals is 100. A field of length 8 with 2 decimals under STR(F,8,1) needs 5 + 1 +
            // 2 = 8 and just fits.
            int need = integer_digits(f) + (n.decimals < field_decimals(f) ? 1 : 0) +
                       (n.decimals > 0 ? n.decimals + 1 : 0);
            if (need > n.width)
                return fail_at(at, "STR width " + std::to_string(n.width) +
                                       " cannot hold every value of " + base::upper_ascii(f.name) +
                                       " (needs " + std::to_string(need) + ")");
            n.type = 'C';
            n.length = static_cast<uint32_t>(n.width);
        } else if (up == "UPPER") {
            if (arg_type != 'C')
                return fail_at(arg_at,
                               std::string("UPPER needs a text, not ") + kind_name(arg_type));
            n.kind = Node::Upper;
            n.length = node(*arg).length;
        } else if (up == "DTOS") {
            if (arg_type != 'D')
                return fail_at(arg_at,
                               std::string("DTOS needs a date, not ") + kind_name(arg_type));
            n.kind = Node::Dtos;
            n.length = 8;
        } else if (const auto* fn = fns_.find(up)) {
            if (arg_type != 'C')
                return fail_at(arg_at, up + " needs a text, not " + kind_name(arg_type));
            n.kind = Node::Func;
            n.func = static_cast<int>(k_.funcs_.size());
            // The entry is copied, function included, so the compiled expression does not need the
            // registry later.
            k_.funcs_.push_back(*fn);
            n.length = fn->length < 0 ? node(*arg).length : static_cast<uint32_t>(fn->length);
        } else {
            return fail_at(at, "no function named " + up);
        }
        if (!eat(')')) return fail("')' expected");
        return add(std::move(n));
    }

    KeyExpr& k_;
    std::string_view s_;
    size_t pos_ = 0;
    const Fields& fields_;
    const FunctionRegistry& fns_;
};

// The parser fills in nodes, fields and functions; what is left here is to derive the key's type
// and length from the root and to apply the limits on the key as a whole.
Result<KeyExpr> KeyExpr::compile(std::string_view text, const Fields& fields,
                                 const FunctionRegistry& functions) {
    KeyExpr k;
    k.text_ = std::string(text);
    ExprParser p(k, text, fields, functions);
    if (Status s = p.run(); !s) return s;
    const Node& root = k.nodes_[k.root_];
    k.type_ = root.type == 'N' ? Type::Number : root.type == 'D' ? Type::Date : Type::Text;
    k.length_ = root.type == 'N' ? 8 : root.length;
    if (root.type == 'N') {
        const Field& f = k.fields_[root.field];
        // Number keys hold at most 18 digits, decimals included. Length 19 with 2 decimals gives
        // 16 + 2 = 18 and passes; length 20 gives 19 and is refused. 'I' and 'Y' are stored as
        // binary integers and skip this check.
        if ((f.type == 'N' || f.type == 'F') && integer_digits(f) + f.decimals > 18)
            return Status::error(Code::InvalidArgument, "compile index expression", "", 0,
                                 "\"" + k.text_ + "\": field " + base::upper_ascii(f.name) +
                                     " is too wide for a number key (use STR)");
    }
    if (k.length_ == 0 || k.length_ > kMaxKeyLength)
        return Status::error(Code::InvalidArgument, "compile index expression", "", 0,
                             "\"" + k.text_ + "\": the key is " + std::to_string(k.length_) +
                                 " bytes long; at most " + std::to_string(kMaxKeyLength) +
                                 " are allowed");
    return k;
}

// Reads through the raw pointer without a bounds check, so `rec` must cover record_needs_ bytes,
// which key_into() ensures. 'I' goes through int32_t to regain its sign; 'Y' is a 64-bit count of
// ten-thousandths, 12345 being 1.2345.
std::optional<Decimal> KeyExpr::number(const Field& f, std::string_view rec) const {
    const char* p = rec.data() + f.offset;
    switch (f.type) {
        case 'I':
            return Decimal::of(static_cast<int32_t>(le32(p)));
        case 'Y': {
            uint64_t v = le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
            return Decimal::units(static_cast<int64_t>(v), 4);
        }
        default:
            return Decimal::parse_field(rec.substr(f.offset, f.length));
    }
}

// Flipping the sign bit puts negatives below positives when bytes are compared as unsigned: -1
// becomes 7F FF .. FF, 0 becomes 80 00 .. 00 and 1 becomes 80 00 .. 01. The high byte goes first
// so that it decides first.
void KeyExpr::encode_units(int64_t units, std::string& out) {
    uint64_t u = static_cast<uint64_t>(units) ^ 0x8000'0000'0000'0000ull;
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(u >> (i * 8)));
}

// Appends the node's bytes to `out` and leaves what is already there, so a Concat is simply its
// kids evaluated in turn.
void KeyExpr::eval(int ni, std::string_view rec, std::string& out) const {
    const Node& n = nodes_[ni];
    switch (n.kind) {
        case Node::FieldRef: {
            const Field& f = fields_[n.field];
            if (n.type == 'C') {
                out.append(rec.data() + f.offset, f.length);
            } else if (n.type == 'D') {
                auto d = Date::parse_dbf(rec.substr(f.offset, 8));
                // The blanks keep the length at 8 and sort before any digit.
                out += d ? d->dbf() : std::string(8, ' ');
            } else {  // a number field alone: the order-preserving encoding
                auto v = number(f, rec);
                int dec = field_decimals(f);
                // The limit also keeps the eight zero bytes free as a mark: they would decode to
                // the smallest 64-bit integer, far below -kMaxUnits, so no real value shares them.
                if (v && v->rounded(dec).abs() <= Decimal::units(kMaxUnits, dec))
                    encode_units(v->scaled_units(dec), out);
                else
                    out.append(8, '\0');
            }
            return;
        }
        case Node::Str: {
            const Field& f = fields_[nodes_[n.kids[0]].field];
            auto v = number(f, rec).value_or(Decimal());
            auto t = v.field_text(n.width, n.decimals);
            if (t) {
                out += *t;
            } else {  // beyond the field's own declaration: clamp, keeping the order
                // The nines fill what the point, the decimals and a minus sign leave. With width 8
                // and 2 decimals a positive value becomes 99999.99 and a negative one -9999.99.
                int ints = n.width - (n.decimals > 0 ? n.decimals + 1 : 0) - (v.sign() < 0 ? 1 : 0);
                std::string s = v.sign() < 0 ? "-" : "";
                s.append(std::max(ints, 0), '9');
                if (n.decimals > 0) s += "." + std::string(n.decimals, '9');
                out += base::pad_left(s, n.width);
            }
            return;
        }
        case Node::Upper: {
            // Only the bytes appended by the argument are raised; earlier parts of a joined key in
            // `out` stay as they are.
            size_t start = out.size();
            eval(n.kids[0], rec, out);
            for (size_t i = start; i < out.size(); ++i) out[i] = base::upper_1252(out[i]);
            return;
        }
        case Node::Dtos:
            // A date already evaluates to its YYYYMMDD text; DTOS changes only the type seen by
            // the parser, so that '+' accepts it.
            eval(n.kids[0], rec, out);
            return;
        case Node::Func: {
            // The argument gets a string of its own, since the function must see just that text
            // and not the key built so far.
            std::string arg;
            eval(n.kids[0], rec, arg);
            std::string r = funcs_[n.func].fn(arg);
            // Every key must have the length worked out at compile time, whatever the function
            // returns.
            r.resize(n.length, ' ');
            out += r;
            return;
        }
        case Node::Concat:
            for (int k : n.kids) eval(k, rec, out);
            return;
    }
}

// The one place where a record's length is checked; eval() and number() rely on it. `out` is
// cleared first, so a caller can reuse one string for many records.
void KeyExpr::key_into(std::string_view record, std::string& out) const {
    out.clear();
    if (record.size() < record_needs_) {
        std::string padded(record);
        padded.resize(record_needs_, ' ');
        eval(root_, padded, out);
    } else {
        eval(root_, record, out);
    }
}

std::string KeyExpr::key_of(std::string_view record) const {
    std::string k;
    k.reserve(length_);
    key_into(record, k);
    return k;
}

// Rounds to the field's decimals just as eval() does: with 2 decimals, 12.344 seeks 12.34, that is
// 1234 units. A value out of range is an error here, whereas a record holding one gets the zero
// key.
Result<std::string> KeyExpr::seek_key(const Decimal& value) const {
    if (type_ != Type::Number)
        return Status::error(Code::InvalidArgument, "seek", "", 0,
                             "\"" + text_ + "\" is not a number key");
    int dec = field_decimals(fields_[nodes_[root_].field]);
    Decimal r = value.rounded(dec);
    if (r.abs() > Decimal::units(kMaxUnits, dec))
        return Status::error(Code::InvalidArgument, "seek", "", 0,
                             value.str() + " is out of range");
    std::string k;
    encode_units(r.scaled_units(dec), k);
    return k;
}

// The same YYYYMMDD text that eval() writes for a date field.
Result<std::string> KeyExpr::seek_key(const Date& date) const {
    if (type_ != Type::Date)
        return Status::error(Code::InvalidArgument, "seek", "", 0,
                             "\"" + text_ + "\" is not a date key");
    return date.dbf();
}

Result<std::string> KeyExpr::seek_key(std::string_view text) const {
    switch (type_) {
        case Type::Text:
            return std::string(text.substr(0, length_));
        case Type::Number: {
            auto v = Decimal::parse(text, '.');
            if (!v)
                return Status::error(Code::InvalidArgument, "seek", "", 0,
                                     "'" + std::string(text) + "' is not a number");
            return seek_key(*v);
        }
        case Type::Date: {
            auto t = base::alltrim(text);
            // Blank input seeks the eight blanks that empty and unreadable dates are stored under.
            if (t.empty()) return std::string(8, ' ');
            // YYYYMMDD is tried only on exactly 8 characters; if that fails, the other two forms
            // still get their turn.
            auto d = t.size() == 8 ? Date::parse_dbf(t) : std::nullopt;
            if (!d) d = Date::parse_iso(t);
            if (!d) d = Date::parse_dmy(t);
            if (!d)
                return Status::error(Code::InvalidArgument, "seek", "", 0,
                                     "'" + std::string(text) + "' is not a date");
            return seek_key(*d);
        }
    }
    return std::string(text);
}

// Undoes encode_units(): the bytes are gathered high first and the sign bit is flipped back. With
// 2 decimals, a key ending in 04 D2 after 80 and zeros is 1234 units, or 12.34. Eight zero bytes
// mark an unreadable field and give nullopt.
std::optional<Decimal> KeyExpr::number_of_key(std::string_view key) const {
    if (type_ != Type::Number || key.size() != 8) return std::nullopt;
    uint64_t u = 0;
    for (unsigned char c : key) u = (u << 8) | c;
    if (u == 0) return std::nullopt;
    int64_t units = static_cast<int64_t>(u ^ 0x8000'0000'0000'0000ull);
    return Decimal::units(units, field_decimals(fields_[nodes_[root_].field]));
}

// Text and date keys come back byte for byte, padding included.
std::string KeyExpr::describe(std::string_view key) const {
    if (type_ != Type::Number) return std::string(key);
    auto v = number_of_key(key);
    return v ? v->str() : "(not a number)";
}

}  // namespace xbase
