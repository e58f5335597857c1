// The platform layer in a terminal: the open-file dialog and the message boxes drawn on the
// controlling terminal, each screen on its own and the terminal given back after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/printable_text.h"
#include "run/terminal/console_view.h"
#include "run/terminal/dialog_model.h"
#include "run/terminal/dialog_result.h"
#include "run/terminal/file_list.h"
#include "run/terminal/file_dialog.h"
#include "run/terminal/message_box.h"
#include "run/terminal/terminal.h"
#include "run/platform.h"

namespace corvane {

namespace {

// What the program wrote to standard output, for the boxes to show behind them.
terminal::ConsoleTail console;

// The box in one line: its mark, caption and text, line ends shown as \n.
std::string box_in_one_line(std::string_view text, std::string_view caption, BoxIcon icon) {
    const char* mark = icon == BoxIcon::error ? "[X] " : "(i) ";
    std::string_view body = text;
    while (body.ends_with('\n')) body.remove_suffix(1);
    return mark + printable_text(caption) + ": " + printable_text(body);
}

// A box that no one can see or dismiss ends the run, as a console program ends when its
// console window is closed: what the box said goes to standard error, the status is 1.
[[noreturn]] void end_without_terminal(const std::string& why, std::string_view text, std::string_view caption,
                                       BoxIcon icon) {
    std::fprintf(stderr, "corvane: %s; the box was not dismissed: %s\n", why.c_str(),
                 box_in_one_line(text, caption, icon).c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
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
        if (terminal.shows_standard_output()) terminal.keep_console(console.text());
        state = terminal::start_dialog(terminal::current_directory(), capacity);
        terminal::run_file_dialog(terminal, state);
    }
    if (state.outcome == terminal::DialogOutcome::terminal_lost) {
        std::fputs("corvane: the terminal was lost while the file dialog was open\n", stderr);
    }
    if (state.outcome != terminal::DialogOutcome::confirmed) return false;
    return terminal::write_dialog_result(state.chosen_directory, state.chosen_names, buffer, capacity, file_offset);
}

void show_message_box(std::string_view text, std::string_view caption, BoxIcon icon) {
    terminal::BoxState state;
    state.text = text;
    state.caption = printable_text(caption);
    state.icon = icon;
    {
        terminal::Terminal terminal;
        if (const std::string failure = terminal.start(); !failure.empty()) {
            end_without_terminal("cannot show a box: " + failure, text, caption, icon);
        }
        if (terminal.shows_standard_output()) {
            state.console = console.text();
            terminal.keep_console(state.console);
        }
        terminal::run_message_box(terminal, state);
    }
    if (state.terminal_lost) end_without_terminal("the terminal was lost", text, caption, icon);
}

void write_console(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    console.append(text);
}

namespace {

// The error a file of this kind meets as a package, or 0 for one that can be read as one.
int error_of_kind(mode_t mode) {
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return ESPIPE;
    if (S_ISDIR(mode)) return EISDIR;
    return 0;
}

[[nodiscard]] std::FILE* refused(int descriptor, int error_number) {
    close(descriptor);
    errno = error_number;
    return nullptr;
}

}  // namespace

std::FILE* open_chosen_file(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return refused(descriptor, errno);
    if (const int error_number = error_of_kind(status.st_mode)) return refused(descriptor, error_number);
    // Reads wait as they always did: the opening alone was not to.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return refused(descriptor, errno);
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) return refused(descriptor, errno);
    return file;
}

bool change_working_directory(const char* directory) { return chdir(directory) == 0; }

}  // namespace corvane
