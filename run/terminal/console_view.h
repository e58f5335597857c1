// The console text that the program wrote to the terminal, kept so that a box can be drawn over
// it: a message box on the alternate screen shows the end of the console text behind it, as a
// box on Windows floats over its console window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::terminal {

// The end of the console text, as much of it as any terminal can show.
class ConsoleTail {
public:
    void append(std::string_view text);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The last rows of the text as a terminal this many columns wide shows it, at most `rows` of
// them: each line broken into rows of the width (a character too wide for the rest of a row
// starts the next one), an empty line one row, and the line after the last line end, where the
// cursor stands, the last row, also when it is empty.
std::vector<std::string> console_rows(std::string_view text, std::size_t columns, std::size_t rows);

}  // namespace corvane::terminal
