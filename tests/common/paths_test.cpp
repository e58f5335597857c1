// Joining a directory and a name, and splitting a path into them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/paths.h"

namespace corvane {
namespace {

// Written with '/'; on a platform whose separator is '\' it stands for that.
std::string native(std::string path) {
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    for (char& c : path)
        if (c == '/') c = separator;
    return path;
}

TEST(Paths, JoinAndSplitAreEachOthersInverse) {
    struct PathCase {
        std::string directory, name, path;
    };
    const PathCase cases[] = {
        {"/a/b", "c.u", "/a/b/c.u"},
        {"/", "c.u", "/c.u"},  // the root keeps its one separator
        {"maps", "c.u", "maps/c.u"},
        {"", "c.u", "c.u"},  // a bare name
        {"/a", "", "/a/"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(join_path(native(c.directory), c.name), native(c.path)) << c.path;
        const PathParts parts = split_path(native(c.path));
        EXPECT_EQ(parts.directory, native(c.directory)) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

TEST(Paths, NothingIsAddedAfterADirectoryEndingInASeparator) {
    EXPECT_EQ(join_path(native("/a/"), "b"), native("/a/b"));
    EXPECT_EQ(join_path(native("./"), "b"), native("./b"));
}

}  // namespace
}  // namespace corvane
