// Edit masks and the editor of one input field.
//
// A mask fixes what a field accepts and how wide it is:
//   - text of a width, optionally forced to upper case (a one-character
//     answer always is);
//   - whole numbers of n digits;
//   - numbers of n integer digits and d decimals, optionally with a thousands
//     separator and a sign;
//   - dates dd/mm/yyyy (all blank is the empty date);
// and any of them may be hidden (typed in the background colour).
//
// Text and dates are edited in place: typing overwrites (or inserts, in
// insert mode) at the cursor, Left/Right/Home/End move, Backspace and Del
// delete. Numbers are typed from the left like on a calculator: the first
// key typed replaces the value shown (typing over), the decimal separator
// moves to the decimals, Backspace takes back the last digit, Del clears.
// Typing the last position of a field ends it as if Enter were pressed
// (Outcome::Filled): the caller sounds the beep.
//
// The decimal separator of data entry is ',' or '.' (the other one is the
// thousands separator); the editor is told which.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/decimal.h"
#include "screen/keys.h"

namespace screen {

enum class MaskKind : uint8_t { Text, Whole, Number, Date };

struct Mask {
    MaskKind kind = MaskKind::Text;
    int width = 1;       // Text: characters
    bool upper = false;  // Text: letters forced to upper case
    int digits = 0;      // Whole, Number: integer digits
    int decimals = 0;    // Number
    bool thousands = false;
    bool sign = false;
    bool hidden = false;

    static Mask text(int width, bool upper = false);
    static Mask one_char() { return text(1, true); }
    static Mask whole(int digits);
    static Mask number(int digits, int decimals, bool thousands = false, bool sign = false);
    static Mask date();
    Mask& hide() {
        hidden = true;
        return *this;
    }

    bool forces_upper() const { return kind == MaskKind::Text && (upper || width == 1); }
    // Cells the field takes on screen.
    int display_width() const;
};

// A number as the field shows it when it is not being typed: right-aligned
// in the mask's width, `decimal` as separator and the other of ',' and '.'
// between thousands when the mask has them. A value too wide shows as
// asterisks (the value itself is never changed by showing it).
std::string format_number(const base::Decimal& v, const Mask& m, char decimal = ',');

class FieldEditor {
  public:
    enum class Outcome {
        Edited,   // the key changed or moved something (or was ignored quietly)
        Refused,  // the key is not allowed here: beep
        Filled,   // the last position was typed: the field ends as with Enter
    };

    FieldEditor(const Mask& mask, char decimal = ',', bool insert = false);

    void load_text(std::string_view value);
    void load_whole(int64_t value);
    void load_number(const base::Decimal& value);
    void load_date(const base::Date& value);

    // An editing key: a character, Left, Right, Home, End, Backspace, Del, Ins.
    Outcome apply(const Key& key);

    // The field's cells now (display_width() bytes) and the cursor within them.
    std::string display() const;
    int cursor() const;
    bool changed() const { return changed_; }
    bool insert_mode() const { return insert_; }
    // Back to the start of the field without changing what it holds (after a
    // refusal, so the next key types over from the first position).
    void rewind();

    // The value typed. For text the full width, blanks included.
    std::string text() const { return buf_; }
    int64_t whole() const;
    base::Decimal number() const;
    // nullopt when the positions do not make a real date.
    std::optional<base::Date> date() const;

  private:
    Outcome apply_text(const Key& k);
    Outcome apply_number(const Key& k);
    Outcome apply_date(const Key& k);
    void clear_number();
    std::string number_in_progress() const;

    Mask mask_;
    char decimal_;
    char thousands_;
    bool insert_;
    bool changed_ = false;
    // text, date
    std::string buf_;
    int pos_ = 0;
    // numbers
    bool fresh_ = true;  // nothing typed yet: shows the loaded value
    base::Decimal loaded_;
    bool neg_ = false;
    bool in_dec_ = false;
    std::string ip_, dp_;
};

}  // namespace screen
