// The keys the terminal screens act on, in their own terms rather than the terminal library's,
// and the entries of their help lines.
#pragma once

#include <string>

namespace corvane::terminal {

enum class Key {
    up,
    down,
    page_up,
    page_down,
    home,
    end,
    left,
    right,
    enter,
    space,
    tab,
    backspace,
    erase_forward,  // Delete
    clear_line,     // Ctrl-U
    switch_filter,  // F2 or Ctrl-F
    escape,
    interrupt,      // Ctrl-C, which reaches the screens as a key: the terminal is raw
    character,      // a printable byte, in KeyPress::character
    text,           // printable bytes and spaces that arrived together (a paste), in KeyPress::text
    resize,
    closed,         // the terminal went away: nothing more will come
    other,
};

struct KeyPress {
    Key key = Key::other;
    char character = 0;
    std::string text{};
};

// One entry of a screen's help line: the keys, then what they do now.
struct HelpItem {
    std::string keys;
    std::string action;

    bool operator==(const HelpItem&) const = default;
};

}  // namespace corvane::terminal
