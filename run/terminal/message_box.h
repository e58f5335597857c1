// The message box screen: the caption as its title, an error or information badge, the whole
// text and one OK button, until Enter, Space or Esc dismisses it. The end of the console text
// stays in view above it, the box right below the console's last line.
#pragma once

#include <cstddef>
#include <string>

#include "run/user_interface.h"
#include "run/terminal/keys.h"
#include "run/terminal/terminal.h"

namespace corvane::terminal {

struct BoxState {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::information;
    std::size_t scroll = 0;        // the first text line in view
    std::size_t hidden_lines = 0;  // text lines that did not fit in the last frame
    std::size_t page_rows = 1;     // text lines that did
    std::string console;           // the console text the terminal shows behind the box, if any
    bool dismissed = false;        // by a person
    bool terminal_lost = false;    // before anyone could dismiss it
};

void handle_box_key(BoxState& state, KeyPress press);

// Shows the box until it is dismissed or the terminal is lost.
void run_message_box(Terminal& terminal, BoxState& state);

}  // namespace corvane::terminal
