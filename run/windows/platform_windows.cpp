// The Windows layer: the common open-file dialog, MessageBoxA and _chdir.
#include <direct.h>

#include <cstdio>
#include <string>

#include "run/platform.h"
#include "run/windows/dialog_settings.h"

namespace corvane {

// The dialog reads the buffer as its initial file name, so it must hold zero-terminated text on
// entry. False means cancelled or failed alike, with file_offset untouched.
bool run_open_file_dialog(char* buffer, std::size_t capacity, std::uint16_t& file_offset) {
    OPENFILENAMEA settings;
    windows::fill_dialog_settings(settings, buffer, capacity);
    if (GetOpenFileNameA(&settings) == 0) return false;
    // With several files chosen, the buffer holds "C:\Maps", a zero, then the names: offset 8,
    // just as for the single path "C:\Maps\a.u".
    file_offset = settings.nFileOffset;
    return true;
}

void show_message_box(std::string_view text, std::string_view caption, BoxIcon icon) {
    // MessageBoxA reads zero-terminated texts.
    const std::string terminated_text(text);
    const std::string terminated_caption(caption);
    MessageBoxA(nullptr, terminated_text.c_str(), terminated_caption.c_str(), windows::message_box_style(icon));
}

void write_console(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Binary mode keeps the runtime from translating line ends or stopping at a Ctrl-Z byte.
std::FILE* open_chosen_file(const char* path) { return std::fopen(path, "rb"); }

bool change_working_directory(const char* directory) { return _chdir(directory) == 0; }

}  // namespace corvane
