// The window driver: the character screen in a desktop window (Qt Widgets).
//
// The cell grid is drawn in Liberation Mono (metrically the fixed-pitch font
// the screens were laid out for) with the sixteen colours of the screen and
// blink; the font follows the window's size, the grid keeps the size of the
// screen presented to it and is centred in what is left over. Keys are
// mapped as the tty driver maps them (Ctrl-letter as its control byte,
// Windows-1252 characters, F1 to F12, the editing keys); a left click is a click on the cell under
// the pointer and the pointer moving onto another cell is a hover. Cells that belong to a picture
// show the picture's file (JPEG, PNG, ICO ...) stretched over the picture's box; a file that cannot
// be read leaves the placeholder box. A picture the program draws itself
// (the preview's printed page) is asked for its pixels at the size of its
// box in the window, again when the window's size changes.
//
// The window carries the caption the program sets and the icon its caller
// names in the picture folder; the printer choice opens Qt's print dialog
// over the spooler's printers (printer_dialog); its close box does nothing
// (the program is left from its entry screen). SIGHUP, SIGTERM and SIGINT end
// the next wait for input with InputEnded, as on the tty.
//
// The driver runs the program on Qt's thread: waiting for a key runs Qt's
// event loop, so the window is drawn and answers while the program waits.
// Only one window terminal exists at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "screen/terminal.h"

class QWidget;

namespace screen {

struct WindowOptions {
    // Where pictures and the icon are looked for (the working folder); a
    // name is found whatever the case of its letters.
    std::filesystem::path pictures;
    // The window's icon: a file name in `pictures` (found whatever its case);
    // "" or a file that cannot be read gives a plain icon.
    std::string icon;
    // The grid shown until the first screen is presented; from then on the
    // grid has the size of the screen presented.
    int rows = 1, cols = 1;
    // Shown maximised; otherwise at `width` x `height` pixels.
    bool maximised = true;
    int width = 1288, height = 880;
};

// Pixels of a cell inside the window.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

class WindowTerminal final : public Terminal {
  public:
    // Fails with NotSupported when there is no desktop to open a window on
    // (neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM set).
    static base::Result<std::unique_ptr<WindowTerminal>> open(const WindowOptions& options);
    ~WindowTerminal() override;

    void present(const Canvas& screen, const Cursor& cursor, const Rect& focus) override;
    std::optional<Key> read_key(int64_t timeout_ms, base::Clock& clock) override;
    void beep() override;
    void set_title(std::string_view cp1252) override;
    void open_url(std::string_view url) override;
    bool stop_requested() const override;
    // Pictures are drawn over their cells: a file's stretched over its box
    // keeping its proportions, a source's drawn for the box's pixel size.
    bool draws_pictures() const override { return true; }
    // Qt's print dialog over the spooler's printers, modal over the window:
    // printer and copies; no printing to a file, no page ranges (the
    // program prints whole documents on the queue's own paper).
    bool has_printer_dialog() const override { return true; }
    std::optional<PrinterDialogAnswer> printer_dialog(std::string_view preselect) override;

    // What tests and screenshots look at.
    QWidget* widget();
    const Canvas& screen() const;
    const Cursor& cursor() const;
    PixelRect cell_pixels(int row, int col) const;
    int font_pixel_size() const;
    // Runs at the start of every wait for a key, before the window waits
    // (`timeout_ms` as read_key got it); it may post input to the widget or
    // throw InputEnded.
    void set_wait_hook(std::function<void(int64_t timeout_ms)> hook);

    class Impl;

  private:
    explicit WindowTerminal(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace screen
