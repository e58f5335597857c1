// The file dialog's state and what each key does to it. Nothing here draws: the dialog screen
// draws every frame from this state, so the behaviour can be tried without a terminal.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "run/terminal/file_list.h"
#include "run/terminal/keys.h"

namespace corvane::terminal {

enum class Focus { list, name_line };
enum class DialogOutcome { open, confirmed, cancelled, terminal_lost };

struct DialogState {
    std::size_t result_capacity = 0;  // of the buffer the choice goes to

    std::string directory;        // absolute, in plain form
    std::vector<Entry> entries;   // all of it, sorted
    std::string listing_problem;  // why the directory could not be read
    std::size_t filter = initial_filter;
    std::vector<Entry> shown;  // the entries the filter lets through
    std::size_t cursor = 0;    // into shown
    std::size_t top = 0;       // the first row in view
    std::size_t page_rows = 1;  // rows of the list in the last frame
    bool too_small = false;     // the last frame had no room for the dialog: only Esc and ^C act
    std::set<std::string> marked;

    Focus focus = Focus::list;
    std::string line;  // the typed name line
    std::size_t line_cursor = 0;  // a byte offset at a character's start

    std::string message;  // what the last key could not do; shown until the next key

    DialogOutcome outcome = DialogOutcome::open;
    std::string chosen_directory;
    std::vector<std::string> chosen_names;
};

// The dialog as it opens on this directory.
DialogState start_dialog(const std::string& directory, std::size_t result_capacity);

void handle_key(DialogState& state, KeyPress key);

// Scrolls the list so that the cursor's row is in view in a list of this many rows.
void fit_list(DialogState& state, std::size_t rows);

// The marked files, in the order of the list.
std::vector<std::string> marked_in_order(const DialogState& state);

// The keys that do something in this state.
std::vector<HelpItem> help_items(const DialogState& state);

}  // namespace corvane::terminal
