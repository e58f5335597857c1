#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

struct PrintableCase {
    std::string text;
    std::string shown;
};

class PrintableTextTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, ShowsHarmfulBytesAsEscapes) { EXPECT_EQ(printable_text(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTextTest,
    testing::Values(
        PrintableCase{"DM-Deck16.unr", "DM-Deck16.unr"},
        PrintableCase{"evil\nforged.u: OK", "evil\\nforged.u: OK"},
        PrintableCase{"tab\there\r", "tab\\there\\r"},
        PrintableCase{"esc\x1b[31m.u", "esc\\x1b[31m.u"},
        PrintableCase{std::string("nul\0x", 5), "nul\\x00x"},
        PrintableCase{"del\x7f", "del\\x7f"},
        PrintableCase{"back\\slash", "back\\\\slash"},
        // Valid UTF-8 passes: Latin, CJK, emoji.
        PrintableCase{"caf\xc3\xa9.u", "caf\xc3\xa9.u"},
        PrintableCase{"\xe5\x9c\xb0\xe5\x9b\xbe.unr", "\xe5\x9c\xb0\xe5\x9b\xbe.unr"},
        PrintableCase{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        // Bytes that are not UTF-8: a Latin-1 name, a lone continuation, a cut sequence.
        PrintableCase{"caf\xe9.u", "caf\\xe9.u"},
        PrintableCase{"\x80z", "\\x80z"},
        PrintableCase{"\xe5\x9c", "\\xe5\\x9c"},
        // Overlong forms and surrogates are not UTF-8 either.
        PrintableCase{"\xc0\xaf", "\\xc0\\xaf"},
        PrintableCase{"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        PrintableCase{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // C1 controls, raw and encoded: a terminal that honours 8-bit controls reads 0x9B as CSI.
        PrintableCase{"a\x9b" "31m", "a\\x9b31m"},
        PrintableCase{"a\xc2\x9b" "31m", "a\\u009b31m"},
        PrintableCase{"\xc2\x85", "\\u0085"},
        PrintableCase{"\xc2\xa0", "\xc2\xa0"},
        // Bidirectional controls that would make the name read differently from its bytes.
        PrintableCase{"evil\xe2\x80\xae" "u.exe", "evil\\u202eu.exe"},
        PrintableCase{"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u2066\\u2069"},
        PrintableCase{"\xe2\x80\xb0\xe2\x80\xaf", "\xe2\x80\xb0\xe2\x80\xaf"},
        // Invisible format characters: directional marks, separators that break a line in some
        // viewers, and the zero-width ones that make two names look alike.
        PrintableCase{"a\xe2\x80\x8e" "b\xe2\x80\x8f" "c\xd8\x9c" "d", "a\\u200eb\\u200fc\\u061cd"},
        PrintableCase{"line\xe2\x80\xa8" "para\xe2\x80\xa9", "line\\u2028para\\u2029"},
        PrintableCase{"\xef\xbb\xbf" "DM-Deck16.unr", "\\ufeffDM-Deck16.unr"},
        PrintableCase{"zw\xe2\x80\x8b" "s\xe2\x80\x8c" "n\xe2\x80\x8d" "j\xe2\x81\xa0" "w\xe2\x81\xa4",
                      "zw\\u200bs\\u200cn\\u200dj\\u2060w\\u2064"},
        // Their neighbours are ordinary characters: a hair space, an en dash, a medium
        // mathematical space, an Arabic semicolon.
        PrintableCase{"\xe2\x80\x8a\xe2\x80\x93\xe2\x81\x9f\xd8\x9b", "\xe2\x80\x8a\xe2\x80\x93\xe2\x81\x9f\xd8\x9b"}));

TEST(PrintableText, DifferentNamesStayApart) {
    EXPECT_NE(printable_text("caf\xe9"), printable_text("caf\\xe9"));
    EXPECT_NE(printable_text("a\xc2\x9b"), printable_text("a\\u009b"));
}

}  // namespace
}  // namespace corvane
