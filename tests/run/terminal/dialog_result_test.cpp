// The terminal dialog's choice as parse_dialog_result reads it, root directory included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/terminal/dialog_result.h"
#include "run/selection.h"

namespace corvane::terminal {
namespace {

using namespace std::string_literals;

// Writes a chosen directory and its names into a character buffer with write_dialog_result, then
// has parse_dialog_result read them back and compares both ends. The expected bytes, the offset of
// the first name and dialog_result_size must agree for each case. The other tests cover refusal: a
// buffer one byte short, an empty choice, and a first name too deep for the 16-bit offset.
struct ResultCase {
    const char* what;
    std::string directory;
    std::vector<std::string> names;
    std::string layout;  // the buffer's text up to its last zero written
    std::uint16_t file_offset;
};

TEST(DialogResult, WritesTheWindowsLayoutsAndReadsBackAsChosen) {
    // The s suffix keeps the zeros inside the literals; a plain C string would end at the first
    // one. In "/home/u/pkg/one.u" the directory takes 11 characters and the slash one, so the name
    // starts at 12. A single file in the root takes the form with a zero after the directory.
    const ResultCase cases[] = {
        {"one file: its full path", "/home/u/pkg", {"one.u"}, "/home/u/pkg/one.u\0\0"s, 12},
        {"several files: directory, names, one more zero", "/pkg", {"one.u", "two.u"}, "/pkg\0one.u\0two.u\0\0"s, 5},
        {"one file in the root", "/", {"one.u"}, "/\0one.u\0\0"s, 2},
        {"several files in the root", "/", {"a", "b"}, "/\0a\0b\0\0"s, 2},
    };
    for (const ResultCase& c : cases) {
        // The 'x' filling makes written zeros visible and lets the check just behind the layout
        // notice one byte too many.
        std::vector<char> buffer(dialog_buffer_capacity, 'x');
        std::uint16_t file_offset = 0;
        ASSERT_TRUE(write_dialog_result(c.directory, c.names, buffer.data(), buffer.size(), file_offset)) << c.what;
        EXPECT_EQ(std::string(buffer.data(), c.layout.size()), c.layout) << c.what;
        EXPECT_EQ(buffer[c.layout.size()], 'x') << c.what << ": wrote past its layout";
        EXPECT_EQ(file_offset, c.file_offset) << c.what;
        EXPECT_EQ(dialog_result_size(c.directory, c.names), c.layout.size()) << c.what;

        const Selection selection = parse_dialog_result(buffer.data(), buffer.size(), file_offset);
        EXPECT_EQ(selection.directory, c.directory) << c.what;
        EXPECT_EQ(std::vector<std::string>(selection.names.begin(), selection.names.end()), c.names) << c.what;
    }
}

TEST(DialogResult, WritesNothingForAChoiceThatDoesNotFit) {
    const std::string directory = "/pkg";
    const std::vector<std::string> names = {"one.u", "two.u"};
    const std::size_t needed = dialog_result_size(directory, names);
    std::vector<char> buffer(needed, 'x');
    std::uint16_t file_offset = 7;

    // One byte less than needed is refused, and so is an empty list of names although the buffer
    // has room. Both must leave the buffer and the offset of 7 untouched.
    EXPECT_FALSE(write_dialog_result(directory, names, buffer.data(), needed - 1, file_offset));
    EXPECT_FALSE(write_dialog_result(directory, {}, buffer.data(), needed, file_offset));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(needed, 'x'));
    EXPECT_EQ(file_offset, 7);
    EXPECT_TRUE(write_dialog_result(directory, names, buffer.data(), needed, file_offset));
}

TEST(DialogResult, KeepsTheFirstNameWithinReachOfASixteenBitOffset) {
    const std::string deepest = "/" + std::string(65533, 'd');  // its names start at 65535
    // The capacity of 200000 is ample for both paths, so the offset alone decides: 65535 is the
    // largest 16-bit value, and one more 'd' would put the name at 65536.
    EXPECT_TRUE(fits_dialog_result(deepest, {"a.u"}, 200000));
    EXPECT_FALSE(fits_dialog_result(deepest + "d", {"a.u"}, 200000));
}

}  // namespace
}  // namespace corvane::terminal
