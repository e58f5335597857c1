// Text measured and laid out in terminal columns. File names and box texts are bytes: a valid
// UTF-8 character takes the columns wcwidth gives it in the character set in use (two for most
// CJK characters, none for a combining mark), every other byte and every character wcwidth
// cannot measure one column (the '?' it is shown as), and nothing is split inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::terminal {

// Bytes of the character that starts at `at`: the length of a valid UTF-8 sequence, else 1.
std::size_t character_length(std::string_view text, std::size_t at);

// Where the character before `at` starts (0 at the start), found from the few bytes before it.
std::size_t previous_boundary(std::string_view text, std::size_t at);

// Columns of the character that starts at `at`.
std::size_t character_width(std::string_view text, std::size_t at);

std::size_t column_count(std::string_view text);

// The longest head of the text that fits in this many columns.
std::string_view head_fitting(std::string_view text, std::size_t columns);

// The longest tail of the text that fits in this many columns.
std::string_view tail_fitting(std::string_view text, std::size_t columns);

// The text cut to this many columns, a '~' in place of its last column when it had to be cut.
std::string shortened(std::string_view text, std::size_t columns);

// Where a line shown in a field of this width starts so that the cursor's column is in view:
// the first character boundary from which the text up to the cursor takes fewer columns than
// the field. Takes time linear in the bytes shown, not in the whole line.
std::size_t scroll_start(std::string_view line, std::size_t cursor, std::size_t width);

// The part of a typed line shown in a field of this width, and the cursor's column in it.
struct LineView {
    std::string_view shown;
    std::size_t cursor_column = 0;
};
LineView name_line_view(std::string_view line, std::size_t cursor, std::size_t width);

// "The terminal is too small for the dialog." in as many of these columns and rows as there
// are: wrapped, or in fewer words where it does not fit, cut only where not even "Too small"
// fits.
std::vector<std::string> too_small_message(std::size_t columns, std::size_t rows);

// The text as a terminal can show it, in the columns column_count gives it: a tab becomes a
// space, control characters (C1 too), bytes that are no valid UTF-8 and characters wcwidth
// cannot measure become '?', and so does every character outside ASCII when the terminal does
// not take UTF-8.
std::string printable(std::string_view text, bool utf8);

// Breaks the text into lines of at most `width` columns: at its own line ends first, then at
// spaces, and inside a word only when the word alone is wider. Empty lines at the end are
// dropped; every other character is kept, apart from the spaces where a line was broken.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

}  // namespace corvane::terminal
