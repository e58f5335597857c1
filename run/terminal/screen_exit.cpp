#include "run/terminal/screen_exit.h"

// term.h defines a macro for every terminal capability (lines, columns, ...), so it is kept to
// this file.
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

}  // namespace corvane::terminal
