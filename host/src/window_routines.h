#pragma once

#include <ostream>

#include "attention.h"
#include "window_shell.h"

namespace quib {

// Brings the window forward: un-minimize, show and focus are all attempted in that order, then
// each failure is reported on `errors`, one line each. Without a window it does nothing.
void showWindow(WindowShell* window, Attention& attention, std::ostream& errors);

// Hides the window instead of closing it; the program goes on in the tray.
void hideWindow(WindowShell& window, std::ostream& errors);

// Minimizes the window instead of closing it, while no tray can take the program.
void minimizeWindow(WindowShell& window, std::ostream& errors);

}  // namespace quib
