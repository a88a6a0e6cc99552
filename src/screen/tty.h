// The tty driver: ncurses (wide-character build) on a UTF-8 terminal.
//
// Cells are Windows-1252 and become Unicode at the edge. Colours are the
// sixteen of the screen (bright colours as bold on eight-colour terminals),
// blink, the beep, function keys F1 to F12, the editing keys, mouse clicks
// and pointer motion (hover), resize, and a view that pans over the whole
// screen when the terminal is smaller. The terminal's title is the main
// window's caption.
//
// Keys: the terminal is in raw mode, so Ctrl-C, Ctrl-Z and Ctrl-\ are
// ordinary keys. A hang-up (SIGHUP) or a termination request (SIGTERM,
// SIGINT or SIGQUIT sent from outside) sets a flag; the next wait for input
// throws InputEnded, so the program unwinds (tables closed) at a point where
// no write is in progress, and the terminal is restored. A crash signal
// restores the terminal before the process dies.
//
// Only one tty terminal exists at a time (the terminal is the process's).
#pragma once

#include <memory>

#include "base/status.h"
#include "screen/terminal.h"

namespace screen {

// Fails with NotSupported when standard input or output is not a terminal,
// or the terminal type is unknown.
base::Result<std::unique_ptr<Terminal>> make_tty_terminal();

}  // namespace screen
