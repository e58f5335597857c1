// The line on a terminal's standard error that tells how far a scan has got.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace corvane::scan {

class ProgressLine {
public:
    // Draws on terminal, which must be a terminal; shares_terminal_with_output tells that the
    // verdicts go to a terminal too, so that the line is taken away before each of them.
    // Without totals (the paths come from a list, which is read once) it tells what is done.
    ProgressLine(std::FILE* terminal, bool shares_terminal_with_output, std::optional<std::uint64_t> total_files,
                 std::optional<std::uint64_t> total_bytes);

    // Called after each verdict; redraws at most a few times a second.
    void advance(std::uint64_t bytes);
    // Before output that would land on the same terminal line.
    void clear_for_output();
    // Before a message on the line's own terminal.
    void clear_for_message();
    // Erases the line for good.
    void finish();

private:
    void draw();
    void erase();

    std::FILE* terminal_;
    bool shares_terminal_;
    std::optional<std::uint64_t> total_files_, total_bytes_;
    std::uint64_t files_done_ = 0, bytes_done_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace corvane::scan
