// The PATHs of a scan: those of the command line, then those of a list (--files-from), read as
// the scan goes so that a long list piped in starts being checked at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::scan {

// The list a scan reads its paths from: a descriptor that platform.h's open_list gave, its name
// as the command line gave it, and how its paths end ('\n', or '\0' for -0).
struct ListSource {
    int descriptor = -1;  // -1: no list
    std::string name;
    char separator = '\n';
    bool standard_input = false;
};

class PathList {
public:
    // The list is not closed here.
    PathList(std::vector<std::string> arguments, ListSource list = {});

    // The next path, or false when there are no more. Empty lines of a list are passed over, and
    // with '\n' as the separator a "\r" before it is taken off, as a list written on Windows has.
    // A line that cannot be a path is refused (see take_refusals) and passed over: one longer
    // than the system allows (read past without being kept), one that holds a NUL byte without
    // -0, and "-" when the list itself is standard input. A read that the scan's interruption
    // cut short ends the list.
    bool next(std::string& path);
    // The error number of a failed read of the list, or 0.
    int list_error() const { return list_error_; }
    // What was refused since the last call, a message for each line (without the program's
    // name); safe to call from another thread than next().
    std::vector<std::string> take_refusals();
    // Whether any line was refused.
    bool refused_any() const;
    // Called before each wait for more of the list.
    void call_before_waiting(std::function<void()> call) { before_waiting_ = std::move(call); }

private:
    // One line of the list, as it is read.
    struct Line {
        std::string text;
        bool too_long = false;
        bool holds_nul = false;
    };

    bool next_line(Line& line);
    bool fill_buffer();
    void take_bytes(Line& line, const char* bytes, std::size_t count);
    void refuse(const std::string& why);

    std::vector<std::string> arguments_;
    std::size_t next_argument_ = 0;
    ListSource list_;
    bool list_ended_ = false;
    int list_error_ = 0;
    std::uint64_t line_number_ = 0;
    std::vector<char> buffer_;
    std::size_t buffer_start_ = 0, buffer_end_ = 0;
    mutable std::mutex refusals_mutex_;
    std::vector<std::string> refusals_;
    bool refused_any_ = false;
    std::function<void()> before_waiting_;
};

}  // namespace corvane::scan
