/*
 * Shows a message box in the terminal and runs it until it is dismissed. run_message_box
 * alternates between drawing and handling one key, with BoxState as the shared memory: draw_box
 * works out hidden_lines and page_rows from the terminal's present size, and handle_box_key uses
 * them as its scrolling limits. A draw must therefore come before the key it serves. The layout is
 * made afresh for each draw, so a changed terminal size is taken up at the next one.
 */
#include "run/linux/message_box.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "run/linux/text_layout.h"

namespace corvane::terminal {

namespace {

constexpr std::string_view error_badge = " [X] Error ";
constexpr std::string_view information_badge = " (i) Information ";
constexpr std::string_view ok_button = "[   OK   ]";
constexpr std::size_t preferred_text_width = 60;
constexpr int padding = 3;     // border and space on each side of the content
constexpr int fixed_rows = 8;  // borders, the line under the title, blanks, badge and button

std::string_view badge_for(BoxIcon icon) { return icon == BoxIcon::error ? error_badge : information_badge; }

std::size_t longest_line(std::string_view text) {
    std::size_t longest = 0;
    while (true) {
        const std::size_t end = text.find('\n');
        // On the last line end is npos, and substr then takes all that is left.
        longest = std::max(longest, column_count(text.substr(0, end)));
        if (end == std::string_view::npos) return longest;
        text.remove_prefix(end + 1);
    }
}

int content_width(const BoxState& state, int columns) {
    // The preferred width caps the text alone; a longer caption can still widen the box. A text
    // line of 100 columns under a caption of 20 wants 60.
    const std::size_t wanted = std::max({std::min(longest_line(state.text), preferred_text_width),
                                         column_count(state.caption), badge_for(state.icon).size(),
                                         ok_button.size()});
    // Both paddings and two more columns are kept back, so 80 columns allow at most 72 of content.
    // The inner max keeps the upper bound at 1 or more, as clamp needs bounds in order.
    return std::clamp(static_cast<int>(wanted), 1, std::max(columns - 2 * padding - 2, 1));
}

std::vector<HelpItem> box_help(bool scrolls) {
    std::vector<HelpItem> items{{"Enter/Space/Esc", "OK"}};
    if (scrolls) items.push_back({"Up/Down PgUp/PgDn", "scroll the text"});
    return items;
}

void draw_box(BoxState& state, Terminal& terminal) {
    const int columns = terminal.columns();
    const int width = content_width(state, columns);
    const std::vector<std::string> caption = wrap_text(state.caption, static_cast<std::size_t>(width));
    const std::vector<std::string> text = wrap_text(state.text, static_cast<std::size_t>(width));
    // A title row is kept even when wrapping yields no caption line.
    const int caption_rows = std::max<int>(static_cast<int>(caption.size()), 1);

    // The text scrolls when the whole of it does not fit above the help line.
    const int help_height = help_rows(box_help(true), columns);
    const int room = terminal.rows() - help_height - caption_rows - fixed_rows;
    // With 24 rows, one help row and one caption row, the room is 24 - 1 - 1 - 8 = 14: a text of
    // 40 lines shows 14 and hides 26. In a terminal too low for the box, a text that has lines
    // still shows one.
    const int text_rows = std::clamp(static_cast<int>(text.size()), 0, std::max(room, 1));
    state.hidden_lines = text.size() - static_cast<std::size_t>(text_rows);
    // A larger window hides fewer lines, so an old scroll could point past the last page, and the
    // indexing of text below would run over its end.
    state.scroll = std::min(state.scroll, state.hidden_lines);
    state.page_rows = static_cast<std::size_t>(std::max(text_rows, 1));
    const std::vector<HelpItem> help = box_help(state.hidden_lines > 0);

    const int box_width = width + 2 * padding;
    const int box_height = caption_rows + text_rows + fixed_rows;
    // A box larger than the terminal starts at the edge instead of at a negative position.
    const int left = std::max((columns - box_width) / 2, 0);
    const int top = std::max((terminal.rows() - help_rows(help, columns) - box_height) / 2, 0);
    const int content = left + padding;

    clear_screen();
    draw_frame(top, left, box_height, box_width);
    int row = top + 1;
    for (int i = 0; i < caption_rows; ++i) fill(row + i, left + 1, box_width - 2, Paint::title);
    for (const std::string& line : caption) put_text(row++, content, line, width, Paint::title);
    // Counted from caption_rows, not from where the caption loop stopped, because an empty caption
    // may have drawn fewer rows than were kept for it.
    row = top + 1 + caption_rows;
    draw_horizontal_line(row++, left, box_width);
    ++row;
    const std::string_view badge = badge_for(state.icon);
    put_text(row++, content - 1, badge, static_cast<int>(badge.size()),
             state.icon == BoxIcon::error ? Paint::error_badge : Paint::information_badge);
    ++row;
    for (std::size_t i = 0; i < static_cast<std::size_t>(text_rows); ++i) {
        put_text(row++, content, text[state.scroll + i], width, Paint::plain);
    }
    if (state.hidden_lines > 0) {
        const std::string where = "lines " + std::to_string(state.scroll + 1) + "-" +
                                  std::to_string(state.scroll + static_cast<std::size_t>(text_rows)) + " of " +
                                  std::to_string(text.size());
        put_text(row, content, where, width, Paint::dim);
    }
    ++row;
    put_text(row, left + (box_width - static_cast<int>(ok_button.size())) / 2, ok_button,
             static_cast<int>(ok_button.size()), Paint::button);
    draw_help(help);
    show_frame();
}

}  // namespace

void handle_box_key(BoxState& state, KeyPress press) {
    switch (press.key) {
        case Key::enter:
        case Key::space:
        case Key::escape:
        case Key::closed:  // no terminal left to wait on
            state.dismissed = true;
            break;
        case Key::up: state.scroll = state.scroll > 0 ? state.scroll - 1 : 0; break;
        case Key::down: state.scroll = std::min(state.scroll + 1, state.hidden_lines); break;
        // The offset is unsigned, so it is compared before subtracting: from 3 with a page of 10
        // it goes to 0 instead of wrapping round.
        case Key::page_up: state.scroll = state.scroll > state.page_rows ? state.scroll - state.page_rows : 0; break;
        case Key::page_down: state.scroll = std::min(state.scroll + state.page_rows, state.hidden_lines); break;
        case Key::home: state.scroll = 0; break;
        case Key::end: state.scroll = state.hidden_lines; break;
        default: break;
    }
}

// A state that comes in already dismissed is neither drawn nor waited on.
void run_message_box(Terminal& terminal, BoxState& state) {
    while (!state.dismissed) {
        draw_box(state, terminal);
        handle_box_key(state, terminal.read_key());
    }
}

}  // namespace corvane::terminal
