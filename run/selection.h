// The files of one run, as chosen in the open-file dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RunHost;

struct Selection {
    std::string directory;                // a drive's root keeps its backslash (D:\)
    std::vector<std::string_view> names;  // bare names, read in place from the dialog's buffer
};

// The dialog's result buffer: one for the whole process, all zero before the dialog runs.
constexpr std::size_t dialog_buffer_capacity = 81920;

// Reads a dialog result in either layout: a full path and a zero, or the directory, a zero,
// each name with its zero, and one more zero. file_offset is the offset of the first name.
// Overwrites the character before the first name with a zero. Reads and writes nothing outside
// the buffer, whatever file_offset and the text hold.
Selection parse_dialog_result(char* buffer, std::size_t capacity, std::uint16_t file_offset);

// Runs the dialog and enters the chosen directory; a cancelled or failed dialog ends the
// process with status 1. Tells through entered_directory whether the directory became the
// working directory.
Selection select_package_files(RunHost& host, bool& entered_directory);

}  // namespace corvane
