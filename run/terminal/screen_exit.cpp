#include "run/terminal/screen_exit.h"

#include "run/terminal/text_layout.h"

// term.h defines a macro for every terminal capability (lines, columns, ...), so it is kept to
// this file and comes after every header that might use such a name.
#include <curses.h>
#include <term.h>

namespace corvane::terminal {

namespace {

std::FILE* exit_device = nullptr;

int put_to_exit_device(int character) { return std::fputc(character, exit_device); }

// Absent capabilities are null, cancelled ones (-1).
bool is_present(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

}  // namespace

std::string take_alternate_screen_exit() {
    if (cur_term == nullptr || !is_present(exit_ca_mode)) return {};
    std::string sequence = exit_ca_mode;
    exit_ca_mode = nullptr;
    return sequence;
}

void send_alternate_screen_exit(const std::string& sequence, std::FILE* device) {
    if (sequence.empty() || device == nullptr) return;
    exit_device = device;
    tputs(sequence.c_str(), 1, put_to_exit_device);
    std::fflush(device);
    exit_device = nullptr;
}

void redraw_console(const std::vector<std::string>& rows, std::size_t width, std::FILE* device) {
    if (rows.empty() || device == nullptr || cur_term == nullptr || !is_present(clear_screen)) return;
    exit_device = device;
    tputs(clear_screen, static_cast<int>(rows.size()), put_to_exit_device);
    // A row that fills the line leaves the cursor past its end where the terminal wraps late;
    // where it wraps at once, the row has moved the cursor down already.
    const bool wraps_at_once = auto_right_margin && !eat_newline_glitch;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::fputs(rows[i].c_str(), device);
        const bool filled = column_count(rows[i]) >= width;
        if (i + 1 < rows.size() && !(filled && wraps_at_once)) std::fputs("\r\n", device);
    }
    std::fflush(device);
    exit_device = nullptr;
}

}  // namespace corvane::terminal
