// The dialog's listing: its order, the name filters, and what each entry is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/terminal/file_list.h"
#include "tests/temp_dir.h"

namespace corvane::terminal {
namespace {

// Checks how a directory becomes the rows of the file dialog: list_directory reads and classifies
// the entries, natural_less gives their order, and filtered_entries with matches_pattern narrows
// them to a pattern. The listing tests build real files, links and a pipe in a temporary
// directory, since the kinds depend on the file system. The last test changes the working
// directory of the whole process and has to restore it.
TEST(NaturalOrder, IgnoresCaseAndReadsNumbersByValue) {
    // Names equal but for case still have a fixed order, "Alpha.u" before "alpha.u", and so do
    // equal numbers, "file010.u" before "file10.u".
    const std::vector<std::string> expected = {
        ".hidden", "1.u", "2.u", "10.u", "a", "a.u", "Alpha.u", "alpha.u", "beta.u",
        "File9.u", "file010.u", "file10.u", "file10a.u", "zeta",
    };
    // Comparing each pair in both directions, and each name with itself, checks what a sort needs
    // from its comparison: nothing precedes itself, and no two names precede each other.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FALSE(natural_less(expected[i], expected[i])) << expected[i];
        for (std::size_t j = i + 1; j < expected.size(); ++j) {
            EXPECT_TRUE(natural_less(expected[i], expected[j])) << expected[i] << " before " << expected[j];
            EXPECT_FALSE(natural_less(expected[j], expected[i])) << expected[j] << " after " << expected[i];
        }
    }
}

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

// "*.*" also takes "README", which has no dot, and "a.*" takes plain "a", yet "*.u*" still needs
// its dot and refuses "mapu". "*a*b" has to match up to the end of the name, so "xxaxxbx" fails on
// its last character.
TEST(NamePattern, MatchesAsTheWindowsDialogDoes) {
    const PatternCase cases[] = {
        {"map.u", "*.u*", true},     {"map.unr", "*.u*", true},  {"MAP.UTX", "*.u*", true},
        {"map.u.bak", "*.u*", true}, {".u", "*.u*", true},       {"readme.txt", "*.u*", false},
        {"u", "*.u*", false},        {"mapu", "*.u*", false},    {"README", "*.*", true},
        {"a.b.c", "*.*", true},      {"a", "a.*", true},         {"ab", "a.*", false},
        {"abc", "a?c", true},        {"ac", "a?c", false},       {"xxaxxb", "*a*b", true},
        {"xxaxxbx", "*a*b", false},  {"anything", "*", true},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(matches_pattern(c.name, c.pattern), c.matches) << c.name << " against " << c.pattern;
    }
}

TEST(Filter, KeepsEveryDirectoryAndTheMatchingFiles) {
    const std::vector<Entry> entries = {
        {"..", EntryKind::parent, 0},   {"maps.txt", EntryKind::directory, 0}, {"a.u", EntryKind::file, 4},
        {"b.txt", EntryKind::file, 5},  {"c.unr", EntryKind::other, 0},
    };
    // "maps.txt" stays because it is a directory, whatever its name. "c.unr" is neither directory
    // nor regular file, but its name matches, so it stays too; "b.txt" alone drops out.
    EXPECT_EQ(filtered_entries(entries, "*.u*"),
              (std::vector<Entry>{entries[0], entries[1], entries[2], entries[4]}));
    EXPECT_EQ(filtered_entries(entries, "*.*"), entries);
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& entry : entries) names.push_back(entry.name);
    return names;
}

TEST(ListDirectory, ListsParentThenDirectoriesThenTheRestWithWhatEachIs) {
    testing::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directory(dir.path() / "Sub");
    fs::create_directory(dir.path() / "a_dir");
    // A link is judged by its target, so this one belongs among the directories.
    fs::create_directory_symlink(dir.path() / "Sub", dir.path() / "link_dir");
    dir.write("b.u", {1, 2, 3});
    dir.write("A.u", {});
    dir.write("c10.u", {1});
    dir.write("c9.u", {1, 2});
    // "gone" is never created, so the link leads nowhere; it must still be listed, with kind
    // other.
    fs::create_symlink(dir.path() / "gone", dir.path() / "broken");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);

    const Listing listing = list_directory(dir.path().string());
    EXPECT_EQ(listing.problem, "");
    // Each group has its own natural order: "Sub" follows "link_dir" because case is ignored, and
    // "c9.u" precedes "c10.u" by value. The broken link and the pipe are sorted in among the
    // files.
    EXPECT_EQ(names_of(listing.entries), (std::vector<std::string>{"..", "a_dir", "link_dir", "Sub", "A.u", "b.u",
                                                                   "broken", "c9.u", "c10.u", "pipe"}));
    const auto kind_of = [&](const std::string& name) {
        return std::find_if(listing.entries.begin(), listing.entries.end(),
                            [&](const Entry& entry) { return entry.name == name; })->kind;
    };
    EXPECT_EQ(kind_of(".."), EntryKind::parent);
    EXPECT_EQ(kind_of("link_dir"), EntryKind::directory);
    EXPECT_EQ(kind_of("b.u"), EntryKind::file);
    EXPECT_EQ(kind_of("broken"), EntryKind::other);
    EXPECT_EQ(kind_of("pipe"), EntryKind::other);
    // Index 5 is "b.u", after the parent, three directories and "A.u"; three bytes were written to
    // it.
    EXPECT_EQ(listing.entries[5].size, 3u);
}

TEST(ListDirectory, HasNoParentAtTheRootAndTellsWhyADirectoryCannotBeRead) {
    const Listing root = list_directory("/");
    EXPECT_TRUE(std::none_of(root.entries.begin(), root.entries.end(),
                             [](const Entry& entry) { return entry.kind == EntryKind::parent; }));

    testing::TempDir dir;
    // A directory that cannot be read still gives its parent entry, along with the system's
    // reason.
    const Listing missing = list_directory(dir.file("missing"));
    EXPECT_EQ(missing.problem, "No such file or directory");
    EXPECT_EQ(names_of(missing.entries), std::vector<std::string>{".."});
}

TEST(CurrentDirectory, IsReadWholeWhenLongerThanPathMax) {
    testing::TempDir dir;
    // The working directory belongs to the process, so it is saved here and put back at the end
    // for the tests that follow.
    const std::filesystem::path start = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // 30 levels of 200 characters: about 6,000, past PATH_MAX (4,096), reached step by step.
    const std::string level(200, 'd');
    std::string expected = dir.path().string();
    int depth = 0;
    // depth counts the levels both made and entered, so after an early break the way back up takes
    // the same number of steps.
    for (; depth < 30; ++depth) {
        if (mkdir(level.c_str(), 0700) != 0 || chdir(level.c_str()) != 0) break;
        expected += "/" + level;
    }
    // EXPECT rather than ASSERT from here on: an ASSERT would leave the test before the levels are
    // removed and the working directory is restored.
    EXPECT_EQ(depth, 30);
    EXPECT_GT(expected.size(), std::size_t{PATH_MAX});
    EXPECT_EQ(current_directory(), expected);
    // Back up and away level by level: whole paths this long cannot be named.
    for (; depth > 0; --depth) {
        // Stepping out comes first, so that the level can be removed by its short name from its
        // parent.
        EXPECT_EQ(chdir(".."), 0);
        EXPECT_EQ(rmdir(level.c_str()), 0);
    }
    std::filesystem::current_path(start);
}

}  // namespace
}  // namespace corvane::terminal
