/*
 * Turns key presses into changes of a DialogState, which carries everything from one key to the
 * next. handle_key deals first with the keys that end the dialog, then sends the rest to the list
 * or the name line by focus. Whatever changes the directory, its listing or the filter ends in
 * apply_filter, which rebuilds shown and brings cursor and marks back in line with it. A choice
 * from either side passes through confirm, which alone sets the confirmed outcome. fit_list has to
 * run before a frame is drawn, since it sets top and the page size that paging uses.
 */
#include "run/terminal/dialog_model.h"

#include <algorithm>

#include "run/terminal/dialog_result.h"
#include "run/terminal/text_layout.h"
#include "run/terminal/typed_choice.h"

namespace corvane::terminal {

namespace {

bool is_directory_like(const Entry& entry) {
    return entry.kind == EntryKind::parent || entry.kind == EntryKind::directory;
}

// Null when the list is empty. The pointer leads into shown and is dead once apply_filter has
// replaced that vector.
const Entry* entry_at_cursor(const DialogState& state) {
    return state.cursor < state.shown.size() ? &state.shown[state.cursor] : nullptr;
}

// Filters the listing again; the cursor stays on the entry of this name when it is still
// shown, and marks of files no longer shown are dropped.
void apply_filter(DialogState& state, const std::string& keep_name) {
    state.shown = filtered_entries(state.entries, name_filters[state.filter].pattern);
    // One look-up per entry shown, however many are marked.
    std::set<std::string> still_shown;
    // marked holds bare names, so the kind is tested too: a marked file that turns out to be a
    // directory after a reread loses its mark.
    for (const Entry& entry : state.shown) {
        if (entry.kind == EntryKind::file && state.marked.contains(entry.name)) still_shown.insert(entry.name);
    }
    state.marked = std::move(still_shown);
    const auto kept = std::find_if(state.shown.begin(), state.shown.end(),
                                   [&](const Entry& entry) { return entry.name == keep_name; });
    if (kept != state.shown.end()) {
        state.cursor = static_cast<std::size_t>(kept - state.shown.begin());
    } else if (keep_name.empty()) {
        // A directory just opened: on its first entry below "..".
        const bool parent_first = !state.shown.empty() && state.shown.front().kind == EntryKind::parent;
        state.cursor = parent_first && state.shown.size() > 1 ? 1 : 0;
    } else {
        // The entry is gone, so the cursor keeps its row number where it can: at 7 with 5 entries
        // left it goes to 4, with none left to 0.
        state.cursor = std::min(state.cursor, state.shown.empty() ? 0 : state.shown.size() - 1);
    }
}

// Shows the directory, the cursor on the entry of this name if there is one. A directory that
// cannot be read is shown only when the dialog has nothing else to show.
void open_directory(DialogState& state, const std::string& directory, const std::string& keep_name = {}) {
    // Read into a local first, so that a failure leaves the directory, marks and cursor in view as
    // they were.
    Listing listing = list_directory(directory);
    // state.directory is empty until a first directory has been opened; then even an unreadable
    // one is taken over, with listing_problem saying why.
    if (!listing.problem.empty() && !state.directory.empty()) {
        state.message = "Cannot open " + directory + ": " + listing.problem;
        return;
    }
    state.directory = directory;
    state.entries = std::move(listing.entries);
    state.listing_problem = std::move(listing.problem);
    // Marks are names from the directory just left and must not carry over to files of the same
    // name here.
    state.marked.clear();
    state.top = 0;
    apply_filter(state, keep_name);
}

// Refreshes the listing in place, unlike open_directory, which would drop the marks. Cursor and
// marks go by name, so they survive when entries come or go around them.
void reread_directory(DialogState& state) {
    const Entry* current = entry_at_cursor(state);
    // A copy, because apply_filter still needs the name after it has replaced the entry that
    // current points to.
    const std::string keep_name = current != nullptr ? current->name : std::string();
    std::set<std::string> marked = std::move(state.marked);
    const Listing listing = list_directory(state.directory);
    state.entries = listing.entries;
    state.listing_problem = listing.problem;
    state.marked = std::move(marked);
    apply_filter(state, keep_name);
}

// Passes on the name of the directory being left, so the cursor lands on it in the parent's list.
// At the root the key does nothing.
void go_up(DialogState& state) {
    if (state.directory == "/") return;
    const PathParts parts = split_path(state.directory);
    open_directory(state, parts.directory, parts.name);
}

// The last gate before the dialog closes, for names from the list and typed ones alike. A refusal
// leaves the outcome open and sets a message, so the user can change the choice and try again.
// Success only records the choice; the loop that reads the keys sees the outcome and stops.
void confirm(DialogState& state, const std::string& directory, const std::vector<std::string>& names) {
    if (const std::string problem = problem_with_choice(directory, names); !problem.empty()) {
        state.message = problem;
        // The listing is out of date when a file has gone since it was read.
        if (directory == state.directory) reread_directory(state);
        return;
    }
    // Tested while the user can still choose again, because write_dialog_result refuses the same
    // choice later. For /maps with a.u and b.u the result takes 6 + 4 + 4 + 1 = 15 characters.
    if (!fits_dialog_result(directory, names, state.result_capacity)) {
        state.message = "Too many files at once: choose fewer";
        return;
    }
    state.outcome = DialogOutcome::confirmed;
    state.chosen_directory = directory;
    state.chosen_names = names;
}

// The parent entry goes through go_up rather than its own name, so the cursor ends on the
// directory left behind.
void open_entry(DialogState& state, const Entry& entry) {
    if (entry.kind == EntryKind::parent) go_up(state);
    else open_directory(state, absolute_path(state.directory, entry.name));
}

// Enter in the list: the marked files, else the entry under the cursor.
void activate(DialogState& state) {
    // Marks win over the cursor, even when it stands on a directory.
    if (!state.marked.empty()) {
        confirm(state, state.directory, marked_in_order(state));
        return;
    }
    const Entry* entry = entry_at_cursor(state);
    if (entry == nullptr) {
        state.message = "Nothing here to choose";
    } else if (is_directory_like(*entry)) {
        open_entry(state, *entry);
    } else if (entry->kind == EntryKind::file) {
        // The braces build a vector with its own copy of the name, which stays valid when confirm
        // rereads the directory and replaces shown.
        confirm(state, state.directory, {entry->name});
    } else {
        state.message = "Not a regular file: " + entry->name;
    }
}

void toggle_mark(DialogState& state) {
    const Entry* entry = entry_at_cursor(state);
    if (entry == nullptr) return;
    if (entry->kind != EntryKind::file) {
        state.message = "Only files can be marked";
        return;
    }
    // erase returns how many names it removed, so 0 means that the file had no mark and gets one
    // now.
    if (!state.marked.erase(entry->name)) state.marked.insert(entry->name);
    // Repeated presses of Space thus work down the list. On the last entry the cursor stays, and a
    // second press undoes the first.
    if (state.cursor + 1 < state.shown.size()) ++state.cursor;
}

void switch_filter(DialogState& state) {
    const Entry* entry = entry_at_cursor(state);
    const std::string keep_name = entry != nullptr ? entry->name : std::string();
    // Wraps from the last filter to the first. Marks on files that the new filter hides are lost,
    // and switching back does not restore them.
    state.filter = (state.filter + 1) % name_filters.size();
    apply_filter(state, keep_name);
}

void move_cursor(DialogState& state, Key key) {
    if (state.shown.empty()) return;
    const std::size_t last = state.shown.size() - 1;
    // Paging moves by the rows of the last frame. With 10 rows, page up goes from 12 to 2 and from
    // 7 to 0; the comparison below comes before the subtraction because cursor is unsigned and
    // would wrap.
    const std::size_t page = std::max<std::size_t>(state.page_rows, 1);
    switch (key) {
        case Key::up: state.cursor = state.cursor > 0 ? state.cursor - 1 : 0; break;
        case Key::down: state.cursor = std::min(state.cursor + 1, last); break;
        case Key::page_up: state.cursor = state.cursor > page ? state.cursor - page : 0; break;
        case Key::page_down: state.cursor = std::min(state.cursor + page, last); break;
        case Key::home: state.cursor = 0; break;
        case Key::end: state.cursor = last; break;
        default: break;
    }
}

// Inserts at the cursor, not at the end, and leaves the cursor behind the new bytes. The text has
// to end with a whole character for line_cursor to stay at a character's start.
void insert_text(DialogState& state, std::string_view text) {
    state.line.insert(state.line.begin() + static_cast<std::ptrdiff_t>(state.line_cursor), text.begin(), text.end());
    state.line_cursor += text.size();
}

// Takes one byte, so a character of several bytes needs several calls, and line_cursor is at a
// character's start again only after the last.
void insert_character(DialogState& state, char character) {
    state.line.insert(state.line.begin() + static_cast<std::ptrdiff_t>(state.line_cursor), character);
    ++state.line_cursor;
}

void confirm_line(DialogState& state) {
    const TypedRequest request = resolve_typed_line(state.directory, state.line);
    switch (request.kind) {
        // Enter then acts on the list, as if the list had the focus.
        case TypedRequest::Kind::nothing: activate(state); break;
        case TypedRequest::Kind::problem: state.message = request.problem; break;
        case TypedRequest::Kind::open_directory:
            open_directory(state, request.directory);
            // handle_key cleared the message before this key, so an empty one means that the
            // directory opened. After a failure the line and the focus stay, ready for a
            // correction.
            if (state.message.empty()) {
                state.line.clear();
                state.line_cursor = 0;
                state.focus = Focus::list;
            }
            break;
        case TypedRequest::Kind::choose_files: confirm(state, request.directory, request.names); break;
    }
}

void handle_list_key(DialogState& state, KeyPress press) {
    switch (press.key) {
        case Key::up:
        case Key::down:
        case Key::page_up:
        case Key::page_down:
        case Key::home:
        case Key::end: move_cursor(state, press.key); break;
        case Key::enter: activate(state); break;
        case Key::right:
            if (const Entry* entry = entry_at_cursor(state); entry != nullptr && is_directory_like(*entry)) {
                open_entry(state, *entry);
            }
            break;
        case Key::left:
        case Key::backspace: go_up(state); break;
        case Key::space: toggle_mark(state); break;
        case Key::tab: state.focus = Focus::name_line; break;
        case Key::character:
            // Typing in the list starts a name, as it would in the Windows dialog's name box.
            state.focus = Focus::name_line;
            insert_character(state, press.character);
            break;
        default: break;
    }
}

// Text that arrived at once is what its bytes typed one by one would do: in the list a space
// marks and a character starts the name line, which takes the rest in one insertion.
void handle_text(DialogState& state, std::string_view text) {
    std::size_t taken = 0;
    // The first byte other than a space moves the focus and so ends the loop. For two spaces
    // followed by abc, the spaces act on the list, a starts the line, and bc goes in below.
    for (; taken < text.size() && state.focus == Focus::list; ++taken) {
        const char c = text[taken];
        state.message.clear();  // what the last key could not do
        handle_list_key(state, c == ' ' ? KeyPress{Key::space} : KeyPress{Key::character, c});
    }
    if (taken < text.size()) {
        state.message.clear();
        insert_text(state, text.substr(taken));
    }
}

void handle_line_key(DialogState& state, KeyPress press) {
    std::string& line = state.line;
    std::size_t& at = state.line_cursor;
    switch (press.key) {
        case Key::enter: confirm_line(state); break;
        case Key::tab: state.focus = Focus::list; break;
        case Key::up:
        case Key::down:
        case Key::page_up:
        case Key::page_down:
            // One press both leaves the line and moves the cursor; the typed text is kept.
            state.focus = Focus::list;
            move_cursor(state, press.key);
            break;
        case Key::left: at = previous_boundary(line, at); break;
        case Key::right: at = at < line.size() ? at + character_length(line, at) : at; break;
        case Key::home: at = 0; break;
        case Key::end: at = line.size(); break;
        case Key::backspace:
            if (at > 0) {
                // Removes a whole character, which can be several bytes, so that the cursor never
                // ends up inside one.
                const std::size_t start = previous_boundary(line, at);
                line.erase(start, at - start);
                at = start;
            }
            break;
        case Key::erase_forward:
            if (at < line.size()) line.erase(at, character_length(line, at));
            break;
        case Key::clear_line:
            line.clear();
            at = 0;
            break;
        case Key::space: insert_character(state, ' '); break;
        case Key::character: insert_character(state, press.character); break;
        default: break;
    }
}

// An empty result means that Enter has nothing to open or choose, and help_items then leaves the
// key out. The tests follow the order of those in activate and have to change along with them.
std::string list_enter_action(const DialogState& state) {
    if (!state.marked.empty()) return "choose " + std::to_string(state.marked.size()) + " marked";
    const Entry* entry = entry_at_cursor(state);
    if (entry == nullptr) return {};
    if (is_directory_like(*entry)) return "open";
    return entry->kind == EntryKind::file ? "choose" : std::string();
}

}  // namespace

DialogState start_dialog(const std::string& directory, std::size_t result_capacity) {
    DialogState state;
    state.result_capacity = result_capacity;
    open_directory(state, directory);
    return state;
}

void handle_key(DialogState& state, KeyPress press) {
    // A resize only redraws: the message of the last key stays.
    if (press.key == Key::resize) return;
    switch (press.key) {
        // These come before the test of too_small, so the dialog can be left at any size.
        case Key::escape:
        case Key::interrupt: state.outcome = DialogOutcome::cancelled; return;
        case Key::closed: state.outcome = DialogOutcome::terminal_lost; return;
        default: break;
    }
    // Nothing that cannot be seen is acted on.
    if (state.too_small) return;
    state.message.clear();
    switch (press.key) {
        // Handled before the split by focus, so the filter can be switched from the name line too.
        case Key::switch_filter: switch_filter(state); return;
        case Key::text: handle_text(state, press.text); return;
        default: break;
    }
    if (state.focus == Focus::list) handle_list_key(state, press);
    else handle_line_key(state, press);
}

// With 5 rows, 20 entries, top 0 and the cursor at 12, top becomes 8 and entries 8 to 12 are in
// view. If only 10 entries remain and the cursor is at 9, the last step pulls top back from 8 to
// 5.
void fit_list(DialogState& state, std::size_t rows) {
    state.page_rows = std::max<std::size_t>(rows, 1);
    if (state.cursor < state.top) state.top = state.cursor;
    if (state.cursor >= state.top + state.page_rows) state.top = state.cursor + 1 - state.page_rows;
    // No empty rows below the last entry while entries above are out of view.
    const std::size_t count = state.shown.size();
    if (count >= state.page_rows) state.top = std::min(state.top, count - state.page_rows);
    else state.top = 0;
}

std::vector<std::string> marked_in_order(const DialogState& state) {
    std::vector<std::string> names;
    // Walks shown rather than marked, since the set has an order of its own.
    for (const Entry& entry : state.shown) {
        if (entry.kind == EntryKind::file && state.marked.contains(entry.name)) names.push_back(entry.name);
    }
    return names;
}

std::vector<HelpItem> help_items(const DialogState& state) {
    std::vector<HelpItem> items;
    const bool typing = state.focus == Focus::name_line;
    // Spaces alone count as empty, so the help then gives Enter the list's action.
    const bool line_empty = state.line.find_first_not_of(' ') == std::string::npos;
    const Entry* entry = entry_at_cursor(state);
    if (state.shown.size() > 1) items.push_back({"Up/Down PgUp/PgDn Home/End", typing ? "list" : "move"});
    if (typing && !line_empty) {
        items.push_back({"Enter", "confirm the name"});
    } else if (const std::string action = list_enter_action(state); !action.empty()) {
        // Right acts on the entry under the cursor alone, so it shares Enter's item only while no
        // marks give Enter another task.
        const bool also_right = !typing && state.marked.empty() && entry != nullptr && is_directory_like(*entry);
        items.push_back({also_right ? "Enter/Right" : "Enter", action});
    }
    if (typing) {
        items.push_back({"Tab", "back to the list"});
        if (!state.line.empty()) {
            items.push_back({"Left/Right Home/End", "move"});
            items.push_back({"Bksp/Del", "erase"});
            items.push_back({"^U", "clear"});
        }
    } else {
        if (!state.marked.empty() && entry != nullptr && is_directory_like(*entry)) items.push_back({"Right", "open"});
        if (state.directory != "/") items.push_back({"Left/Bksp", "up"});
        if (entry != nullptr && entry->kind == EntryKind::file) {
            items.push_back({"Space", state.marked.contains(entry->name) ? "unmark" : "mark"});
        }
        items.push_back({"Tab", "type a name"});
    }
    items.push_back({"F2", "filter"});
    items.push_back({"Esc", "cancel"});
    return items;
}

}  // namespace corvane::terminal
