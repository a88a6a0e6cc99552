// Keys, and the key scripts that feed the headless terminal.
//
// A key is a typed character (one Windows-1252 byte, control characters such
// as Ctrl-C included: they are ordinary keys), an editing or function key, or
// a mouse event at a screen cell (row and column from 0 at the top left of the
// screen).
//
// Key script format (UTF-8 text, documented for users in doc/key-scripts.md):
//   - every character stands for itself and is typed as it stands, after
//     conversion to Windows-1252 (a character with no Windows-1252 byte is an
//     error); a tab character is the Tab key; line breaks are ignored, so a
//     script may be split over lines;
//   - "{{" types "{";
//   - {NAME} is a key: ENTER ESC TAB BTAB UP DOWN LEFT RIGHT HOME END PGUP
//     PGDN INS DEL BS F1 ... F12 (names in any case);
//   - {CTRL X} types Ctrl and a letter (Ctrl-C is byte 3);
//   - {CLICK r,c} and {HOVER r,c}: a mouse click or the pointer moving to the
//     screen cell at row r, column c;
//   - {TIMED} or {TIMED ms}: the next key arrives during a timed wait, ms
//     milliseconds after the wait began (0 when not given). Without it a timed
//     wait runs out at once without taking a key;
//   - {# any text} is a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace screen {

enum class KeyKind : uint8_t {
    Char,
    Enter,
    Esc,
    Tab,
    BackTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    Backspace,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Click,
    Hover,
};

struct Key {
    KeyKind kind = KeyKind::Char;
    char ch = 0;           // Char: the Windows-1252 byte
    int row = 0, col = 0;  // Click, Hover: the screen cell

    static Key of(KeyKind k) { return Key{k, 0, 0, 0}; }
    static Key character(char c) { return Key{KeyKind::Char, c, 0, 0}; }
    static Key click(int r, int c) { return Key{KeyKind::Click, 0, r, c}; }
    static Key hover(int r, int c) { return Key{KeyKind::Hover, 0, r, c}; }
    // F1 + n - 1 for n in 1..12.
    static Key function(int n);

    bool is(KeyKind k) const { return kind == k; }
    bool is_char() const { return kind == KeyKind::Char; }
    // A character that goes into a field: a byte from the blank up, but not DEL.
    bool is_printable() const {
        return kind == KeyKind::Char && static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f;
    }
    bool is_mouse() const { return kind == KeyKind::Click || kind == KeyKind::Hover; }
    friend bool operator==(const Key&, const Key&) = default;
};

// A control byte as a key the way a terminal delivers it: Tab for 9,
// Enter for 13 and 10, Backspace for 8 and 127, Esc for 27, else the byte.
Key key_from_byte(char b);

// The script name of a key without braces: "ENTER", "F9", "CLICK 3,4"; for a
// character, the character itself (Windows-1252).
std::string key_name(const Key& k);

struct ScriptKey {
    Key key;
    bool timed = false;    // arrives during a timed wait
    int64_t delay_ms = 0;  // ... this long after the wait began
    friend bool operator==(const ScriptKey&, const ScriptKey&) = default;
};

// Parses a key script. Errors are InvalidArgument with the byte offset in the detail.
base::Result<std::vector<ScriptKey>> parse_key_script(std::string_view utf8);
// The canonical script text of keys; parse_key_script gives them back.
std::string format_key_script(const std::vector<ScriptKey>& keys);

}  // namespace screen
