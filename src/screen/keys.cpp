/*
 * Turns script text into keys and keys back into script text. parse_key_script() goes through the
 * bytes once and stops at the first error, which bad() reports with its byte offset. A {TIMED}
 * mark yields no key itself; it is held until the next key is pushed. Names go through the table
 * kNamed in both directions, and control bytes become editing keys through key_from_byte(), so a
 * Ctrl letter in a script and a control byte from elsewhere give the same key.
 */
#include "screen/keys.h"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>

#include "base/cp1252.h"

namespace screen {

namespace {

struct Named {
    const char* name;
    KeyKind kind;
};
// Searched by name when parsing and by kind in key_name(). Each kind has one entry, so the name
// written for a key is the one read back.
constexpr std::array<Named, 27> kNamed = {{
    {"ENTER", KeyKind::Enter},  {"ESC", KeyKind::Esc},     {"TAB", KeyKind::Tab},
    {"BTAB", KeyKind::BackTab}, {"UP", KeyKind::Up},       {"DOWN", KeyKind::Down},
    {"LEFT", KeyKind::Left},    {"RIGHT", KeyKind::Right}, {"HOME", KeyKind::Home},
    {"END", KeyKind::End},      {"PGUP", KeyKind::PgUp},   {"PGDN", KeyKind::PgDn},
    {"INS", KeyKind::Ins},      {"DEL", KeyKind::Del},     {"BS", KeyKind::Backspace},
    {"F1", KeyKind::F1},        {"F2", KeyKind::F2},       {"F3", KeyKind::F3},
    {"F4", KeyKind::F4},        {"F5", KeyKind::F5},       {"F6", KeyKind::F6},
    {"F7", KeyKind::F7},        {"F8", KeyKind::F8},       {"F9", KeyKind::F9},
    {"F10", KeyKind::F10},      {"F11", KeyKind::F11},     {"F12", KeyKind::F12},
}};

// Small enough that the casts to int in parse_key_script() lose nothing.
constexpr int kMaxCoordinate = 9999;
constexpr int64_t kMaxDelay = 86'400'000;  // a day

base::Status bad(size_t offset, const std::string& what) {
    return base::Status::error(base::Code::InvalidArgument, "key script", {}, 0,
                               "byte " + std::to_string(offset) + ": " + what);
}

// The cast to unsigned char is needed because toupper() is undefined for negative values, which
// bytes from 0x80 up are where char is signed.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Strips blanks only; a tab or a line break inside braces stays part of the text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Takes a whole decimal number from 0 to max with blanks around it. from_chars() must use up the
// text, so "12x" is refused; "-1" is read but fails the range test, and "+5" is not read at all.
std::optional<int64_t> number(std::string_view s, int64_t max) {
    s = trim(s);
    if (s.empty() || s.size() > 12) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0 || v > max) return std::nullopt;
    return v;
}

// Length of the UTF-8 sequence starting with byte b, 0 when b cannot start one.
size_t utf8_length(unsigned char b) {
    if (b < 0x80) return 1;
    // 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could start only overlong forms, and
    // bytes above 0xf4 would lie beyond the last code point; they all end at the 0 below.
    if (b >= 0xc2 && b <= 0xdf) return 2;
    if (b >= 0xe0 && b <= 0xef) return 3;
    if (b >= 0xf0 && b <= 0xf4) return 4;
    return 0;
}

}  // namespace

// Relies on F1 to F12 standing in a row in KeyKind: n = 9 gives F1 + 8, which is F9.
Key Key::function(int n) {
    return Key::of(static_cast<KeyKind>(static_cast<int>(KeyKind::F1) + (n - 1)));
}

Key key_from_byte(char b) {
    switch (b) {
        case 9:
            return Key::of(KeyKind::Tab);
        case 10:
        case 13:
            return Key::of(KeyKind::Enter);
        case 8:
        case 127:
            return Key::of(KeyKind::Backspace);
        case 27:
            return Key::of(KeyKind::Esc);
        default:
            return Key::character(b);
    }
}

std::string key_name(const Key& k) {
    switch (k.kind) {
        case KeyKind::Char: {
            unsigned char b = static_cast<unsigned char>(k.ch);
            // The reverse of the parser's {CTRL X}: byte 3 gives 'A' + 2, so "CTRL C".
            if (b >= 1 && b <= 26) return std::string("CTRL ") + static_cast<char>('A' + b - 1);
            return std::string(1, k.ch);
        }
        case KeyKind::Click:
            return "CLICK " + std::to_string(k.row) + "," + std::to_string(k.col);
        case KeyKind::Hover:
            return "HOVER " + std::to_string(k.row) + "," + std::to_string(k.col);
        default:
            for (const auto& n : kNamed)
                if (n.kind == k.kind) return n.name;
            return "?";
    }
}

base::Result<std::vector<ScriptKey>> parse_key_script(std::string_view s) {
    std::vector<ScriptKey> out;
    bool timed = false;
    int64_t delay = 0;
    size_t timed_at = 0;
    // Each key takes over the pending {TIMED} mark and clears it, so a mark holds for one key.
    auto push = [&](Key k) {
        out.push_back(ScriptKey{k, timed, timed ? delay : 0});
        timed = false;
        delay = 0;
    };
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == '\n' || b == '\r') {
            ++i;
            continue;
        }
        // Must be tested before the single brace, which would take the second one as the start of
        // a name.
        if (b == '{' && i + 1 < s.size() && s[i + 1] == '{') {
            push(Key::character('{'));
            i += 2;
            continue;
        }
        if (b == '{') {
            // The first '}' closes the brace, so neither a name nor a comment can contain one.
            size_t close = s.find('}', i + 1);
            if (close == std::string_view::npos) return bad(i, "'{' without '}'");
            std::string_view body = trim(s.substr(i + 1, close - i - 1));
            // i moves past the closing brace before the body is looked at; at keeps the opening
            // one for the error messages.
            size_t at = i;
            i = close + 1;
            // A comment leaves a pending {TIMED} alone: in "{TIMED}{# note}a" the mark still goes
            // to the a.
            if (!body.empty() && body.front() == '#') continue;
            size_t sp = body.find(' ');
            std::string name = upper(body.substr(0, sp));
            std::string_view arg =
                sp == std::string_view::npos ? std::string_view() : trim(body.substr(sp + 1));
            if (name == "CLICK" || name == "HOVER") {
                size_t comma = arg.find(',');
                if (comma == std::string_view::npos)
                    return bad(at, "{" + name + " row,column} expected");
                // number() trims its text, so "{CLICK 3, 4}" is read like "{CLICK 3,4}".
                auto r = number(arg.substr(0, comma), kMaxCoordinate);
                auto c = number(arg.substr(comma + 1), kMaxCoordinate);
                if (!r || !c) return bad(at, "bad cell in {" + name + "}");
                int ri = static_cast<int>(*r), ci = static_cast<int>(*c);
                push(name == "CLICK" ? Key::click(ri, ci) : Key::hover(ri, ci));
                continue;
            }
            if (name == "TIMED") {
                if (timed) return bad(at, "{TIMED} twice before a key");
                int64_t d = 0;
                if (!arg.empty()) {
                    auto v = number(arg, kMaxDelay);
                    if (!v) return bad(at, "bad milliseconds in {TIMED}");
                    d = *v;
                }
                timed = true;
                delay = d;
                timed_at = at;
                continue;
            }
            if (name == "CTRL") {
                if (arg.size() != 1 || !std::isalpha(static_cast<unsigned char>(arg[0])))
                    return bad(at, "{CTRL letter} expected");
                char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0])));
                // Goes through key_from_byte(), so {CTRL M} is 13 and becomes Enter, while {CTRL
                // C} stays the character 3.
                push(key_from_byte(static_cast<char>(letter - 'A' + 1)));
                continue;
            }
            if (!arg.empty()) return bad(at, "unexpected text in {" + std::string(body) + "}");
            bool found = false;
            for (const auto& n : kNamed) {
                if (name == n.name) {
                    push(Key::of(n.kind));
                    found = true;
                    break;
                }
            }
            if (!found) return bad(at, "unknown key {" + std::string(body) + "}");
            continue;
        }
        if (b == '\t') {
            push(Key::of(KeyKind::Tab));
            ++i;
            continue;
        }
        // Tab and line breaks were handled above; the other control characters have to be written
        // as {CTRL X} or by name.
        if (b < 0x20 || b == 0x7f) return bad(i, "control character " + std::to_string(b));
        size_t len = utf8_length(b);
        // The length is checked before the continuation bytes are read, so a sequence cut off by
        // the end of the script is an error and not a read past it.
        if (len == 0 || i + len > s.size()) return bad(i, "malformed UTF-8");
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return bad(i, "malformed UTF-8");
        std::string bytes = base::from_utf8(s.substr(i, len), '\0');
        // A well-formed sequence is one code point; it maps to one byte or to
        // the replacement. Overlong and surrogate forms come back as '\0' too.
        if (bytes.size() != 1 || bytes[0] == '\0' || base::to_utf8(bytes) != s.substr(i, len))
            return bad(i, "character has no Windows-1252 byte");
        push(Key::character(bytes[0]));
        i += len;
    }
    // The offset is that of the mark, since the end of the script says nothing about where it
    // stands.
    if (timed) return bad(timed_at, "{TIMED} without a key after it");
    return out;
}

std::string format_key_script(const std::vector<ScriptKey>& keys) {
    std::string s;
    for (const auto& k : keys) {
        // A delay of 0 is left out, as the parser takes a bare {TIMED} for 0.
        if (k.timed)
            s += k.delay_ms ? "{TIMED " + std::to_string(k.delay_ms) + "}" : std::string("{TIMED}");
        if (k.key.kind == KeyKind::Char) {
            unsigned char b = static_cast<unsigned char>(k.key.ch);
            if (k.key.ch == '{')
                s += "{{";
            else if (b >= 0x20 && b != 0x7f)
                s += base::to_utf8(std::string(1, k.key.ch));
            else
                s += "{" + key_name(k.key) + "}";
        } else {
            s += "{" + key_name(k.key) + "}";
        }
    }
    return s;
}

}  // namespace screen
