// Output screens that join the character screen and the printing layer: the
// printer choice and the print preview. Platform code: nothing here knows
// about stock items.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "print/page.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/spool.h"
#include "screen/screen.h"

namespace output {

// The system's printer choice: a pop-up listing every printer, the default
// first and highlighted; Enter chooses, Esc cancels (nullopt: print nothing).
// Where the screen's driver has the desktop's print dialog (the window) and
// the spooler has printers, the pop-up lists the profile's file printers and
// "Impressoras do sistema...", which opens that dialog over the spooler's
// printers; the printer and the copies chosen there come back in the
// PrinterInfo. Cancelling the dialog comes back to the pop-up.
std::optional<print::PrinterInfo> choose_printer(screen::Screen& screen,
                                                 const print::Printers& printers);
// The confirmation "Tecle I para imprimir, C para cancelar " at (row, col),
// asked until I or C, then the printer choice. nullopt for "C" or a
// cancelled choice.
std::optional<print::PrinterInfo> confirm_and_choose_printer(screen::Screen& screen,
                                                             const print::Printers& printers,
                                                             int row, int col = 1);

// The preview of a document in the active window: reports as their text
// grid, labels as boxes with text, bars and picture; where the driver draws
// pictures (the window), the printed page itself over that grid, drawn as
// the printer gets it, the part of the paper the grid shows. PgUp/PgDn move between
// pages, arrows scroll a page larger than the window, "I" prints (printer
// choice, then `print_on` with the chosen printer and copies), Esc closes.
// Returns true when the document was printed.
bool preview(screen::Screen& screen, const print::Document& doc, const print::Printers& printers,
             const std::function<bool(const print::PrinterInfo& printer)>& print_on);
// The same over pages read one at a time (a page spool): only the page on
// screen is held.
bool preview(screen::Screen& screen, const print::PageSource& pages,
             const print::Printers& printers,
             const std::function<bool(const print::PrinterInfo& printer)>& print_on);

// One preview cell as the screen shows it: a Windows-1252 byte (or a line
// glyph) and its colours on a light "paper".
screen::Cell preview_cell(char32_t c);

}  // namespace output
