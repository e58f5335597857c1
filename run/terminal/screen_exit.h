// How a screen leaves the terminal. The terminal library ends a screen with the terminal's
// sequence that leaves the alternate screen and then a carriage return, which lands on the
// console's own screen and sends its cursor to the start of the open line: whatever comes next
// would overwrite that line. So the screen takes the sequence away from the library and sends
// it itself once the library is done; the terminal then puts its cursor back where the console
// text had left it, on the console's screen.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::terminal {

// The current terminal's sequence that leaves the alternate screen, taken away from the terminal
// library so that it no longer sends it; empty when the terminal has none.
std::string take_alternate_screen_exit();

// Sends a sequence taken above, with its padding, to the terminal's device.
void send_alternate_screen_exit(const std::string& sequence, std::FILE* device);

// On a terminal without an alternate screen (the Linux console, vt100) a screen is drawn over
// the console text: this clears the screen and writes the console's last rows again, these
// columns wide, the cursor right after the last one. Needs the terminal library's current
// terminal, after the screen ended.
void redraw_console(const std::vector<std::string>& rows, std::size_t columns, std::FILE* device);

}  // namespace corvane::terminal
