/*
 * Draws the file dialog and runs its loop: draw a frame, wait for a key, let handle_key change the
 * state, until the outcome is no longer open. A Layout is worked out anew for each frame from the
 * terminal's size and the height of the help, and the drawing functions take their rows from it.
 * Drawing also writes to the state: draw_dialog sets too_small and, through fit_list, the scroll
 * position and page size, which the next key relies on.
 */
#include "run/terminal/file_dialog.h"

#include <algorithm>
#include <string>

#include "common/printable_text.h"
#include "run/terminal/text_layout.h"

namespace corvane::terminal {

namespace {

constexpr std::string_view title = "Corvane: select files";
// Both labels are 16 characters wide, so the name field and the filters start in the same column.
constexpr std::string_view name_label = " File name:     ";
constexpr std::string_view type_label = " Files of type: ";
constexpr std::string_view name_hint = "type a name, a path, or several names as \"a.u\" \"b.u\"";
constexpr int size_width = 12;
constexpr int mark_width = 4;  // "[x] "

// Where each part of the dialog goes in a terminal of this size.
struct Layout {
    int rows = 0;
    int columns = 0;
    int frame_top = 2;
    int frame_bottom = 0;
    int name_row = 0;
    int type_row = 0;
    int message_row = 0;
    bool too_small = false;

    // Rows strictly between the two frame lines; zero or less when the terminal is too low, which
    // layout_for tests.
    int list_rows() const { return frame_bottom - frame_top - 1; }
};

// Stacks the parts upward from the help, so the list gets the height that is left. With 24 rows
// and 2 of help, the message is in row 21, the types in 20, the name in 19 and the frame's bottom
// in 18, which leaves 15 rows for the list.
Layout layout_for(int rows, int columns, int help_height) {
    Layout layout;
    layout.rows = rows;
    layout.columns = columns;
    layout.message_row = rows - help_height - 1;
    layout.type_row = layout.message_row - 1;
    layout.name_row = layout.type_row - 1;
    layout.frame_bottom = layout.name_row - 1;
    // From 40 columns on, draw_entry has at least 20 for a name, so its width is never negative
    // when cast to size_t.
    layout.too_small = columns < 40 || layout.list_rows() < 1;
    return layout;
}

std::string size_text(const Entry& entry) {
    switch (entry.kind) {
        case EntryKind::parent: return "<UP>";
        case EntryKind::directory: return "<DIR>";
        case EntryKind::file: return std::to_string(entry.size);
        case EntryKind::other: break;
    }
    return "?";
}

// The cursor's paint wins over the mark's, since the [x] before the name still shows the mark.
Paint row_paint(const DialogState& state, const Entry& entry, bool at_cursor) {
    if (at_cursor) return state.focus == Focus::list ? Paint::cursor : Paint::cursor_elsewhere;
    if (entry.kind == EntryKind::file && state.marked.contains(entry.name)) return Paint::marked;
    if (entry.kind == EntryKind::parent || entry.kind == EntryKind::directory) return Paint::directory;
    return Paint::plain;
}

void draw_entry(const DialogState& state, const Entry& entry, bool at_cursor, int row, int columns) {
    const Paint paint = row_paint(state, entry, at_cursor);
    const int inner = columns - 2;
    // Painted before the texts, so that the bar also covers the gaps between them.
    if (at_cursor) fill(row, 1, inner, paint);
    if (entry.kind == EntryKind::file) {
        put_text(row, 2, state.marked.contains(entry.name) ? "[x]" : "[ ]", 3, paint);
    }
    const int name_column = 2 + mark_width;
    // At 80 columns a name gets 60, from column 6 to 65. A size is set flush right to end in
    // column 77, so one of 12 digits starts at 66.
    const int name_width = inner - mark_width - size_width - 2;
    const std::string name = printable_text(entry.kind == EntryKind::directory ? entry.name + "/" : entry.name);
    put_text(row, name_column, shortened(name, static_cast<std::size_t>(name_width)), name_width, paint);
    const std::string size = size_text(entry);
    const int size_column = columns - 2 - static_cast<int>(size.size());
    put_text(row, size_column, size, size_width, paint);
}

void draw_list(const DialogState& state, const Layout& layout) {
    draw_frame(layout.frame_top, 0, layout.frame_bottom - layout.frame_top + 1, layout.columns);
    put_text(layout.frame_top, 2, " Name ", 6, Paint::plain);
    put_text(layout.frame_top, layout.columns - 8, " Size ", 6, Paint::plain);
    const int first_row = layout.frame_top + 1;
    if (state.shown.empty()) {
        const std::string_view note = state.listing_problem.empty() ? "(nothing here)" : "(cannot be read)";
        put_text(first_row, 2 + mark_width, note, layout.columns - 4, Paint::dim);
    }
    for (int row = 0; row < layout.list_rows(); ++row) {
        // Relies on fit_list having run for this frame, so that the cursor's entry is among these
        // rows.
        const std::size_t index = state.top + static_cast<std::size_t>(row);
        if (index >= state.shown.size()) break;
        draw_entry(state, state.shown[index], index == state.cursor, first_row + row, layout.columns);
    }
    if (!state.shown.empty()) {
        // Goes over the bottom frame line and so takes no row from the list. cursor counts from 0,
        // the text from 1.
        const std::string position =
            std::string(" ") + std::to_string(state.cursor + 1) + " of " + std::to_string(state.shown.size()) + " ";
        put_text(layout.frame_bottom, layout.columns - 2 - static_cast<int>(position.size()), position,
                 static_cast<int>(position.size()), Paint::plain);
    }
    if (!state.marked.empty()) {
        const std::string marked = std::string(" ") + std::to_string(state.marked.size()) + " marked ";
        put_text(layout.frame_bottom, 2, marked, static_cast<int>(marked.size()), Paint::marked);
    }
}

void draw_directory_line(const DialogState& state, const Layout& layout) {
    constexpr std::string_view label = " Look in: ";
    const int width = layout.columns - static_cast<int>(label.size()) - 1;
    std::string shown = printable_text(state.directory);
    // A long path loses its front, so the innermost directory stays readable. At 40 columns there
    // is room for 29, and a longer path shows ~ and at most its last 28 columns.
    if (column_count(shown) > static_cast<std::size_t>(width)) {
        shown = std::string("~").append(tail_fitting(shown, static_cast<std::size_t>(width - 1)));
    }
    put_text(1, 0, label, static_cast<int>(label.size()), Paint::plain);
    put_text(1, static_cast<int>(label.size()), shown, width, Paint::plain);
}

// Draws the name line; returns the column of the terminal's cursor in it.
int draw_name_line(const DialogState& state, const Layout& layout) {
    const int column = static_cast<int>(name_label.size());
    const int width = layout.columns - column - 1;
    put_text(layout.name_row, 0, name_label, column, state.focus == Focus::name_line ? Paint::marked : Paint::plain);
    fill(layout.name_row, column, width, Paint::field);
    // With the focus on the line the hint gives way to an empty field, so it cannot pass for typed
    // text.
    if (state.line.empty() && state.focus == Focus::list) {
        put_text(layout.name_row, column, name_hint, width, Paint::dim);
        return column;
    }
    // cursor_column counts from the start of the part shown, not of the whole line, so the field's
    // own column is added to it.
    const LineView view = name_line_view(state.line, state.line_cursor, static_cast<std::size_t>(width));
    put_text(layout.name_row, column, view.shown, width, Paint::field);
    return column + static_cast<int>(view.cursor_column);
}

std::string filter_text(std::size_t index, bool active) {
    return std::string(active ? "(*) " : "( ) ") + std::string(name_filters[index].description);
}

// Both filters with the active one marked, or the active one alone where both do not fit.
void draw_filters(const DialogState& state, const Layout& layout) {
    constexpr int gap = 3;
    int column = static_cast<int>(type_label.size());
    put_text(layout.type_row, 0, type_label, column, Paint::plain);
    int needed = column;
    // Measuring them all as inactive is right for the active one too, since "(*) " and "( ) " are
    // equally wide.
    for (std::size_t i = 0; i < name_filters.size(); ++i) needed += static_cast<int>(filter_text(i, false).size()) + gap;
    for (std::size_t i = 0; i < name_filters.size(); ++i) {
        const bool active = i == state.filter;
        // needed includes a gap after the last filter, which takes no room. Descriptions of 10 and
        // 12 characters need 16 + 17 + 19 - 3 = 49 columns. A skipped filter does not advance
        // column, so the active one moves to the front.
        if (!active && needed - gap > layout.columns) continue;
        const std::string text = filter_text(i, active);
        put_text(layout.type_row, column, text, layout.columns - column, active ? Paint::marked : Paint::plain);
        column += static_cast<int>(text.size()) + gap;
    }
}

void draw_message(const DialogState& state, const Layout& layout) {
    // The last key's message hides the lasting listing problem, which shows again once another key
    // clears the message.
    if (!state.message.empty()) {
        put_text(layout.message_row, 1, printable_text(state.message), layout.columns - 2, Paint::problem);
    } else if (!state.listing_problem.empty()) {
        put_text(layout.message_row, 1, "This directory cannot be read: " + state.listing_problem, layout.columns - 2,
                 Paint::problem);
    }
}

void draw_title(int columns) {
    fill(0, 0, columns, Paint::title);
    const int width = static_cast<int>(title.size());
    // At 80 columns the 21 characters start in column 29; the test keeps the column from going
    // negative in a narrow terminal.
    put_text(0, columns > width ? (columns - width) / 2 : 0, title, columns, Paint::title);
}

// Says that the dialog does not fit, in the words that fit.
void draw_too_small(int rows, int columns) {
    // " Esc cancel", or the key alone where that does not fit.
    const std::vector<HelpItem> help{{"Esc", columns > 10 ? "cancel" : ""}};
    const int help_height = help_rows(help, columns);
    // Leaves a blank row under the title only where there is room: 10 rows with 1 of help start in
    // row 2 and leave 7, while 3 rows start in row 1 and leave 1.
    const int first_row = rows > help_height + 2 ? 2 : 1;
    const int room = std::max(rows - help_height - first_row, 1);
    const std::vector<std::string> lines = too_small_message(static_cast<std::size_t>(columns - 2),
                                                             static_cast<std::size_t>(room));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        put_text(first_row + static_cast<int>(i), 1, lines[i], columns - 2, Paint::problem);
    }
    draw_help(help);
    show_frame();
}

void draw_dialog(DialogState& state, Terminal& terminal) {
    // The help comes first, because its height in this state fixes where the other rows go.
    const std::vector<HelpItem> help = help_items(state);
    const Layout layout = layout_for(terminal.rows(), terminal.columns(), help_rows(help, terminal.columns()));
    // Stored so that handle_key ignores keys meant for a list the user cannot see.
    state.too_small = layout.too_small;
    clear_screen();
    draw_title(layout.columns);
    if (layout.too_small) {
        draw_too_small(layout.rows, layout.columns);
        return;
    }
    // Has to come before draw_list, which reads top.
    fit_list(state, static_cast<std::size_t>(layout.list_rows()));
    draw_directory_line(state, layout);
    draw_list(state, layout);
    const int cursor_column = draw_name_line(state, layout);
    draw_filters(state, layout);
    draw_message(state, layout);
    draw_help(help);
    if (state.focus == Focus::name_line) show_frame(layout.name_row, cursor_column);
    else show_frame();
}

}  // namespace

// Drawing before each read means that a key is judged by the frame the user sees; a resize arrives
// as a key too and so brings a new frame. Afterwards state holds the answer: outcome tells how the
// dialog ended, and the chosen directory and names are set only when it is confirmed.
void run_file_dialog(Terminal& terminal, DialogState& state) {
    while (state.outcome == DialogOutcome::open) {
        draw_dialog(state, terminal);
        handle_key(state, terminal.read_key_or_text());
    }
}

}  // namespace corvane::terminal
