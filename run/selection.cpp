#include "run/selection.h"

#include <cstring>

#include "run/run_driver.h"

namespace corvane {

namespace {

// The text starting at offset, up to its zero or the end of the buffer.
std::string_view text_at(const char* buffer, std::size_t capacity, std::size_t offset) {
    const void* zero = std::memchr(buffer + offset, '\0', capacity - offset);
    const std::size_t end = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : capacity;
    return std::string_view(buffer + offset, end - offset);
}

bool is_drive_alone(std::string_view directory) {
    return directory.size() == 2 && directory[1] == ':';
}

}  // namespace

Selection parse_dialog_result(char* buffer, std::size_t capacity, std::uint16_t file_offset) {
    Selection selection;
    if (buffer == nullptr || file_offset == 0 || file_offset >= capacity) return selection;

    const char separator = buffer[file_offset - 1];
    buffer[file_offset - 1] = '\0';
    const std::string_view directory = text_at(buffer, capacity, 0);
    // The separator just overwritten may have been the root's own: D:\one.u, or /one.u.
    if (is_drive_alone(directory))
        selection.directory = {directory[0], ':', '\\'};
    else if (directory.empty() && separator == '/')
        selection.directory.assign(1, '/');
    else
        selection.directory = directory;

    std::size_t offset = file_offset;
    while (offset < capacity) {
        const std::string_view name = text_at(buffer, capacity, offset);
        // An empty text ends the list; a name that runs into the end of the buffer is no name.
        if (name.empty() || offset + name.size() >= capacity) break;
        selection.names.push_back(name);
        offset += name.size() + 1;
    }
    return selection;
}

Selection select_package_files(RunHost& host, bool& entered_directory) {
    // One result buffer for the whole process: the names are read from it in place.
    static char dialog_buffer[dialog_buffer_capacity];
    std::memset(dialog_buffer, 0, sizeof dialog_buffer);
    std::uint16_t file_offset = 0;
    if (!host.open_file_dialog(dialog_buffer, sizeof dialog_buffer, file_offset)) host.end_process(1);
    Selection selection = parse_dialog_result(dialog_buffer, sizeof dialog_buffer, file_offset);
    entered_directory = host.change_directory(selection.directory.c_str());
    return selection;
}

}  // namespace corvane
