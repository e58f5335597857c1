// The file dialog's choice written the way the Windows dialog leaves it, for parse_dialog_result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::terminal {

// Characters the result of this choice takes in the buffer, its closing zeros included.
std::size_t dialog_result_size(const std::string& directory, const std::vector<std::string>& names);

// Whether the choice fits a buffer of this capacity, with its first name at an offset that a
// 16-bit file offset can hold.
bool fits_dialog_result(const std::string& directory, const std::vector<std::string>& names, std::size_t capacity);

// Writes the choice: one file as its full path and a zero, with file_offset at its name; several
// as the directory, a zero, each name with its zero and one more zero, with file_offset at the
// first name. A single file in the root takes the second layout, since in the first the root's
// slash would be the separator that parse_dialog_result overwrites. Returns false, writing
// nothing, when the choice is empty or does not fit.
bool write_dialog_result(const std::string& directory, const std::vector<std::string>& names, char* buffer,
                         std::size_t capacity, std::uint16_t& file_offset);

}  // namespace corvane::terminal
