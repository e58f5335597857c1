#include "scan/path_list.h"

#include <cerrno>

namespace corvane::scan {

PathList::PathList(std::vector<std::string> arguments, std::FILE* list, char separator)
    : arguments_(std::move(arguments)), list_(list), separator_(separator), list_ended_(list == nullptr) {}

bool PathList::next(std::string& path) {
    if (next_argument_ < arguments_.size()) {
        path = std::move(arguments_[next_argument_++]);
        return true;
    }
    while (next_from_list(path)) {
        if (separator_ == '\n' && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) return true;
    }
    return false;
}

// Byte by byte through the stream's buffer: a read of a pipe returns what has arrived, so the
// first paths of a list still being written are checked at once.
bool PathList::next_from_list(std::string& path) {
    path.clear();
    if (list_ended_) return false;
    for (;;) {
        errno = 0;
        const int c = std::getc(list_);
        if (c == EOF) {
            if (std::ferror(list_) && errno == EINTR) {
                std::clearerr(list_);
                continue;
            }
            if (std::ferror(list_)) list_error_ = errno != 0 ? errno : EIO;
            list_ended_ = true;
            return !path.empty();  // a last path without its separator
        }
        if (static_cast<char>(c) == separator_) return true;
        path.push_back(static_cast<char>(c));
    }
}

}  // namespace corvane::scan
