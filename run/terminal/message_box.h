// The message box screen: the caption as its title, an error or information badge, the whole
// text and one OK button, until Enter, Space or Esc dismisses it.
#pragma once

#include <cstddef>
#include <string>

#include "checker/user_interface.h"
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
    bool dismissed = false;
};

void handle_box_key(BoxState& state, KeyPress press);

void run_message_box(Terminal& terminal, BoxState& state);

}  // namespace corvane::terminal
