// Outside bytes (file names, package strings) on their way to a terminal or a line-oriented
// report: nothing in them may start a line of its own, send a control sequence, or make the
// text read differently from its bytes.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text with every byte that could do harm shown as an escape: line ends, tabs and other C0
// controls and DEL (\n, \t, \r, \x1b), C1 controls both as raw bytes and UTF-8 encoded (\x9b,
// \u009b), the invisible format characters (\u202e): the bidirectional marks, embeddings,
// overrides and isolates (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), the
// zero-width characters (U+200B..U+200D, U+2060..U+2064, U+FEFF) and the line and paragraph
// separators (U+2028, U+2029), and every byte that is not part of valid UTF-8 (\xe9). A backslash
// is shown as two, so that two different names never look alike. Valid UTF-8 otherwise passes
// through unchanged.
std::string printable_text(std::string_view text);

}  // namespace corvane
