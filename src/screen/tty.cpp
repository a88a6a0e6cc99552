// curses.h names its opaque type "struct screen", which would clash with
// this kit's namespace; it is renamed while the C headers are read (the
// library's symbols are C and do not carry it).
#define NCURSES_WIDECHAR 1
// Keeps curses.h from defining function-like macros such as erase, move and clear, which would
// rewrite C++ members of the same names.
#define NCURSES_NOMACROS 1
#define screen ncurses_screen
#include <curses.h>
#include <term.h>
#undef screen

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp1252.h"
#include "screen/tty.h"
#include "screen/view.h"

namespace screen {

namespace {

// Signal state. A signal handler can reach nothing but process-wide
// storage, so this is the one place of the kit with mutable statics; there
// is one terminal per process, and only one TtyTerminal lives at a time.
volatile sig_atomic_t g_stop_signal = 0;
// Set only once tcgetattr has filled g_saved_termios, so the crash handler does not apply an empty
// structure.
volatile sig_atomic_t g_have_termios = 0;
struct termios g_saved_termios;
// The bytes that put the terminal back after a crash. They are collected ahead of time because a
// signal handler may not look up terminfo strings; a length of 0 means there is nothing to write.
char g_reset[256];
size_t g_reset_len = 0;
// The actions that install() replaced, indexed by signal number. The crash handler, the destructor
// and a failed start all restore from here.
struct sigaction g_old_actions[NSIG];

constexpr std::array<int, 4> kStopSignals = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Mouse reporting with motion ("any event" tracking) on and off.
constexpr const char* kMotionOn = "\033[?1003h";
constexpr const char* kMotionOff = "\033[?1003l\033[?1000l";

// Stores the number and nothing more. wait_for_key finds it between polls and throws from ordinary
// code, so destructors still run; a later signal overwrites an earlier one.
extern "C" void on_stop_signal(int sig) {
    g_stop_signal = sig;
}

// Restores the terminal, then puts the earlier action back before raising the signal again. The
// signal therefore ends the program as it would have without this handler, instead of entering the
// handler a second time.
extern "C" void on_crash_signal(int sig) {
    // Only async-signal-safe calls: write(2), tcsetattr(3), sigaction(2), raise(3).
    if (g_reset_len > 0) {
        ssize_t w = ::write(STDOUT_FILENO, g_reset, g_reset_len);
        (void)w;
    }
    if (g_have_termios) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    ::sigaction(sig, &g_old_actions[sig], nullptr);
    ::raise(sig);
}

// The zeroed flags leave SA_RESTART off, so a blocking system call is interrupted by the signal.
// Calling this twice for one signal would overwrite the saved action with our own handler.
void install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, &g_old_actions[sig]);
}

// tigetstr returns null for an absent capability and -1 for a name that is not a string
// capability; both are skipped. A sequence that does not fit is left out whole, since half an
// escape sequence would garble the terminal.
void append_reset(const char* s) {
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    size_t n = std::strlen(s);
    if (g_reset_len + n >= sizeof g_reset) return;
    std::memcpy(g_reset + g_reset_len, s, n);
    g_reset_len += n;
}

// PC colour order -> curses colour numbers.
constexpr std::array<short, 8> kCursesBase = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// Frame lines travel as glyphs because Windows-1252 has no box-drawing characters.
wchar_t glyph_char(Glyph g) {
    switch (g) {
        case Glyph::HLine:
            return L'\u2500';
        case Glyph::VLine:
            return L'\u2502';
        case Glyph::TopLeft:
            return L'\u250c';
        case Glyph::TopRight:
            return L'\u2510';
        case Glyph::BottomLeft:
            return L'\u2514';
        case Glyph::BottomRight:
            return L'\u2518';
        case Glyph::None:
            break;
    }
    return L' ';
}

class TtyTerminal final : public Terminal {
  public:
    // Needs start_color to have run already, since that is what sets COLORS. In pairs_, -1 marks a
    // colour combination with no pair yet; colors_ of 0 means monochrome.
    TtyTerminal(SCREEN* scr) : scr_(scr) {
        pairs_.fill(-1);
        colors_ = has_colors() ? COLORS : 0;
    }

    // Motion reporting goes off first, while the screen is still ours, then endwin restores the
    // terminal modes. The signal actions go back only after that, so a crash during the teardown
    // is still handled.
    ~TtyTerminal() override {
        std::fputs(kMotionOff, stdout);
        std::fflush(stdout);
        endwin();
        delscreen(scr_);
        for (int sig : kStopSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
        for (int sig : kCrashSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
        ::sigaction(SIGTSTP, &g_old_actions[SIGTSTP], nullptr);
        g_reset_len = 0;
        g_have_termios = 0;
    }

    // Keeps copies, so a resize can redraw during a wait without asking the caller to present
    // again.
    void present(const Canvas& s, const Cursor& cursor, const Rect& focus) override {
        last_ = s;
        last_cursor_ = cursor;
        last_focus_ = focus;
        draw();
    }

    std::optional<Key> read_key(int64_t timeout_ms, base::Clock& clock) override {
        // ERR means the slice ran out without a key. A key the kit does not know also gives
        // nullopt, so the wait simply goes on with the time it has left.
        return wait_for_key(timeout_ms, clock, g_stop_signal, [&](int slice) -> std::optional<Key> {
            wtimeout(stdscr, slice);
            wint_t ch = 0;
            const int rc = wget_wch(stdscr, &ch);
            if (rc == ERR) return std::nullopt;
            return rc == KEY_CODE_YES ? special(static_cast<int>(ch)) : typed(ch);
        });
    }

    void beep() override { ::beep(); }

    void set_title(std::string_view cp1252) override {
        const char* term = std::getenv("TERM");
        // The Linux console and dumb terminals have no title to set and might show the sequence as
        // text.
        if (!term || std::strncmp(term, "linux", 5) == 0 || std::strcmp(term, "dumb") == 0) return;
        std::string seq = "\033]0;" + base::to_utf8(cp1252) + "\007";
        // The title bypasses stdio, so buffered output has to leave first to keep its place in the
        // stream.
        std::fflush(stdout);
        ssize_t w = ::write(STDOUT_FILENO, seq.data(), seq.size());
        (void)w;
    }

    void open_url(std::string_view url) override {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) return;
        // execlp needs a terminating NUL, which a string_view does not promise. The copy is made
        // before the fork.
        std::string u(url);
        // Two forks, so the browser is nobody's child here and leaves no zombie.
        pid_t child = ::fork();
        if (child < 0) return;
        if (child == 0) {
            // If execlp fails, the grandchild falls through to _exit, which neither runs the
            // parent's exit handlers nor flushes its copied stdio buffers.
            if (::fork() == 0) {
                ::setsid();
                // The browser's own messages would otherwise be written over the screen.
                int null = ::open("/dev/null", O_RDWR);
                if (null >= 0) {
                    ::dup2(null, 0);
                    ::dup2(null, 1);
                    ::dup2(null, 2);
                }
                ::execlp("xdg-open", "xdg-open", u.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    bool stop_requested() const override { return g_stop_signal != 0; }

  private:
    // Colour 9 has base index 1, COLOR_BLUE, which is 4 in curses. With 16 colours it becomes 4 +
    // 8 = 12; with 8 it stays 4 and a foreground gets bold instead. A bright background on 8
    // colours falls back to its plain shade.
    short curses_color(Color c, bool as_fg, attr_t& extra) const {
        int i = static_cast<int>(c);
        bool bright = i >= 8;
        short base = kCursesBase[static_cast<size_t>(i & 7)];
        if (colors_ >= 256 && c == Color::Orange) return 208;
        if (colors_ >= 16) return static_cast<short>(base + (bright ? 8 : 0));
        if (bright && as_fg) extra |= A_BOLD;
        return base;
    }

    void style(const Attr& a, attr_t& attrs, int& pair) {
        attrs = a.blink ? A_BLINK : A_NORMAL;
        pair = 0;
        if (colors_ == 0) return;
        // One slot for each foreground and background: 7 on 1 gives 7 * 16 + 1 = 113. Bold is not
        // part of the pair, so it is worked out again on each call.
        int key = static_cast<int>(a.fg) * 16 + static_cast<int>(a.bg);
        attr_t extra = 0;
        short fg = curses_color(a.fg, true, extra);
        short bg = curses_color(a.bg, false, extra);
        attrs |= extra;
        if (pairs_[static_cast<size_t>(key)] < 0)
            pairs_[static_cast<size_t>(key)] = alloc_pair(fg, bg);
        // alloc_pair returns -1 when it fails. The cell then uses pair 0, the terminal's default
        // colours, and the next use tries again.
        pair = std::max(pairs_[static_cast<size_t>(key)], 0);
    }

    // Rebuilds the whole picture from last_; curses compares it with what the terminal shows and
    // sends only the differences. It also renews view_, which mouse() depends on.
    void draw() {
        int th = 0, tw = 0;
        getmaxyx(stdscr, th, tw);
        view_ = plan_view(th, tw, last_focus_, last_cursor_, last_.rows(), last_.cols());
        werase(stdscr);
        for (int r = 0; r < view_.rows; ++r) {
            for (int c = 0; c < view_.cols; ++c) {
                int sr = view_.row + r, sc = view_.col + c;
                // The view can reach past the canvas; those cells stay blank from werase.
                if (!last_.inside(sr, sc)) continue;
                const Cell& cell = last_.at(sr, sc);
                wchar_t wc[2] = {L' ', 0};
                if (cell.glyph != Glyph::None) {
                    wc[0] = glyph_char(cell.glyph);
                } else {
                    char32_t cp = base::code_point(static_cast<unsigned char>(cell.ch));
                    // Control characters would move the terminal's cursor.
                    wc[0] =
                        (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) ? L' ' : static_cast<wchar_t>(cp);
                }
                attr_t attrs = 0;
                int pair = 0;
                style(cell.attr, attrs, pair);
                cchar_t cc;
                // The last argument hands ncurses the pair as an int, so a pair number too large
                // for a short still works.
                setcchar(&cc, wc, attrs, static_cast<short>(pair), &pair);
                mvwadd_wch(stdscr, r, c, &cc);
            }
        }
        if (view_.too_small && th > 0) {
            std::string hint = size_hint(th, tw, last_.rows(), last_.cols());
            if (static_cast<int>(hint.size()) > tw)
                hint.resize(static_cast<size_t>(std::max(tw, 0)));
            wattr_on(stdscr, A_REVERSE, nullptr);
            mvwaddnstr(stdscr, th - 1, 0, hint.c_str(), static_cast<int>(hint.size()));
            wattr_off(stdscr, A_REVERSE, nullptr);
        }
        int cr = last_cursor_.row - view_.row, cc = last_cursor_.col - view_.col;
        if (last_cursor_.visible && cr >= 0 && cr < view_.rows && cc >= 0 && cc < view_.cols) {
            curs_set(1);
            wmove(stdscr, cr, cc);
        } else {
            curs_set(0);
        }
        wnoutrefresh(stdscr);
        doupdate();
    }

    std::optional<Key> typed(wint_t ch) {
        // ASCII, control codes included, is decoded by key_from_byte; anything above must have a
        // Windows-1252 byte.
        if (ch < 0x80) return key_from_byte(static_cast<char>(ch));
        int b = base::byte_of(static_cast<char32_t>(ch));
        if (b < 0) return std::nullopt;  // no Windows-1252 byte: not a key of ours
        return Key::character(static_cast<char>(b));
    }

    std::optional<Key> special(int code) {
        switch (code) {
            case KEY_UP:
                return Key::of(KeyKind::Up);
            case KEY_DOWN:
                return Key::of(KeyKind::Down);
            case KEY_LEFT:
                return Key::of(KeyKind::Left);
            case KEY_RIGHT:
                return Key::of(KeyKind::Right);
            case KEY_HOME:
                return Key::of(KeyKind::Home);
            case KEY_END:
                return Key::of(KeyKind::End);
            case KEY_PPAGE:
                return Key::of(KeyKind::PgUp);
            case KEY_NPAGE:
                return Key::of(KeyKind::PgDn);
            case KEY_IC:
                return Key::of(KeyKind::Ins);
            case KEY_DC:
                return Key::of(KeyKind::Del);
            case KEY_BACKSPACE:
                return Key::of(KeyKind::Backspace);
            case KEY_BTAB:
                return Key::of(KeyKind::BackTab);
            case KEY_ENTER:
                return Key::of(KeyKind::Enter);
            case KEY_RESIZE:
                // The size changed but the content did not, so the last screen is laid out again.
                // Returning nullopt keeps the wait running.
                draw();
                return std::nullopt;
            case KEY_MOUSE:
                return mouse();
            default:
                break;
        }
        if (code >= KEY_F(1) && code <= KEY_F(12)) return Key::function(code - KEY_F(0));
        return std::nullopt;
    }

    std::optional<Key> mouse() {
        MEVENT ev;
        if (getmouse(&ev) != OK) return std::nullopt;
        if (ev.y >= view_.rows || ev.x >= view_.cols) return std::nullopt;  // the size hint line
        int r = ev.y + view_.row, c = ev.x + view_.col;
        if (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) return Key::click(r, c);
        if (ev.bstate & REPORT_MOUSE_POSITION) return Key::hover(r, c);
        return std::nullopt;
    }

    SCREEN* scr_;
    int colors_ = 0;
    std::array<int, 256> pairs_;
    Canvas last_;
    Cursor last_cursor_;
    Rect last_focus_;
    // The part of the screen last drawn. Mouse positions are translated with it, so it has to
    // match what the user sees.
    View view_;
};

}  // namespace

// Order matters here: locale, saved modes, signal handlers, curses, input modes, then the reset
// bytes. The returned object owns the SCREEN and undoes the setup when destroyed.
base::Result<std::unique_ptr<Terminal>> make_tty_terminal() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        return base::Status::error(base::Code::NotSupported, "open terminal", "", 0,
                                   "not a terminal");
    // Has to come before newterm, because ncurses takes its character encoding from the locale. If
    // the user's locale is not UTF-8, only the character type is switched to C.UTF-8.
    if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
            return base::Status::error(base::Code::NotSupported, "open terminal", "", 0,
                                       "no UTF-8 locale");
    }
    // Drops a signal left from an earlier terminal, which would end the first wait at once.
    g_stop_signal = 0;
    if (::tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) g_have_termios = 1;
    // Our handlers go in before ncurses starts, so it leaves these signals to us.
    for (int sig : kStopSignals) install(sig, on_stop_signal);
    for (int sig : kCrashSignals) install(sig, on_crash_signal);
    // A stop signal would suspend the program with the terminal still in screen mode.
    install(SIGTSTP, SIG_IGN);
    SCREEN* scr = newterm(nullptr, stdout, stdin);
    if (!scr) {
        for (int sig : kStopSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
        for (int sig : kCrashSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
        ::sigaction(SIGTSTP, &g_old_actions[SIGTSTP], nullptr);
        return base::Status::error(base::Code::NotSupported, "open terminal", "", 0,
                                   "unknown terminal type");
    }
    set_term(scr);
    // Ctrl+C, Ctrl+Z and the like arrive as bytes and raise no signal, so a SIGINT can only come
    // from outside.
    raw();
    noecho();
    // Stops the translation of carriage return to newline on input, so Enter arrives as a carriage
    // return.
    nonl();
    keypad(stdscr, TRUE);
    // Milliseconds to wait for the rest of an escape sequence; a short time lets a lone Esc answer
    // without a noticeable delay.
    set_escdelay(25);
    if (has_colors()) {
        start_color();
    }
    mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | REPORT_MOUSE_POSITION, nullptr);
    // Turns off the wait that joins press and release into a click, so a press is reported at
    // once.
    mouseinterval(0);
    // Motion reports need their own sequence, as mousemask may turn on button events alone.
    std::fputs(kMotionOn, stdout);
    std::fflush(stdout);
    g_reset_len = 0;
    // tigetstr works only after newterm has loaded the terminal's description. In order: mouse
    // reports off, attributes reset, cursor shown, alternate screen left, then a fresh line for
    // the shell.
    append_reset(kMotionOff);
    append_reset(tigetstr(const_cast<char*>("sgr0")));
    append_reset(tigetstr(const_cast<char*>("cnorm")));
    append_reset(tigetstr(const_cast<char*>("rmcup")));
    append_reset("\r\n");
    return std::unique_ptr<Terminal>(new TtyTerminal(scr));
}

}  // namespace screen
