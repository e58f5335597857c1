// What the run needs of the platform: the open-file dialog, the message boxes and the working
// directory. Each platform's folder implements these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "run/user_interface.h"

namespace corvane {

// Runs the multi-select open-file dialog titled "Corvane: select files" with the filters
// "Unreal Package Files (*.u*)" and "All Package Files (*.*)", the second selected. On a
// confirmed choice fills the buffer in one of the two layouts that parse_dialog_result reads,
// sets file_offset and returns true; returns false when cancelled or failed. May write one line
// to standard error saying why it failed.
bool run_open_file_dialog(char* buffer, std::size_t capacity, std::uint16_t& file_offset);

// Shows a modal box with one OK button and returns once a person has dismissed it. When no one
// can (the terminal is lost), ends the process with status 1 and one line on standard error.
void show_message_box(std::string_view text, std::string_view caption, BoxIcon icon);

// Writes console text to standard output. The platform may keep what it needs of it: the
// terminal layer draws the end of it behind its boxes.
void write_console(std::string_view text);

// Opens a chosen file for binary reading, without waiting. A chosen file may have been replaced
// since the dialog showed it: a FIFO, which cannot be positioned as the check must and whose
// opening would wait for a writer, is refused with ESPIPE; a directory with EISDIR. Null, with
// errno set, when the file is not opened.
std::FILE* open_chosen_file(const char* path);

// Makes the directory the working directory; tells whether that worked.
bool change_working_directory(const char* directory);

}  // namespace corvane
