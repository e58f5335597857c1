#include "run/terminal/console_view.h"

#include <algorithm>

#include "run/terminal/text_layout.h"

namespace corvane::terminal {

namespace {

// Kept bytes: more than a screen of rows of any reasonable size shows, and dropped from the
// front only in halves so that appending stays cheap.
constexpr std::size_t tail_limit = 256 * 1024;

// The rows of one line, in order.
std::vector<std::string> line_rows(std::string_view line, std::size_t columns) {
    std::vector<std::string> rows;
    if (line.empty()) rows.emplace_back();
    while (!line.empty()) {
        std::string_view head = head_fitting(line, columns);
        if (head.empty()) head = line.substr(0, character_length(line, 0));
        rows.emplace_back(head);
        line.remove_prefix(head.size());
    }
    return rows;
}

}  // namespace

void ConsoleTail::append(std::string_view text) {
    text_.append(text);
    if (text_.size() <= 2 * tail_limit) return;
    std::size_t cut = text_.size() - tail_limit;
    // From a line's start, so that the first row kept is one the terminal shows too.
    if (const std::size_t line_end = text_.find('\n', cut); line_end != std::string::npos) cut = line_end + 1;
    text_.erase(0, cut);
}

std::vector<std::string> console_rows(std::string_view text, std::size_t columns, std::size_t rows) {
    columns = std::max<std::size_t>(columns, 1);
    std::vector<std::string> shown;  // from the last row up
    std::size_t end = text.size();
    while (shown.size() < rows) {
        const std::size_t line_end = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t start = line_end == std::string_view::npos ? 0 : line_end + 1;
        const std::vector<std::string> of_line = line_rows(text.substr(start, end - start), columns);
        for (auto row = of_line.rbegin(); row != of_line.rend() && shown.size() < rows; ++row) shown.push_back(*row);
        if (line_end == std::string_view::npos) break;
        end = line_end;
    }
    std::reverse(shown.begin(), shown.end());
    return shown;
}

}  // namespace corvane::terminal
