// Get: one input field of a read, and how a read ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "base/date.h"
#include "base/decimal.h"
#include "screen/field.h"
#include "screen/window.h"

namespace screen {

// One input field of a read: where, its mask, the variable it edits and
// its check.
struct Get {
    using Target = std::variant<std::string*, int64_t*, base::Decimal*, base::Date*>;

    int row = 0, col = 0;
    std::string prompt;  // said at (row, col); the field follows it
    Tone prompt_tone = Tone::Normal;
    Mask mask;
    Target target;
    // Runs with the typed value already in the variable; false refuses it.
    std::function<bool()> valid;
    std::string message;                    // shown when the check refuses ("" : only the beep)
    int message_row = -1, message_col = 0;  // default: the window's last row

    Get& says(std::string text, Tone tone = Tone::Normal) {
        prompt = std::move(text);
        prompt_tone = tone;
        return *this;
    }
    Get& check(std::function<bool()> f, std::string refusal = {}) {
        valid = std::move(f);
        message = std::move(refusal);
        return *this;
    }
    Get& message_at(int r, int c) {
        message_row = r;
        message_col = c;
        return *this;
    }
    Get& hidden() {
        mask.hidden = true;
        return *this;
    }
    int field_col() const { return col + static_cast<int>(prompt.size()); }
};

Get text_get(int row, int col, std::string& var, int width, bool upper = false);
Get char_get(int row, int col, std::string& var);  // one character, upper case
Get whole_get(int row, int col, int64_t& var, int digits);
Get number_get(int row, int col, base::Decimal& var, int digits, int decimals,
               bool thousands = false, bool sign = false);
Get date_get(int row, int col, base::Date& var);

enum class ReadEnd { Completed, Escaped };
struct ReadResult {
    ReadEnd end = ReadEnd::Completed;
    int field = 0;  // the field the read ended on
    bool escaped() const { return end == ReadEnd::Escaped; }
};

}  // namespace screen
