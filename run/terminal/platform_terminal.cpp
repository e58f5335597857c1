// The platform layer in a terminal: the open-file dialog and the message boxes drawn on the
// controlling terminal, each screen on its own and the terminal given back after it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "run/terminal/dialog_model.h"
#include "run/terminal/dialog_result.h"
#include "run/terminal/file_dialog.h"
#include "run/terminal/message_box.h"
#include "run/terminal/terminal.h"
#include "run/platform.h"

namespace corvane {

namespace {

std::string working_directory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string("/");
}

// The text ends with a line end on standard error, whether or not it had one.
void write_box_to_error_output(std::string_view text, std::string_view caption, BoxIcon icon) {
    const char* mark = icon == BoxIcon::error ? "[X]" : "(i)";
    std::fprintf(stderr, "%s %.*s: %.*s", mark, static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    if (!text.ends_with('\n')) std::fputc('\n', stderr);
}

}  // namespace

bool run_open_file_dialog(char* buffer, std::size_t capacity, std::uint16_t& file_offset) {
    terminal::DialogState state;
    {
        terminal::Terminal terminal;
        if (const std::string failure = terminal.start(); !failure.empty()) {
            std::fprintf(stderr, "corvane: cannot show the file dialog: %s\n", failure.c_str());
            return false;
        }
        state = terminal::start_dialog(working_directory(), capacity);
        terminal::run_file_dialog(terminal, state);
    }
    if (state.outcome != terminal::DialogOutcome::confirmed) return false;
    return terminal::write_dialog_result(state.chosen_directory, state.chosen_names, buffer, capacity, file_offset);
}

void show_message_box(std::string_view text, std::string_view caption, BoxIcon icon) {
    terminal::Terminal terminal;
    if (!terminal.start().empty()) {
        write_box_to_error_output(text, caption, icon);
        return;
    }
    terminal::BoxState state{std::string(text), std::string(caption), icon};
    terminal::run_message_box(terminal, state);
}

bool change_working_directory(const char* directory) { return chdir(directory) == 0; }

}  // namespace corvane
