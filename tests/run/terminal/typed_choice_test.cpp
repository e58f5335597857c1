// The dialog's name line: splitting what was typed, making paths absolute, and reading the
// line against the file system.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/terminal/typed_choice.h"
#include "tests/temp_dir.h"

namespace corvane::terminal {
namespace {

// Follows a typed name line from text to a choice: split_typed_names takes the names out,
// absolute_path and split_path deal with paths as text, and resolve_typed_line looks at the file
// system to decide between choosing files, opening a directory, doing nothing and reporting a
// problem. problem_with_choice checks a directory and its names separately, with an empty string
// for no problem. The file system tests share a fixture with a small tree of files.
struct SplitCase {
    const char* line;
    std::vector<std::string> names;
    const char* problem;
};

// Without quotes the whole line is one name: outer spaces go, inner ones stay. Once quotes appear,
// each name needs its own pair, though no space is needed between pairs. A faulty line yields no
// names at all, even when its first name was well formed.
TEST(SplitTypedNames, TakesOneNameAsTypedOrSeveralInQuotes) {
    const SplitCase cases[] = {
        {"", {}, ""},
        {"   ", {}, ""},
        {"good.u", {"good.u"}, ""},
        {"  my file.u  ", {"my file.u"}, ""},
        {R"("a.u" "b.u")", {"a.u", "b.u"}, ""},
        {R"("a.u""b.u")", {"a.u", "b.u"}, ""},
        {R"( "a b.u" )", {"a b.u"}, ""},
        {R"("a.u" b.u)", {}, "Put each name in double quotes"},
        {R"(a.u "b.u")", {}, "Put each name in double quotes"},
        {R"("a.u)", {}, "A closing quote is missing"},
        {R"("a.u" "")", {}, "An empty name in quotes"},
    };
    for (const SplitCase& c : cases) {
        const TypedNames split = split_typed_names(c.line);
        EXPECT_EQ(split.names, c.names) << c.line;
        EXPECT_EQ(split.problem, c.problem) << c.line;
    }
}

// An absolute path ignores the directory, an empty one gives the directory itself, and ".." at the
// root stays there. A slash at the end is dropped, so "b/" in "/a" gives "/a/b".
TEST(AbsolutePath, ResolvesAgainstTheDirectoryInPlainForm) {
    const struct {
        const char* directory;
        const char* path;
        const char* absolute;
    } cases[] = {
        {"/a/b", "c", "/a/b/c"},        {"/a/b", "../c", "/a/c"},   {"/a/b", "/x/./y/", "/x/y"},
        {"/", "..", "/"},               {"/a", "", "/a"},           {"/a", "b//c", "/a/b/c"},
        {"/a/b", "../..", "/"},         {"/", "x", "/x"},           {"/a", "b/", "/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(absolute_path(c.directory, c.path), c.absolute) << c.directory << " " << c.path;
}

// Cutting "/x" at its last slash would leave an empty directory; the root has to come back as "/".
TEST(SplitPath, GivesTheRootForANameInIt) {
    EXPECT_EQ(split_path("/a/b").directory, "/a");
    EXPECT_EQ(split_path("/a/b").name, "b");
    EXPECT_EQ(split_path("/x").directory, "/");
    EXPECT_EQ(split_path("/x").name, "x");
}

// Each test gets a fresh tree: "one.u" and a pipe at the top, two files in "sub". The pipe stands
// for something that exists and can be named but is not a regular file.
class TypedLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("one.u", {1});
        std::filesystem::create_directory(dir.path() / "sub");
        dir.write("sub/two.u", {2});
        dir.write("sub/three.u", {3});
        ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    }

    std::string root() const { return dir.path().string(); }

    testing::TempDir dir;
};

// Several names may carry a path as long as they share one directory, which is then split off:
// "sub/three.u" and "sub/two.u" give "/sub" with both names in typed order. A single directory is
// opened, with or without a slash at its end.
TEST_F(TypedLine, ReadsNamesPathsAndDirectories) {
    using Kind = TypedRequest::Kind;
    const struct {
        std::string line;
        Kind kind;
        std::string directory;  // below the test's directory, "" for the directory itself
        std::vector<std::string> names;
    } cases[] = {
        {"one.u", Kind::choose_files, "", {"one.u"}},
        {"sub/two.u", Kind::choose_files, "/sub", {"two.u"}},
        {root() + "/sub/../sub/three.u", Kind::choose_files, "/sub", {"three.u"}},
        {R"("sub/three.u" "sub/two.u")", Kind::choose_files, "/sub", {"three.u", "two.u"}},
        {R"("one.u")", Kind::choose_files, "", {"one.u"}},
        {"sub", Kind::open_directory, "/sub", {}},
        {"sub/", Kind::open_directory, "/sub", {}},
        {"  ", Kind::nothing, "", {}},
    };
    for (const auto& c : cases) {
        const TypedRequest request = resolve_typed_line(root(), c.line);
        EXPECT_EQ(request.kind, c.kind) << c.line << ": " << request.problem;
        // A blank line asks for nothing, so its directory is left unchecked.
        if (c.kind != Kind::nothing) {
            EXPECT_EQ(request.directory, root() + c.directory) << c.line;
        }
        EXPECT_EQ(request.names, c.names) << c.line;
    }
    // The parent lies outside the test's directory, so it cannot be written as a suffix of root()
    // like the cases above.
    EXPECT_EQ(resolve_typed_line(root(), "..").directory, dir.path().parent_path().string());
}

// The same thing can be refused differently alone and in a list: a missing single name may have
// meant a file or a directory, while in a list it must be a file. "sub" would be opened if typed
// alone, but is an error beside "one.u". The slash in "one.u/" demands a directory, although
// absolute_path would drop it. Messages repeat the name as typed.
TEST_F(TypedLine, RefusesWhatIsNoExistingRegularFileInOneDirectory) {
    const struct {
        const char* line;
        const char* problem;
    } cases[] = {
        {"missing.u", "No such file or directory: missing.u"},
        {"one.u/", "Not a directory: one.u/"},
        {"pipe", "Not a regular file: pipe"},
        {R"("one.u" "sub/two.u")", "All files must be in one directory"},
        {R"("one.u" "sub")", "Not a file: sub"},
        {R"("one.u" "nope.u")", "No such file: nope.u"},
        {R"("one.u" "pipe")", "Not a regular file: pipe"},
        {R"("one.u)", "A closing quote is missing"},
    };
    for (const auto& c : cases) {
        const TypedRequest request = resolve_typed_line(root(), c.line);
        EXPECT_EQ(request.kind, TypedRequest::Kind::problem) << c.line;
        EXPECT_EQ(request.problem, c.problem) << c.line;
    }
}

// Here a directory can only be a wrong choice, so "sub" is refused as no regular file instead of
// being opened. An empty list is a problem of its own, not a valid choice of nothing.
TEST_F(TypedLine, AChoiceIsCheckedAgainWhenConfirmed) {
    EXPECT_EQ(problem_with_choice(root(), {"one.u"}), "");
    EXPECT_EQ(problem_with_choice(root() + "/sub", {"two.u", "three.u"}), "");
    EXPECT_EQ(problem_with_choice(root(), {"one.u", "gone.u"}), "No such file: gone.u");
    EXPECT_EQ(problem_with_choice(root(), {"sub"}), "Not a regular file: sub");
    EXPECT_EQ(problem_with_choice(root(), {"pipe"}), "Not a regular file: pipe");
    EXPECT_EQ(problem_with_choice(root(), {}), "No file chosen");
}

}  // namespace
}  // namespace corvane::terminal
