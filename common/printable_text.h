// Outside bytes (file names, package strings) on their way to a terminal or a line-oriented
// report: nothing in them may start a line of its own, send a control sequence, or make the
// text read differently from its bytes.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text with every byte that could do harm shown as an escape: line ends, tabs and other C0
// controls and DEL (\n, \t, \r, \x1b), C1 controls both as raw bytes and UTF-8 encoded (\x9b,
// \u009b), the bidirectional embeddings, overrides and isolates U+202A..U+202E and
// U+2066..U+2069 (\u202e), and every byte that is not part of valid UTF-8 (\xe9). A backslash
// is shown as two, so that two different names never look alike. Valid UTF-8 otherwise passes
// through unchanged.
std::string printable_text(std::string_view text);

}  // namespace corvane
