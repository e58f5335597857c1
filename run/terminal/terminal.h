// The controlling terminal as the screens use it: the terminal library started on /dev/tty,
// never on standard output, which keeps the check's console text alone; the keys read in the
// screens' own terms; and the few drawing pieces the screens share.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "run/terminal/keys.h"

struct screen;  // the terminal library's SCREEN

namespace corvane::terminal {

// How a piece of a screen looks; colours where the terminal has them.
enum class Paint {
    plain,
    title,
    cursor,
    cursor_elsewhere,  // the list's cursor while the name line has the focus
    marked,
    directory,
    dim,
    problem,
    field,
    help_key,
    help_text,
    error_badge,
    information_badge,
    button,
};

// One screen's time on the terminal: started, it owns the terminal until it is destroyed,
// which gives the terminal back as it was, the console text on it again.
class Terminal {
public:
    Terminal() = default;
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Returns why there is no terminal to use, or an empty text once it is in use.
    std::string start();

    // The next key; Key::closed once the terminal is gone (hung up, or its reads fail).
    KeyPress read_key();
    // The same, except that printable characters and spaces that have arrived already after
    // the first (pasted, or typed faster than frames are drawn) come with it as one Key::text,
    // so that a paste costs one frame, not one per byte.
    KeyPress read_key_or_text();

    int rows() const;
    int columns() const;

    // Whether standard output goes to this same terminal, so that the console text is on it.
    bool shows_standard_output() const;

    // The console text under the screen, written again when the screen ends on a terminal that
    // has no alternate screen to keep it.
    void keep_console(std::string text) { console_ = std::move(text); }

private:
    std::FILE* device_ = nullptr;
    screen* screen_ = nullptr;
    std::string saved_character_locale_;
    std::string alternate_screen_exit_;
    std::string console_;
};

// Drawing on the terminal in use. Rows and columns outside the screen are left alone; texts
// are cut at the width given and at the screen's edge.
void clear_screen();
void put_text(int row, int column, std::string_view text, int width, Paint paint);
void fill(int row, int column, int width, Paint paint);
void draw_frame(int top, int left, int height, int width);
void draw_horizontal_line(int row, int left, int width);

// Rows the help items take at this width, and drawing them upwards from the screen's last row.
int help_rows(const std::vector<HelpItem>& items, int width);
void draw_help(const std::vector<HelpItem>& items);

// Shows the frame drawn; the terminal's cursor at this place, or hidden when row is negative.
void show_frame(int cursor_row = -1, int cursor_column = 0);

}  // namespace corvane::terminal
