// Terminal: what a screen driver does for the kit.
//
// The kit composes the screen into a Canvas and presents it; the driver shows
// it and delivers keys. Two drivers exist: the tty driver (ncurses on a UTF-8
// terminal, tty.h) and the headless driver (an in-memory grid fed by a key
// script, headless.h).
//
// Timed waits go through the run's clock: a driver that runs out of a timed
// wait has moved the clock on by the wait's length (the headless driver only
// moves a fixed clock; the tty driver waits for real and moves a fixed clock
// too), so "now" after a wait is the same in both.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "screen/cell.h"
#include "screen/keys.h"

namespace screen {

// The one exception the kit throws: input has ended while the program waits
// for it. `main` catches it, after the destructors have closed every table,
// and exits with exit_status().
class InputEnded : public std::runtime_error {
  public:
    enum class Reason {
        ScriptUsedUp,  // headless: the key script is used up (exit status 4)
        HangUp,        // tty: SIGHUP (exit status 129)
        Terminated,    // tty: SIGTERM or SIGINT from outside (exit status 128 + signal)
    };
    InputEnded(Reason reason, int signal_number = 0);
    Reason reason() const { return reason_; }
    int exit_status() const;

  private:
    Reason reason_;
    int signal_ = 0;
};

// What the desktop's printer-selection dialog answered.
struct PrinterDialogAnswer {
    std::string printer;  // the system printer's name (UTF-8, as the spooler names it)
    int copies = 1;
};

class Terminal {
  public:
    virtual ~Terminal() = default;

    // Shows the composed screen and the cursor. Cells are Windows-1252.
    // `focus` is where the window or form on top lies: a terminal smaller
    // than the screen keeps it in sight.
    virtual void present(const Canvas& screen, const Cursor& cursor, const Rect& focus) = 0;
    // Waits for a key. `timeout_ms` < 0 waits without limit; otherwise the
    // wait ends after that long with nullopt (the clock moved on by it).
    // Throws InputEnded when input has ended (script used up, hang-up).
    virtual std::optional<Key> read_key(int64_t timeout_ms, base::Clock& clock) = 0;
    // The input beep.
    virtual void beep() = 0;
    // The caption of the main application window (the terminal's title).
    virtual void set_title(std::string_view cp1252) = 0;
    // Opens a web address in the desktop's browser; quietly nothing where
    // there is no desktop.
    virtual void open_url(std::string_view url) = 0;
    // True once a hang-up or termination signal asked the program to end; the
    // next wait for input throws InputEnded. Long loops without input (a
    // reindex) may look at it between records.
    virtual bool stop_requested() const = 0;
    // True for a driver that draws the pictures of a presented screen over
    // their cells (the window); the others show the cells' placeholder, so
    // a picture only the program can draw (a preview's page) is not worth
    // making for them.
    virtual bool draws_pictures() const { return false; }
    // The desktop's printer-selection dialog over the system's printers,
    // where the driver has one (the window); `preselect` (UTF-8) is chosen
    // when the dialog opens. nullopt when the user cancels it, and always
    // for drivers without one (tty, headless).
    virtual bool has_printer_dialog() const { return false; }
    virtual std::optional<PrinterDialogAnswer> printer_dialog(std::string_view preselect) {
        (void)preselect;
        return std::nullopt;
    }
};

// The wait of a driver that polls for input (the tty, the window), one loop
// for both: `poll(slice_ms)` waits at most that long for a key and returns
// it, or nullopt when none came. Between polls the stop flag (set by a
// hang-up or termination signal) ends input with InputEnded; a timed wait
// (`timeout_ms` >= 0) ends after that much real time, with one last poll
// that does not wait, so a key already typed is never left for later. The
// run's clock moves by the time the wait took (never more than its
// timeout), so a fixed clock moves as in a headless run.
std::optional<Key> wait_for_key(int64_t timeout_ms, base::Clock& clock,
                                const volatile sig_atomic_t& stop_signal,
                                const std::function<std::optional<Key>(int slice_ms)>& poll);

}  // namespace screen
