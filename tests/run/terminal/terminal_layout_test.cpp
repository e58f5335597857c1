// Text in terminal columns: wrapping box texts, cutting names, what a terminal can be shown.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "run/terminal/console_view.h"
#include "run/terminal/text_layout.h"

namespace corvane::terminal {
namespace {

// Widths come from the character set in use, as in the program once a screen has started it
// from the user's locale: here a UTF-8 one.
class InUtf8 : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};
const auto* const utf8_environment = ::testing::AddGlobalTestEnvironment(new InUtf8);

const std::string map_in_japanese = "\xE5\x9C\xB0\xE5\x9B\xB3";  // two characters of two columns each

struct WrapCase {
    const char* what;
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
};

TEST(WrapText, BreaksAtLineEndsThenSpacesThenInsideLongWords) {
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
        {"a wide character is two columns", map_in_japanese + map_in_japanese, 5, {map_in_japanese, map_in_japanese}},
        {"a wide character wider than the line gets one of its own", map_in_japanese, 1,
         {"\xE5\x9C\xB0", "\xE5\x9B\xB3"}},
    };
    for (const WrapCase& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.lines) << c.what;
}

struct PrintableCase {
    std::string text;
    bool utf8;
    std::string shown;
};

TEST(Printable, ShowsOneCharacterPerColumnAndNothingTheTerminalWouldObey) {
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
        {"a\xC2\x9B" "b", true, "a?b"},          // a C1 control, U+009B, which a terminal may read as CSI
        {map_in_japanese, true, map_in_japanese},
        {map_in_japanese, false, "??"},
    };
    for (const PrintableCase& c : cases) {
        const std::string shown = printable(c.text, c.utf8);
        EXPECT_EQ(shown, c.shown);
        if (c.utf8) {
            EXPECT_EQ(column_count(shown), column_count(c.text)) << "the columns change for " << c.shown;
        }
    }
}

TEST(Columns, CutsAndScrollsByWholeCharacters) {
    const std::string e_acute = "\xC3\xA9";
    EXPECT_EQ(column_count("a" + e_acute + "\xFF"), 3u);
    EXPECT_EQ(head_fitting("a" + e_acute + "b", 2), "a" + e_acute);
    EXPECT_EQ(tail_fitting("/a/very/long", 5), "/long");
    EXPECT_EQ(shortened("abcdef", 4), "abc~");
    EXPECT_EQ(shortened("abcd", 4), "abcd");
    EXPECT_EQ(previous_boundary("a" + e_acute, 3), 1u);
    EXPECT_EQ(previous_boundary("ab", 0), 0u);
    // The cursor at the end of a line wider than its field: the tail is shown, the cursor's
    // column included.
    EXPECT_EQ(scroll_start("abcdef", 6, 4), 3u);
    EXPECT_EQ(scroll_start("abcdef", 2, 4), 0u);
    EXPECT_EQ(scroll_start(e_acute + e_acute + e_acute, 6, 2), 4u);
}

// The boundaries of a walk from the start of the text, which is what defines them.
std::vector<std::size_t> boundaries_from_the_start(std::string_view text) {
    std::vector<std::size_t> boundaries;
    for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) boundaries.push_back(at);
    boundaries.push_back(text.size());
    return boundaries;
}

// The first boundary from which the text up to the cursor takes fewer columns than the field.
std::size_t first_start_that_fits(std::string_view text, std::size_t cursor, std::size_t width) {
    for (const std::size_t start : boundaries_from_the_start(text)) {
        if (start >= cursor) return cursor;
        if (column_count(text.substr(start, cursor - start)) < width) return start;
    }
    return cursor;
}

// The character before a place, and where a line scrolls to, are found from the cursor back:
// on random mixes of ASCII, two- and three-byte characters, wide and combining ones, and
// bytes that are no UTF-8 (lone leads and continuations, cut sequences), they agree with the
// walk from the start.
TEST(Columns, BoundariesFoundBackwardsAgreeWithTheWalkFromTheStart) {
    const std::string pieces[] = {"a", " ", "\xC3\xA9", map_in_japanese, "e\xCC\x81", "\xFF", "\x80", "\xC3",
                                  "\xE5\x9C", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xE0\x80\xAF"};
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t i = random() % 12; i > 0; --i) text += pieces[random() % std::size(pieces)];
        const std::vector<std::size_t> boundaries = boundaries_from_the_start(text);
        for (std::size_t i = 1; i < boundaries.size(); ++i)
            ASSERT_EQ(previous_boundary(text, boundaries[i]), boundaries[i - 1]) << ::testing::PrintToString(text) << " " << i;
        for (const std::size_t cursor : boundaries) {
            for (const std::size_t width : {0u, 1u, 2u, 3u, 5u, 8u}) {
                ASSERT_EQ(scroll_start(text, cursor, width), first_start_that_fits(text, cursor, width))
                    << ::testing::PrintToString(text) << " " << cursor << " " << width;
            }
        }
    }
}

TEST(Columns, MeasuresWideAndZeroWidthCharactersAsTheTerminalShowsThem) {
    const std::string combining_acute = "e\xCC\x81";  // e and U+0301: one column
    EXPECT_EQ(column_count(map_in_japanese), 4u);
    EXPECT_EQ(column_count(combining_acute), 1u);
    EXPECT_EQ(column_count("\x01\xFF"), 2u);  // each shown as '?'
    // Never half of a wide character at an edge.
    EXPECT_EQ(head_fitting(map_in_japanese, 3), "\xE5\x9C\xB0");
    EXPECT_EQ(tail_fitting(map_in_japanese, 3), "\xE5\x9B\xB3");
    EXPECT_EQ(shortened(map_in_japanese + ".u", 5), map_in_japanese + "~");
    EXPECT_EQ(shortened(map_in_japanese + ".u", 4), "\xE5\x9C\xB0~");
    EXPECT_EQ(column_count(shortened(map_in_japanese + map_in_japanese, 6)), 5u);
    // A typed line of wide characters: the cursor's column stays in the field.
    const std::string line = map_in_japanese + map_in_japanese;  // 8 columns
    EXPECT_EQ(scroll_start(line, line.size(), 5), 6u);
    const LineView view = name_line_view(line, line.size(), 5);
    EXPECT_EQ(view.shown, map_in_japanese);
    EXPECT_EQ(view.cursor_column, 4u);
}

TEST(Columns, ALongTypedLineShowsItsTailWithTheCursorAtTheEnd) {
    const std::string line(4000, 'n');
    const struct {
        std::size_t cursor;
        std::size_t start;
        std::size_t cursor_column;
    } cases[] = {{4000, 3921, 79}, {0, 0, 0}, {79, 0, 79}, {80, 1, 79}, {2000, 1921, 79}};
    for (const auto& c : cases) {
        const LineView view = name_line_view(line, c.cursor, 80);
        EXPECT_EQ(scroll_start(line, c.cursor, 80), c.start) << c.cursor;
        EXPECT_EQ(view.cursor_column, c.cursor_column) << c.cursor;
        EXPECT_EQ(view.shown.size(), std::min<std::size_t>(80, line.size() - c.start)) << c.cursor;
    }
}

TEST(TooSmall, SaysItInTheSpaceThereIs) {
    const struct {
        std::size_t columns;
        std::size_t rows;
        std::vector<std::string> lines;
    } cases[] = {
        {98, 20, {"The terminal is too small for the dialog."}},
        {28, 5, {"The terminal is too small", "for the dialog."}},
        {28, 1, {"The terminal is too small."}},
        {8, 3, {"Terminal", "too", "small"}},
        {8, 2, {"Too", "small"}},
        {8, 1, {"Too"}},
        {4, 1, {"Too"}},
        {2, 1, {"To"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(too_small_message(c.columns, c.rows), c.lines) << c.columns << "x" << c.rows;
    }
}

TEST(ConsoleRows, AreTheLastRowsAsTheTerminalWrapsThem) {
    const struct {
        const char* what;
        std::string text;
        std::size_t columns;
        std::size_t rows;
        std::vector<std::string> shown;
    } cases[] = {
        {"an open line is the last row", "Header\nName checking       (0x00000040): ", 80, 10,
         {"Header", "Name checking       (0x00000040): "}},
        {"after a line end the cursor's row is empty", "a\nb\n", 80, 10, {"a", "b", ""}},
        {"nothing written: the cursor's row alone", "", 80, 10, {""}},
        {"only the last rows", "1\n2\n3\n4", 80, 2, {"3", "4"}},
        {"long lines wrap at the width", "abcdefg\nxy", 3, 10, {"abc", "def", "g", "xy"}},
        {"a line that fills its row takes one", "abc\nd", 3, 10, {"abc", "d"}},
        {"the last rows of a wrapped line", "abcdefg", 3, 2, {"def", "g"}},
        {"empty lines stay", "\n\nx", 80, 10, {"", "", "x"}},
        {"a wide character that does not fit starts the next row", "ab" + map_in_japanese, 3, 10,
         {"ab", "\xE5\x9C\xB0", "\xE5\x9B\xB3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(console_rows(c.text, c.columns, c.rows), c.shown) << c.what;
}

TEST(ConsoleRows, TheTailKeptEndsAsTheTextDoes) {
    ConsoleTail tail;
    const std::string line = std::string(99, 'x') + "\n";
    for (int i = 0; i < 10000; ++i) tail.append(line);  // about 1 MB
    tail.append("open ");
    EXPECT_LT(tail.text().size(), 600u * 1024);
    EXPECT_TRUE(tail.text().starts_with(line));
    EXPECT_TRUE(tail.text().ends_with(line + "open "));
    EXPECT_EQ(console_rows(tail.text(), 100, 3), (std::vector<std::string>{std::string(99, 'x'), std::string(99, 'x'), "open "}));
}

}  // namespace
}  // namespace corvane::terminal
