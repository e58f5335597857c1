/*
 * Shows a box over the console text and keeps it up until a key dismisses it or the terminal is
 * lost. Each pass of run_message_box computes a BoxLayout from the current terminal size, draws it
 * and waits for one key. BoxState carries the scroll position from pass to pass: lay_out_box
 * records in it how many lines are hidden and how many fit, and handle_box_key takes those numbers
 * as its limits, so a layout has to come before the key it serves.
 */
#include "run/terminal/message_box.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "run/terminal/console_view.h"
#include "run/terminal/text_layout.h"

namespace corvane::terminal {

namespace {

constexpr std::string_view error_badge = " [X] Error ";
constexpr std::string_view information_badge = " (i) Information ";
constexpr std::string_view ok_button = "[   OK   ]";
// Limits the text alone: a longer caption still widens the box, and the text then wraps at that
// greater width.
constexpr std::size_t preferred_text_width = 60;
constexpr int padding = 3;     // border and space on each side of the content
// The blank row between text and button is counted here even when it shows the scroll position, so
// the box keeps its height either way.
constexpr int fixed_rows = 8;  // borders, the line under the title, blanks, badge and button

std::string_view badge_for(BoxIcon icon) { return icon == BoxIcon::error ? error_badge : information_badge; }

// Measured in columns rather than bytes, since the result becomes a width on the screen.
std::size_t longest_line(std::string_view text) {
    std::size_t longest = 0;
    while (true) {
        const std::size_t end = text.find('\n');
        longest = std::max(longest, column_count(text.substr(0, end)));
        if (end == std::string_view::npos) return longest;
        text.remove_prefix(end + 1);
    }
}

int content_width(const BoxState& state, int columns) {
    const std::size_t wanted = std::max({std::min(longest_line(state.text), preferred_text_width),
                                         column_count(state.caption), badge_for(state.icon).size(),
                                         ok_button.size()});
    // The border and padding take 6 columns and 2 more stay free, so 80 columns leave at most 72
    // for the content. A very narrow terminal still gets a width of 1, never zero or less.
    return std::clamp(static_cast<int>(wanted), 1, std::max(columns - 2 * padding - 2, 1));
}

std::vector<HelpItem> box_help(bool scrolls) {
    std::vector<HelpItem> items{{"Enter/Space/Esc", "OK"}};
    if (scrolls) items.push_back({"Up/Down PgUp/PgDn", "scroll the text"});
    return items;
}

// Where each part of the box goes in a terminal of this size.
struct BoxLayout {
    int width = 0;  // of the text
    std::vector<std::string> caption;
    std::vector<std::string> text;
    int caption_rows = 1;
    int text_rows = 0;  // of the text in view
    std::vector<HelpItem> help;
    int left = 0;
    int top = 0;
    int box_width = 0;
    int box_height = 0;
    std::vector<std::string> console;  // rows of the console text above the box
};

// Lays the box out; the text scrolls when the whole of it does not fit above the help line.
BoxLayout lay_out_box(BoxState& state, int rows, int columns) {
    BoxLayout layout;
    layout.width = content_width(state, columns);
    layout.caption = wrap_text(state.caption, static_cast<std::size_t>(layout.width));
    layout.text = wrap_text(state.text, static_cast<std::size_t>(layout.width));
    layout.caption_rows = std::max<int>(static_cast<int>(layout.caption.size()), 1);

    // The longer help is assumed here because whether the text scrolls is known only once the room
    // is. With 24 rows, one row of help and one of caption, 14 remain: a text of 20 lines shows 14
    // and hides 6.
    const int room = rows - help_rows(box_help(true), columns) - layout.caption_rows - fixed_rows;
    layout.text_rows = std::clamp(static_cast<int>(layout.text.size()), 0, std::max(room, 1));
    state.hidden_lines = layout.text.size() - static_cast<std::size_t>(layout.text_rows);
    // A larger terminal or a new wrap can hide fewer lines than before; without this limit the
    // view would run past the end of the text.
    state.scroll = std::min(state.scroll, state.hidden_lines);
    state.page_rows = static_cast<std::size_t>(std::max(layout.text_rows, 1));
    layout.help = box_help(state.hidden_lines > 0);

    layout.box_width = layout.width + 2 * padding;
    layout.box_height = layout.caption_rows + layout.text_rows + fixed_rows;
    layout.left = std::max((columns - layout.box_width) / 2, 0);
    const int room_above_help = rows - help_rows(layout.help, columns);
    // The console's last rows at the top, a blank row, then the box; with no console text
    // behind it, the box in the middle.
    const int console_room = room_above_help - layout.box_height - 1;
    // Used only if at least one console row fits above the blank one. With 23 rows above the help
    // and a box of 12, up to 10 console rows are asked for; if 3 come back, the box starts at row
    // 4.
    if (!state.console.empty() && console_room > 0) {
        layout.console = console_rows(state.console, static_cast<std::size_t>(columns),
                                      static_cast<std::size_t>(console_room));
        layout.top = static_cast<int>(layout.console.size()) + 1;
    } else {
        // A box taller than the room starts at row 0 rather than above the screen.
        layout.top = std::max((room_above_help - layout.box_height) / 2, 0);
    }
    return layout;
}

void draw_box(const BoxState& state, const BoxLayout& layout) {
    const int content = layout.left + padding;
    clear_screen();
    for (std::size_t row = 0; row < layout.console.size(); ++row) {
        const std::string& line = layout.console[row];
        put_text(static_cast<int>(row), 0, line, static_cast<int>(column_count(line)), Paint::plain);
    }
    draw_frame(layout.top, layout.left, layout.box_height, layout.box_width);
    int row = layout.top + 1;
    // The title bar is filled across the inside of the box before the caption is written over it.
    // An empty caption still has one such row, which is why row is computed afresh below instead
    // of relying on the caption loop.
    for (int i = 0; i < layout.caption_rows; ++i) fill(row + i, layout.left + 1, layout.box_width - 2, Paint::title);
    for (const std::string& line : layout.caption) put_text(row++, content, line, layout.width, Paint::title);
    row = layout.top + 1 + layout.caption_rows;
    draw_horizontal_line(row++, layout.left, layout.box_width);
    ++row;
    const std::string_view badge = badge_for(state.icon);
    // The badge text begins with a space, so starting one column early lines its bracket up with
    // the text below.
    put_text(row++, content - 1, badge, static_cast<int>(badge.size()),
             state.icon == BoxIcon::error ? Paint::error_badge : Paint::information_badge);
    ++row;
    const auto text_rows = static_cast<std::size_t>(layout.text_rows);
    for (std::size_t i = 0; i < text_rows; ++i) {
        put_text(row++, content, layout.text[state.scroll + i], layout.width, Paint::plain);
    }
    if (state.hidden_lines > 0) {
        const std::string where = std::string("lines ") + std::to_string(state.scroll + 1) + "-" +
                                  std::to_string(state.scroll + text_rows) + " of " + std::to_string(layout.text.size());
        put_text(row, content, where, layout.width, Paint::dim);
    }
    ++row;
    put_text(row, layout.left + (layout.box_width - static_cast<int>(ok_button.size())) / 2, ok_button,
             static_cast<int>(ok_button.size()), Paint::button);
    draw_help(layout.help);
    show_frame();
}

}  // namespace

void handle_box_key(BoxState& state, KeyPress press) {
    switch (press.key) {
        case Key::enter:
        case Key::space:
        case Key::escape: state.dismissed = true; break;
        case Key::closed: state.terminal_lost = true; break;
        case Key::up: state.scroll = state.scroll > 0 ? state.scroll - 1 : 0; break;
        case Key::down: state.scroll = std::min(state.scroll + 1, state.hidden_lines); break;
        case Key::page_up: state.scroll = state.scroll > state.page_rows ? state.scroll - state.page_rows : 0; break;
        case Key::page_down: state.scroll = std::min(state.scroll + state.page_rows, state.hidden_lines); break;
        case Key::home: state.scroll = 0; break;
        case Key::end: state.scroll = state.hidden_lines; break;
        default: break;
    }
}

void run_message_box(Terminal& terminal, BoxState& state) {
    while (!state.dismissed && !state.terminal_lost) {
        // The layout is an argument, so it is finished before drawing starts, and draw_box sees
        // the scroll position already limited to this frame.
        draw_box(state, lay_out_box(state, terminal.rows(), terminal.columns()));
        handle_box_key(state, terminal.read_key());
    }
}

}  // namespace corvane::terminal
