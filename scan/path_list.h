// The PATHs of a scan: those of the command line, then those of a list (--files-from), read as
// the scan goes so that a long list piped in starts being checked at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane::scan {

class PathList {
public:
    // list may be null; its paths end at separator ('\n', or '\0' for -0). The list is not
    // closed here.
    PathList(std::vector<std::string> arguments, std::FILE* list, char separator);

    // The next path, or false when there are no more. Empty lines of a list are passed over, and
    // with '\n' as the separator a "\r" before it is taken off, as a list written on Windows has.
    bool next(std::string& path);
    // The error number of a failed read of the list, or 0.
    int list_error() const { return list_error_; }

private:
    bool next_from_list(std::string& path);

    std::vector<std::string> arguments_;
    std::size_t next_argument_ = 0;
    std::FILE* list_;
    char separator_;
    bool list_ended_ = false;
    int list_error_ = 0;
};

}  // namespace corvane::scan
