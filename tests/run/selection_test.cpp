// Reading the open-file dialog's result into the directory and the chosen names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/selection.h"

namespace corvane {
namespace {

struct DialogCase {
    const char* what;
    std::string result;  // the buffer's start; the rest is zero
    std::uint16_t file_offset;
    std::string directory;
    std::vector<std::string> names;
};

const DialogCase dialog_cases[] = {
    {"one file below the root", std::string("D:\\pkg\\one.u"), 7, "D:\\pkg", {"one.u"}},
    {"several files", std::string("D:\\pkg\0one.u\0two.u\0", 19), 7, "D:\\pkg", {"one.u", "two.u"}},
    {"one file in a drive's root", std::string("D:\\one.u"), 3, "D:\\", {"one.u"}},
    {"several files in a drive's root", std::string("D:\\\0one.u\0two.u\0", 16), 4, "D:\\", {"one.u", "two.u"}},
    {"empty name list", std::string("D:\\pkg\0", 7), 7, "D:\\pkg", {}},
    {"one file in /", std::string("/one.u"), 1, "/", {"one.u"}},
    {"several files in /", std::string("/\0one.u\0two.u\0", 14), 2, "/", {"one.u", "two.u"}},
    {"one file below / ", std::string("/srv/maps/CTF-Face.unr"), 10, "/srv/maps", {"CTF-Face.unr"}},
};

TEST(ParseDialogResult, ReadsBothLayouts) {
    for (const DialogCase& c : dialog_cases) {
        std::vector<char> buffer(dialog_buffer_capacity, '\0');
        std::copy(c.result.begin(), c.result.end(), buffer.begin());
        const Selection selection = parse_dialog_result(buffer.data(), buffer.size(), c.file_offset);
        EXPECT_EQ(selection.directory, c.directory) << c.what;
        EXPECT_EQ(std::vector<std::string>(selection.names.begin(), selection.names.end()), c.names) << c.what;
    }
}

// Results that break the dialog's promises read and write nothing outside the buffer (the
// sanitizer build watches the buffer's edges: it is exactly as large as given).
TEST(ParseDialogResult, BrokenResultsStayInsideTheBuffer) {
    struct Broken {
        const char* what;
        std::string content;  // the whole buffer
        std::uint16_t file_offset;
        std::vector<std::string> names;
    };
    const Broken cases[] = {
        {"offset 0", std::string("D:\\one.u\0", 9), 0, {}},
        {"offset at the capacity", std::string("D:\\one.u\0", 9), 9, {}},
        {"offset past the capacity", std::string("D:\\one.u\0", 9), 60000, {}},
        {"no zero anywhere", "D:\\pkg\\one.u", 7, {}},
        {"last name without its zero", std::string("D:\\\0one.u\0two.u", 15), 4, {"one.u"}},
        {"directory without a zero", "abcdef", 3, {}},
    };
    for (const Broken& c : cases) {
        std::vector<char> buffer(c.content.begin(), c.content.end());
        const Selection selection = parse_dialog_result(buffer.data(), buffer.size(), c.file_offset);
        EXPECT_EQ(std::vector<std::string>(selection.names.begin(), selection.names.end()), c.names) << c.what;
    }
}

}  // namespace
}  // namespace corvane
