// Placeholder until the terminal layer lands.
#include <cstdio>
#include <unistd.h>

#include "run/platform.h"

namespace corvane {

// Returns the same false as a cancelled dialog, leaving the buffer and the file offset untouched.
bool run_open_file_dialog(char*, std::size_t, std::uint16_t&) {
    std::fputs("corvane: no file dialog on this platform yet\n", stderr);
    return false;
}

void show_message_box(std::string_view text, std::string_view caption, BoxIcon) {
    // A string_view need not end in a zero byte, so the lengths are passed along, as the int that
    // %.*s takes.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
                 text.data());
}

bool change_working_directory(const char* directory) { return chdir(directory) == 0; }

}  // namespace corvane
