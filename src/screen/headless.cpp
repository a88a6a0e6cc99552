/*
 * Plays a key script against a screen held in memory and writes that screen out as text. present()
 * just stores copies of the canvas and the cursor; the text is made when read_key() waits, so of
 * several presents between two waits the dump shows the last. read_key() counts the wait, dumps,
 * and then hands out a key, lets the time run out or throws. The dump gets its two parts from
 * row_utf8() and colour_runs(), which walk a row cell by cell.
 */
#include "screen/headless.h"

#include <fstream>
#include <iterator>

#include "base/cp1252.h"

namespace screen {

namespace {
const char* glyph_utf8(Glyph g) {
    switch (g) {
        case Glyph::HLine:
            return "\u2500";
        case Glyph::VLine:
            return "\u2502";
        case Glyph::TopLeft:
            return "\u250c";
        case Glyph::TopRight:
            return "\u2510";
        case Glyph::BottomLeft:
            return "\u2514";
        case Glyph::BottomRight:
            return "\u2518";
        case Glyph::None:
            break;
    }
    return " ";
}
}  // namespace

std::string row_utf8(const Canvas& s, int r) {
    std::string out, pending;
    if (r < 0 || r >= s.rows()) return out;
    std::string bytes;
    for (int c = 0; c < s.cols(); ++c) {
        const Cell& cell = s.at(r, c);
        if (cell.glyph == Glyph::None && cell.ch == ' ') {
            // Blanks are held back until something visible follows, so inner blanks are kept and
            // trailing ones are dropped: "  ab  " gives "  ab".
            pending += ' ';
            continue;
        }
        out += pending;
        pending.clear();
        if (cell.glyph != Glyph::None) {
            out += glyph_utf8(cell.glyph);
        } else {
            unsigned char b = static_cast<unsigned char>(cell.ch);
            // Control bytes would break the dump's lines; they show as '?'.
            out +=
                (b < 0x20 || b == 0x7f) ? std::string("?") : base::to_utf8(std::string(1, cell.ch));
        }
    }
    return out;
}

std::string colour_runs(const Canvas& s, int r) {
    std::string out;
    if (r < 0 || r >= s.rows()) return out;
    for (int c = 0; c < s.cols(); ++c) {
        // A run starts at column 0 and wherever the attribute differs from that of the cell to the
        // left.
        if (c > 0 && s.at(r, c).attr == s.at(r, c - 1).attr) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(c) + ":" + attr_name(s.at(r, c).attr);
    }
    return out;
}

std::string screen_dump(const Canvas& s, const Cursor& cursor, std::string_view header) {
    std::string out = "=== ";
    out += header;
    out += "; cursor ";
    out += cursor.visible ? std::to_string(cursor.row) + "," + std::to_string(cursor.col)
                          : std::string("hidden");
    out += '\n';
    for (int r = 0; r < s.rows(); ++r) out += "|" + row_utf8(s, r) + "\n";
    out += "--- colours\n";
    for (int r = 0; r < s.rows(); ++r) out += "|" + colour_runs(s, r) + "\n";
    return out;
}

HeadlessTerminal::HeadlessTerminal(std::vector<ScriptKey> keys, std::ostream* dumps)
    : keys_(keys.begin(), keys.end()), dumps_(dumps) {}

base::Result<std::unique_ptr<HeadlessTerminal>> HeadlessTerminal::from_file(const std::string& path,
                                                                            std::ostream* dumps) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::Status::error(base::Code::NotFound, "open key script", path, errno);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return base::Status::error(base::Code::IOError, "read key script", path, errno);
    auto keys = parse_key_script(text);
    if (!keys) {
        // The parser's status carries no path, so it is built again with the file's path; the
        // code, the operation and the byte offset in the detail are kept.
        const auto& st = keys.status();
        return base::Status::error(st.code(), st.op(), path, 0, st.detail());
    }
    return std::make_unique<HeadlessTerminal>(std::move(keys.value()), dumps);
}

void HeadlessTerminal::add_keys(const std::vector<ScriptKey>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void HeadlessTerminal::present(const Canvas& screen, const Cursor& cursor, const Rect&) {
    screen_ = screen;
    cursor_ = cursor;
}

void HeadlessTerminal::dump(const std::string& what) {
    if (!dumps_) return;
    // waits_ was already raised by read_key(), so the first dump is "screen 1". The beeps are the
    // total since the start, not those since the last dump.
    std::string header =
        "screen " + std::to_string(waits_) + ": " + what + "; beeps " + std::to_string(beeps_);
    if (!title_.empty()) header += "; title " + base::to_utf8(title_);
    *dumps_ << screen_dump(screen_, cursor_, header);
    dumps_->flush();
}

std::optional<Key> HeadlessTerminal::read_key(int64_t timeout_ms, base::Clock& clock) {
    ++waits_;
    // A negative timeout waits without limit. The timed mark is not looked at here: a {TIMED} key
    // at the front is taken like any other and its delay is ignored.
    if (timeout_ms < 0) {
        dump(keys_.empty() ? "key wait, script used up" : "key wait");
        if (keys_.empty()) throw InputEnded(InputEnded::Reason::ScriptUsedUp);
        Key k = keys_.front().key;
        keys_.pop_front();
        return k;
    }
    dump("timed wait " + std::to_string(timeout_ms) + " ms");
    // The key must come strictly before the end: {TIMED 500} does not cut a wait of 500 ms, but
    // cuts one of 501. A key that comes too late stays at the front with its full delay for the
    // next wait.
    if (!keys_.empty() && keys_.front().timed && keys_.front().delay_ms < timeout_ms) {
        clock.sleep_ms(keys_.front().delay_ms);
        Key k = keys_.front().key;
        keys_.pop_front();
        return k;
    }
    clock.sleep_ms(timeout_ms);
    return std::nullopt;
}

}  // namespace screen
