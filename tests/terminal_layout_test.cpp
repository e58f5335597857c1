// Text in terminal columns: wrapping box texts, cutting names, what a terminal can be shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/terminal/text_layout.h"

namespace corvane::terminal {
namespace {

// The text in what names the case when its comparison fails.
struct WrapCase {
    const char* what;
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
};

TEST(WrapText, BreaksAtLineEndsThenSpacesThenInsideLongWords) {
    // Widths count columns, not bytes: three two-byte characters at width 2 give a first line of
    // four bytes and a second of two. In "ab    cd" at width 3 the break falls inside the run of
    // spaces, and all four are dropped.
    const WrapCase cases[] = {
        {"the summary's line end closes it", "1 package files have problems\n", 60, {"1 package files have problems"}},
        {"inner runs of spaces stay, empty lines at the end go",
         "All files are ok!\n-------------------------\nTotal files scanned:     3\n-------------------------\n\n", 60,
         {"All files are ok!", "-------------------------", "Total files scanned:     3", "-------------------------"}},
        {"breaks at the last space that fits",
         "The size of a name is different from the real (faked or not standard)", 20,
         {"The size of a name", "is different from", "the real (faked or", "not standard)"}},
        {"a word that ends at the width", "abcd efgh", 4, {"abcd", "efgh"}},
        {"a word wider than the line", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"the spaces at a break belong to no line", "ab    cd", 3, {"ab", "cd"}},
        {"empty lines inside stay", "a\n\nb", 10, {"a", "", "b"}},
        {"no text, no line", "", 10, {}},
        {"width 0 is taken as 1", "ab", 0, {"a", "b"}},
        {"a UTF-8 character is one column and never split", "\xC3\xA9\xC3\xA9\xC3\xA9", 2,
         {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
    };
    for (const WrapCase& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.lines) << c.what;
}

// With utf8 false a character outside ASCII comes out as one question mark, however many bytes it
// has.
struct PrintableCase {
    std::string text;
    bool utf8;
    std::string shown;
};

TEST(Printable, ShowsOneCharacterPerColumnAndNothingTheTerminalWouldObey) {
    // The literal after \x01 is split because a hex escape takes in all hex digits that follow,
    // and b is one.
    const PrintableCase cases[] = {
        {"plain.u", true, "plain.u"},
        {"a\tb", true, "a b"},
        {"a\x01" "b\x1B[2J\x7F", true, "a?b?[2J?"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"caf\xC3\xA9", false, "caf?"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"\xC3(", true, "?("},                 // a lead byte without its continuation
        {"\xC0\xAF", true, "??"},              // an overlong slash
        {"\xED\xA0\x80", true, "???"},         // a surrogate
        {"\xF4\x90\x80\x80", true, "????"},    // above U+10FFFF
        {"x\xE2\x82", true, "x??"},            // cut short at the end
    };
    for (const PrintableCase& c : cases) {
        // Replacing must keep the width, so that positions computed on the raw text fit the shown
        // one: a malformed byte counts as one column and becomes one question mark.
        const std::string shown = printable(c.text, c.utf8);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(column_count(shown), column_count(c.text)) << "the columns change for " << c.shown;
    }
}

TEST(Columns, CutsAndScrollsByWholeCharacters) {
    const std::string e_acute = "\xC3\xA9";
    // One column each for the letter, the two-byte character and the stray byte 0xFF.
    EXPECT_EQ(column_count("a" + e_acute + "\xFF"), 3u);
    EXPECT_EQ(head_fitting("a" + e_acute + "b", 2), "a" + e_acute);
    EXPECT_EQ(tail_fitting("/a/very/long", 5), "/long");
    // The mark takes a column of its own, leaving three for the text; a text that fits exactly is
    // not marked.
    EXPECT_EQ(shortened("abcdef", 4), "abc~");
    EXPECT_EQ(shortened("abcd", 4), "abcd");
    // Positions are byte offsets: from 3, the end, the step back passes the continuation byte at 2
    // and lands on the lead byte at 1.
    EXPECT_EQ(previous_boundary("a" + e_acute, 3), 1u);
    EXPECT_EQ(previous_boundary("ab", 0), 0u);
    // The cursor at the end of a line wider than its field: the tail is shown, the cursor's
    // column included.
    EXPECT_EQ(scroll_start("abcdef", 6, 4), 3u);
    // A cursor within the first four columns needs no scrolling.
    EXPECT_EQ(scroll_start("abcdef", 2, 4), 0u);
    // Offsets in bytes, width in columns: from byte 4 one character is shown, and the cursor takes
    // the second column.
    EXPECT_EQ(scroll_start(e_acute + e_acute + e_acute, 6, 2), 4u);
}

}  // namespace
}  // namespace corvane::terminal
