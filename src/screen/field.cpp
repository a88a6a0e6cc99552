/*
 * Describes a field's shape with a Mask and edits its value key by key. A load function, which
 * must suit the mask's kind, puts the value in; apply passes each key to the handler for that
 * kind; display, cursor and the value getters read the result. Text and dates live in a
 * fixed-length buffer with a position, while numbers are kept as integer digits, decimal digits
 * and a sign. A loaded number stands untouched until a key starts editing it. The outcome tells
 * the caller whether the field was filled or the key refused.
 */
#include "screen/field.h"

#include <algorithm>

#include "base/cp1252.h"

namespace screen {

namespace {
constexpr int kDateWidth = 10;  // dd/mm/yyyy
// Positions 2 and 5 hold the separators; the cursor steps over them and typing never replaces
// them.
bool is_date_slot(int p) {
    return p != 2 && p != 5;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string group_thousands(const std::string& digits, char sep) {
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // A separator goes wherever the digits left are a multiple of three: "1234567" gets one
        // before i = 1 (6 left) and i = 4 (3 left), giving 1.234.567.
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[static_cast<size_t>(i)];
    }
    return out;
}
}  // namespace

Mask Mask::text(int width, bool upper) {
    Mask m;
    m.kind = MaskKind::Text;
    // At least one column, because the text editor keeps its position on a character of the
    // buffer.
    m.width = std::max(width, 1);
    m.upper = upper;
    return m;
}

Mask Mask::whole(int digits) {
    Mask m;
    m.kind = MaskKind::Whole;
    m.digits = std::clamp(digits, 1, 18);
    return m;
}

Mask Mask::number(int digits, int decimals, bool thousands, bool sign) {
    Mask m;
    m.kind = MaskKind::Number;
    m.digits = std::clamp(digits, 1, 18);
    // Digits and decimals together stay within 18: 15 digits with 6 decimals asked for gives 3
    // decimals.
    m.decimals = std::clamp(decimals, 0, 18 - m.digits);
    m.thousands = thousands;
    m.sign = sign;
    return m;
}

Mask Mask::date() {
    Mask m;
    m.kind = MaskKind::Date;
    return m;
}

int Mask::display_width() const {
    switch (kind) {
        case MaskKind::Text:
            return width;
        case MaskKind::Date:
            return kDateWidth;
        case MaskKind::Whole:
            return digits;
        case MaskKind::Number:
            // Counts the widest value: 7 digits, 2 decimals, thousands and sign take 7 + 2 + 3 + 1
            // = 13 columns, as in "-1.234.567,89".
            return digits + (thousands ? (digits - 1) / 3 : 0) + (decimals > 0 ? decimals + 1 : 0) +
                   (sign ? 1 : 0);
    }
    return width;
}

// Right-aligns the value in the mask's width, or fills the width with asterisks when it does not
// fit, so a cut number is never taken for a real one.
std::string format_number(const base::Decimal& v, const Mask& m, char decimal) {
    int width = m.display_width();
    int decimals = m.kind == MaskKind::Number ? m.decimals : 0;
    char thousands = (m.kind == MaskKind::Number && m.thousands) ? (decimal == ',' ? '.' : ',') : 0;
    base::Decimal shown = v.rounded(decimals);
    if (shown.sign() < 0 && !m.sign) return std::string(static_cast<size_t>(width), '*');
    // Digits beyond the mask do not fit, whatever the separators.
    base::Decimal limit = base::Decimal::units(1, 0);
    // The limit is 10 to the power of digits, compared after rounding: with 3 digits and no
    // decimals, 999.6 becomes 1000 and no longer fits.
    for (int i = 0; i < m.digits; ++i) limit *= base::Decimal::of(10);
    if (shown.abs() >= limit) return std::string(static_cast<size_t>(width), '*');
    std::string text = shown.format(decimals, decimal, thousands);
    if (static_cast<int>(text.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return base::pad_left(text, static_cast<size_t>(width));
}

// Any decimal character but '.' is taken as ',', and the thousands separator is the other of the
// two, so they cannot coincide. The field starts with an empty value of its kind.
FieldEditor::FieldEditor(const Mask& mask, char decimal, bool insert)
    : mask_(mask),
      decimal_(decimal == '.' ? '.' : ','),
      thousands_(decimal_ == ',' ? '.' : ','),
      insert_(insert) {
    switch (mask_.kind) {
        case MaskKind::Text:
            load_text("");
            break;
        case MaskKind::Date:
            load_date(base::Date());
            break;
        default:
            load_number(base::Decimal());
            break;
    }
}

void FieldEditor::load_text(std::string_view value) {
    buf_ = base::pad_right(value, static_cast<size_t>(mask_.display_width()));
    pos_ = 0;
    changed_ = false;
}

void FieldEditor::load_whole(int64_t value) {
    load_number(base::Decimal::of(value));
}

// Keeps the value itself in loaded_ and also splits it into digits. While fresh_ is set the field
// shows and returns loaded_; the digits matter once Backspace starts editing them.
void FieldEditor::load_number(const base::Decimal& value) {
    loaded_ = value;
    fresh_ = true;
    changed_ = false;
    int decimals = mask_.kind == MaskKind::Number ? mask_.decimals : 0;
    base::Decimal r = value.rounded(decimals);
    neg_ = r.sign() < 0 && mask_.sign;
    std::string s = r.abs().str();  // "1234.50"
    size_t dot = s.find('.');
    ip_ = s.substr(0, dot);
    dp_ = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    // A zero integer part is held as no digits, and trailing decimal zeros are dropped, so 1234.50
    // becomes "1234" and "5". One Backspace then removes the 5.
    if (ip_ == "0") ip_.clear();
    while (!dp_.empty() && dp_.back() == '0') dp_.pop_back();
    in_dec_ = !dp_.empty();
    // A value the mask cannot hold leaves no digits to edit, but loaded_ still has it: number()
    // returns it and display() shows asterisks until a key changes the field.
    if (static_cast<int>(ip_.size()) > mask_.digits || (r.sign() < 0 && !mask_.sign)) {
        ip_.clear();
        dp_.clear();
        in_dec_ = false;
        neg_ = false;
    }
}

void FieldEditor::load_date(const base::Date& value) {
    buf_ = value.dmy();
    pos_ = 0;
    changed_ = false;
}

// Text and dates only get their cursor back at the start; numbers are also made fresh again.
void FieldEditor::rewind() {
    pos_ = 0;
    if (mask_.kind == MaskKind::Whole || mask_.kind == MaskKind::Number) {
        // The refused value stays shown; the next key types over it.
        base::Decimal v = number();
        // load_number clears changed_, so the flag is carried across it; otherwise what the user
        // typed would pass for an untouched value.
        bool ch = changed_;
        load_number(v);
        changed_ = ch;
    }
}

FieldEditor::Outcome FieldEditor::apply(const Key& key) {
    // Handled ahead of the kinds, so Ins switches the mode in every field, though of the three
    // handlers only apply_text uses it.
    if (key.is(KeyKind::Ins)) {
        insert_ = !insert_;
        return Outcome::Edited;
    }
    switch (mask_.kind) {
        case MaskKind::Text:
            return apply_text(key);
        case MaskKind::Date:
            return apply_date(key);
        default:
            return apply_number(key);
    }
}

// The buffer keeps its length throughout: whatever removes a character adds a blank at the end,
// and an insertion drops the last one. pos_ stays between 0 and width - 1.
FieldEditor::Outcome FieldEditor::apply_text(const Key& k) {
    const int width = static_cast<int>(buf_.size());
    switch (k.kind) {
        case KeyKind::Left:
            if (pos_ > 0) --pos_;
            return Outcome::Edited;
        case KeyKind::Right:
            if (pos_ < width - 1) ++pos_;
            return Outcome::Edited;
        case KeyKind::Home:
            pos_ = 0;
            return Outcome::Edited;
        case KeyKind::End: {
            size_t last = buf_.find_last_not_of(' ');
            // Goes just after the last non-blank character: "AB" in a field of 5 gives position 2,
            // a full field gives 4, a blank one 0.
            pos_ = last == std::string::npos ? 0 : std::min(static_cast<int>(last) + 1, width - 1);
            return Outcome::Edited;
        }
        case KeyKind::Backspace:
            if (pos_ == 0) return Outcome::Edited;
            --pos_;
            buf_.erase(static_cast<size_t>(pos_), 1);
            buf_ += ' ';
            changed_ = true;
            return Outcome::Edited;
        case KeyKind::Del:
            buf_.erase(static_cast<size_t>(pos_), 1);
            buf_ += ' ';
            changed_ = true;
            return Outcome::Edited;
        default:
            break;
    }
    if (!k.is_printable()) return Outcome::Edited;
    char c = mask_.forces_upper() ? base::upper_1252(k.ch) : k.ch;
    // Inserting pushes the rest right and loses the last character, blank or not: X at the start
    // of "ABC" in a width of 3 gives "XAB".
    if (insert_) {
        buf_.insert(static_cast<size_t>(pos_), 1, c);
        buf_.pop_back();
    } else {
        buf_[static_cast<size_t>(pos_)] = c;
    }
    changed_ = true;
    // At the last column the cursor stays there, since pos_ must still index the buffer, and
    // Filled reports that the end was reached.
    if (++pos_ >= width) {
        pos_ = width - 1;
        return Outcome::Filled;
    }
    return Outcome::Edited;
}

void FieldEditor::clear_number() {
    fresh_ = false;
    neg_ = false;
    in_dec_ = false;
    ip_.clear();
    dp_.clear();
    changed_ = true;
}

// Numbers are typed from left to right with no cursor movement: a key adds at the end, Backspace
// takes from the end and Del empties everything.
FieldEditor::Outcome FieldEditor::apply_number(const Key& k) {
    const int decimals = mask_.kind == MaskKind::Number ? mask_.decimals : 0;
    switch (k.kind) {
        case KeyKind::Del:
            clear_number();
            return Outcome::Edited;
        case KeyKind::Backspace:
            // Unlike a digit, Backspace does not clear a fresh value; it goes on from the digits
            // load_number split off.
            fresh_ = false;
            changed_ = true;
            // Undoes the typing in reverse: decimals first, then the separator, then integer
            // digits, and last the minus sign.
            if (in_dec_) {
                if (!dp_.empty())
                    dp_.pop_back();
                else
                    in_dec_ = false;
            } else if (!ip_.empty()) {
                ip_.pop_back();
            } else {
                neg_ = false;
            }
            return Outcome::Edited;
        case KeyKind::Char:
            break;
        default:
            return Outcome::Edited;  // Left, Right, Home, End: nothing to move over
    }
    char c = k.ch;
    if (is_digit(c)) {
        // The first digit replaces the loaded value instead of being added to it.
        if (fresh_) clear_number();
        changed_ = true;
        if (!in_dec_) {
            if (static_cast<int>(ip_.size()) >= mask_.digits) return Outcome::Refused;
            ip_ += c;
            // With 3 digits and 2 decimals, typing 1234 gives 123 and then 4 as the first decimal.
            // Without decimals the last digit fills the field.
            if (static_cast<int>(ip_.size()) == mask_.digits) {
                if (decimals == 0) return Outcome::Filled;
                in_dec_ = true;  // on to the decimals, as past the separator
            }
            return Outcome::Edited;
        }
        if (static_cast<int>(dp_.size()) >= decimals) return Outcome::Refused;
        dp_ += c;
        return static_cast<int>(dp_.size()) == decimals ? Outcome::Filled : Outcome::Edited;
    }
    if (c == decimal_ && decimals > 0) {
        if (fresh_) clear_number();
        if (in_dec_) return Outcome::Refused;
        in_dec_ = true;
        changed_ = true;
        return Outcome::Edited;
    }
    if (c == thousands_ && mask_.thousands)
        return Outcome::Edited;  // typed as people write it; placed by the mask
    // A sign may come at any point, before or after the digits: '-' sets it and '+' removes it. On
    // a fresh value it starts a new number rather than negating the loaded one.
    if ((c == '-' || c == '+') && mask_.sign) {
        if (fresh_) clear_number();
        neg_ = c == '-';
        changed_ = true;
        return Outcome::Edited;
    }
    if (!k.is_printable()) return Outcome::Edited;
    return Outcome::Refused;
}

// Dates are always overtyped in place, so the buffer keeps its ten characters. The two helpers
// jump the separators, from 1 to 3 and back, and give 10 or -1 when there is no further slot.
FieldEditor::Outcome FieldEditor::apply_date(const Key& k) {
    auto next = [](int p) {
        ++p;
        while (p < kDateWidth && !is_date_slot(p)) ++p;
        return p;
    };
    auto prev = [](int p) {
        --p;
        while (p >= 0 && !is_date_slot(p)) --p;
        return p;
    };
    switch (k.kind) {
        case KeyKind::Left:
            if (prev(pos_) >= 0) pos_ = prev(pos_);
            return Outcome::Edited;
        case KeyKind::Right:
            if (next(pos_) < kDateWidth) pos_ = next(pos_);
            return Outcome::Edited;
        case KeyKind::Home:
            pos_ = 0;
            return Outcome::Edited;
        case KeyKind::End:
            pos_ = kDateWidth - 1;
            return Outcome::Edited;
        case KeyKind::Backspace:
            if (prev(pos_) < 0) return Outcome::Edited;
            pos_ = prev(pos_);
            // Blanks the slot without pulling the later ones left, which would move digits across
            // the separators.
            buf_[static_cast<size_t>(pos_)] = ' ';
            changed_ = true;
            return Outcome::Edited;
        case KeyKind::Del:
            buf_[static_cast<size_t>(pos_)] = ' ';
            changed_ = true;
            return Outcome::Edited;
        case KeyKind::Char:
            break;
        default:
            return Outcome::Edited;
    }
    // A blank is accepted as well, to clear a slot. Other printable characters, a typed '/'
    // included, are refused; the rest are ignored.
    if (!is_digit(k.ch) && k.ch != ' ')
        return k.is_printable() ? Outcome::Refused : Outcome::Edited;
    buf_[static_cast<size_t>(pos_)] = k.ch;
    changed_ = true;
    // After the last digit pos_ stays on it, so it still indexes the buffer and can be overtyped.
    if (next(pos_) >= kDateWidth) return Outcome::Filled;
    pos_ = next(pos_);
    return Outcome::Edited;
}

std::string FieldEditor::number_in_progress() const {
    std::string s;
    if (neg_) s += '-';
    std::string ip = ip_;
    // A number begun with the separator shows a leading zero: ",5" appears as "0,5". ip_ itself
    // stays empty.
    if (ip.empty() && in_dec_) ip = "0";
    s += mask_.thousands ? group_thousands(ip, thousands_) : ip;
    if (in_dec_) s += decimal_ + dp_;
    return s;
}

std::string FieldEditor::display() const {
    switch (mask_.kind) {
        case MaskKind::Text:
        case MaskKind::Date:
            return buf_;
        default:
            break;
    }
    // A fresh value is right-aligned by its mask; once edited, the digits are shown from the left
    // as typed, and jump to the right again when the value is reloaded.
    if (fresh_) return format_number(loaded_, mask_, decimal_);
    return base::pad_right(number_in_progress(), static_cast<size_t>(mask_.display_width()));
}

// For numbers the cursor is at the left on a fresh value, then just after the typed text, held
// within the last column.
int FieldEditor::cursor() const {
    if (mask_.kind == MaskKind::Text || mask_.kind == MaskKind::Date) return pos_;
    if (fresh_) return 0;
    return std::min(static_cast<int>(number_in_progress().size()), mask_.display_width() - 1);
}

base::Decimal FieldEditor::number() const {
    // An untouched field gives back the loaded value with all its decimals, not the rounded one on
    // display.
    if (fresh_) return loaded_;
    int decimals = mask_.kind == MaskKind::Number ? mask_.decimals : 0;
    // The text is built with '.' whatever the field's own separator, to match the parse below. No
    // digits at all count as 0.
    std::string s = ip_.empty() ? "0" : ip_;
    if (!dp_.empty()) s += "." + dp_;
    base::Decimal v = base::Decimal::parse(s, '.').value_or(base::Decimal()).with_scale(decimals);
    return neg_ ? -v : v;
}

int64_t FieldEditor::whole() const {
    return number().whole();
}

// Tells three cases apart: all slots blank give an empty Date, a partly filled or non-digit slot
// gives nullopt, and a complete one gives whatever parse_dmy makes of it.
std::optional<base::Date> FieldEditor::date() const {
    bool blank = true, digits = true;
    for (int p = 0; p < kDateWidth; ++p) {
        if (!is_date_slot(p)) continue;
        char c = buf_[static_cast<size_t>(p)];
        if (c != ' ') blank = false;
        if (!is_digit(c)) digits = false;
    }
    if (blank) return base::Date();
    if (!digits) return std::nullopt;
    return base::Date::parse_dmy(buf_);
}

}  // namespace screen
