#include "scan/walk/path_list.h"

#include <cerrno>
#include <cstring>

#include "scan/platform.h"

namespace corvane::scan {

namespace {

// Read at once from the list: a read of a pipe returns what has arrived, so the first paths of a
// list still being written are checked at once.
constexpr std::size_t list_buffer_size = 64 * 1024;

}  // namespace

PathList::PathList(std::vector<std::string> arguments, ListSource list)
    : arguments_(std::move(arguments)), list_(std::move(list)), list_ended_(list_.descriptor < 0) {}

bool PathList::next(std::string& path) {
    if (next_argument_ < arguments_.size()) {
        path = std::move(arguments_[next_argument_++]);
        return true;
    }
    const auto place = [&] {
        return "the list '" + list_.name + "', " + (list_.separator == '\n' ? "line " : "entry ") +
               std::to_string(line_number_);
    };
    Line line;
    while (next_line(line)) {
        if (list_.separator == '\n' && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        if (line.holds_nul) {
            refuse(place() + " holds a NUL byte (paths ended by NUL bytes, as find -print0 writes them, are read with -0)");
            continue;
        }
        if (line.too_long || line.text.size() > longest_path()) {
            refuse(place() + ": the path is longer than the system allows (more than " + std::to_string(longest_path()) +
                   " bytes)");
            continue;
        }
        if (line.text.empty()) continue;
        if (list_.standard_input && line.text == standard_input_path) {
            refuse(place() + ": '-' cannot name standard input, which holds the list");
            continue;
        }
        path = std::move(line.text);
        return true;
    }
    return false;
}

// The next line whole, or as much of it as is kept: a line longer than a path can be is read to
// its end and only marked, so that a list of any size costs no more than its buffer.
bool PathList::next_line(Line& line) {
    line = Line{};
    if (list_ended_) return false;
    bool started = false;
    for (;;) {
        if (buffer_start_ == buffer_end_ && !fill_buffer()) {
            // A last line without its separator is a line; one cut by an interruption is not.
            if (!started || list_error_ != 0 || interrupting_signal() != 0) return false;
            ++line_number_;
            return true;
        }
        started = true;
        const char* const start = buffer_.data() + buffer_start_;
        const std::size_t available = buffer_end_ - buffer_start_;
        const auto* const end = static_cast<const char*>(std::memchr(start, list_.separator, available));
        const std::size_t count = end != nullptr ? static_cast<std::size_t>(end - start) : available;
        take_bytes(line, start, count);
        buffer_start_ += end != nullptr ? count + 1 : count;
        if (end != nullptr) {
            ++line_number_;
            return true;
        }
    }
}

bool PathList::fill_buffer() {
    if (list_ended_) return false;
    if (buffer_.empty()) buffer_.resize(list_buffer_size);
    if (before_waiting_) before_waiting_();
    const std::ptrdiff_t got = read_list(list_.descriptor, buffer_.data(), buffer_.size());
    if (got <= 0) {
        // An interruption ends the list without an error of its own.
        if (got < 0 && errno != EINTR) list_error_ = errno != 0 ? errno : EIO;
        list_ended_ = true;
        return false;
    }
    buffer_start_ = 0;
    buffer_end_ = static_cast<std::size_t>(got);
    return true;
}

void PathList::take_bytes(Line& line, const char* bytes, std::size_t count) {
    if (list_.separator != '\0' && std::memchr(bytes, '\0', count) != nullptr) line.holds_nul = true;
    if (line.too_long) return;
    // One byte more than a path may have, for the "\r" of a line written on Windows.
    if (line.text.size() + count > longest_path() + 1) {
        line.too_long = true;
        line.text = std::string();
        return;
    }
    line.text.append(bytes, count);
}

void PathList::refuse(const std::string& why) {
    std::lock_guard lock(refusals_mutex_);
    refusals_.push_back(why);
    refused_any_ = true;
}

std::vector<std::string> PathList::take_refusals() {
    std::lock_guard lock(refusals_mutex_);
    std::vector<std::string> taken;
    taken.swap(refusals_);
    return taken;
}

bool PathList::refused_any() const {
    std::lock_guard lock(refusals_mutex_);
    return refused_any_;
}

}  // namespace corvane::scan
