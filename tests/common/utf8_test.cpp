// The UTF-8 decoder: well-formed sequences with their code points, and every ill-formed kind.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace corvane {
namespace {

TEST(Utf8, SequencesAreDecodedOrRefused) {
    struct Case {
        std::string bytes;
        std::size_t length;  // 0: not a sequence
        std::uint32_t code_point;
    };
    const Case cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x80\xAE", 3, 0x202E},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC0\x80", 0, 0},          // overlong
        {"\xE0\x80\xAF", 0, 0},      // overlong
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},  // no lead byte
        {"\x80", 0, 0},              // a continuation alone
        {"\xC3", 0, 0},              // cut short
        {"\xE2\x28\xA1", 0, 0},      // a continuation missing
    };
    for (const Case& c : cases) {
        std::uint32_t code_point = 0;
        EXPECT_EQ(utf8_sequence(c.bytes, 0, code_point), c.length) << c.bytes;
        if (c.length != 0) {
            EXPECT_EQ(code_point, c.code_point) << c.bytes;
        }
        EXPECT_EQ(is_valid_utf8(c.bytes), c.length == c.bytes.size()) << c.bytes;
    }
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("maps/DM-\xC3\xA9t\xC3\xA9.unr"));
    EXPECT_FALSE(is_valid_utf8("maps/DM-\xE9t\xE9.unr"));
}

}  // namespace
}  // namespace corvane
