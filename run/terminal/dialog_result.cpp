#include "run/terminal/dialog_result.h"

#include <cstring>
#include <limits>

namespace corvane::terminal {

namespace {

bool as_one_path(const std::string& directory, const std::vector<std::string>& names) {
    return names.size() == 1 && directory != "/";
}

}  // namespace

std::size_t dialog_result_size(const std::string& directory, const std::vector<std::string>& names) {
    std::size_t size = directory.size() + 1;
    for (const std::string& name : names) size += name.size() + 1;
    // The list ends with one more zero; after a single path that zero is the buffer's own fill
    // on Windows, written here all the same so that no reader depends on the fill.
    return size + 1;
}

bool fits_dialog_result(const std::string& directory, const std::vector<std::string>& names, std::size_t capacity) {
    return directory.size() + 1 <= std::numeric_limits<std::uint16_t>::max() &&
           dialog_result_size(directory, names) <= capacity;
}

bool write_dialog_result(const std::string& directory, const std::vector<std::string>& names, char* buffer,
                         std::size_t capacity, std::uint16_t& file_offset) {
    if (names.empty() || !fits_dialog_result(directory, names, capacity)) return false;
    char* out = buffer;
    std::memcpy(out, directory.data(), directory.size());
    out += directory.size();
    // The separator of a full path, or the zero after the directory.
    *out++ = as_one_path(directory, names) ? '/' : '\0';
    file_offset = static_cast<std::uint16_t>(out - buffer);
    for (const std::string& name : names) {
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        *out++ = '\0';
    }
    *out = '\0';
    return true;
}

}  // namespace corvane::terminal
