/*
 * Keeps one status line on a terminal by returning to its first column and writing over it,
 * without ever ending it with a newline. Each draw sets shown_ and notes the time; erasing resets
 * shown_, so a second erase writes nothing. Clearing the line for other text also resets the time,
 * which lets the next advance() draw at once.
 */
#include "scan/output/progress_line.h"

namespace corvane::scan {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);

double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

ProgressLine::ProgressLine(std::FILE* terminal, bool shares_terminal_with_output,
                           std::optional<std::uint64_t> total_files, std::optional<std::uint64_t> total_bytes)
    : terminal_(terminal), shares_terminal_(shares_terminal_with_output), total_files_(total_files),
      total_bytes_(total_bytes) {
    draw();
}

void ProgressLine::advance(std::uint64_t bytes) {
    ++files_done_;
    bytes_done_ += bytes;
    // The counts are added up before this test, so a skipped draw loses nothing: a thousand files
    // done in one second give about ten draws.
    if (std::chrono::steady_clock::now() - last_draw_ >= redraw_interval) draw();
}

void ProgressLine::draw() {
    // "\033[K" clears what a longer line before left to the right.
    if (total_files_ && total_bytes_) {
        std::fprintf(terminal_, "\r%llu of %llu files, %.1f of %.1f MiB\033[K",
                     static_cast<unsigned long long>(files_done_), static_cast<unsigned long long>(*total_files_),
                     mebibytes(bytes_done_), mebibytes(*total_bytes_));
    } else {
        std::fprintf(terminal_, "\r%llu files, %.1f MiB\033[K", static_cast<unsigned long long>(files_done_),
                     mebibytes(bytes_done_));
    }
    // The line has no newline, so a buffering stream could hold it back without this.
    std::fflush(terminal_);
    shown_ = true;
    last_draw_ = std::chrono::steady_clock::now();
}

void ProgressLine::erase() {
    if (!shown_) return;
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
    shown_ = false;
}

void ProgressLine::clear_for_output() {
    if (shares_terminal_) {
        erase();
        last_draw_ = {};  // drawn again right after the output
    }
}

void ProgressLine::clear_for_message() {
    erase();
    last_draw_ = {};
}

void ProgressLine::finish() { erase(); }

}  // namespace corvane::scan
