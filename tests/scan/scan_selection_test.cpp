// Which files a scan takes besides the PATHs of its command line: lists of paths (--files-from,
// -0), and the name filters (--include, --exclude) with the globs they use.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"
#include "scan/walk/name_filter.h"
#include "tests/scan/run_program.h"
#include "tests/scan/tree_suite.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

namespace fs = std::filesystem;
using fixtures::PackageBuilder;
using testing::run_corvane_scan;
using testing::RunSettings;

struct GlobCase {
    const char* glob;
    const char* text;
    bool matches;
};

TEST(Glob, MatchesAsShellsDo) {
    const GlobCase cases[] = {
        {"*.u", "Engine.u", true},
        {"*.u", "Engine.unr", false},
        {"*.u*", "Engine.unr", true},
        {"*.U", "Engine.u", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"?.u", "a.u", true},
        {"?.u", "ab.u", false},
        {"DM-*", "DM-Deck16.unr", true},
        {"DM-*", "CTF-Face.unr", false},
        {"*Deck*", "DM-Deck16.unr", true},
        {"[CD]*", "CTF-Face.unr", true},
        {"[!CD]*", "CTF-Face.unr", false},
        {"[^CD]*", "AS-Frigate.unr", true},
        {"map[0-9].u", "map7.u", true},
        {"map[0-9].u", "mapx.u", false},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"[\\]a]", "]", true},
        {"[a\\-c]", "b", false},
        {"[", "[", true},
        {"a[b", "a[b", true},
        {"\\*.u", "*.u", true},
        {"\\*.u", "a.u", false},
        {"a\\", "a\\", true},  // a backslash at the end is itself
        {"*.u", "maps/a.u", false},  // '*' stays within a component
        {"?", "/", false},
        {"[!a]", "/", false},  // a set never takes '/'
        {"[--0]", "/", false},
        {"maps/*.u", "maps/a.u", true},
        {"**.u", "maps/a.u", true},
        {"***.u", "maps/a.u", true},  // a longer run of stars is "**"
        {"maps/**", "maps/deep/a.u", true},
        {"maps/*", "maps/deep/a.u", false},
        {"**/x", "x", false},
        {"**/x", "/x", true},
        {"a*b*c", "abxbxc", true},
        {"a*b*c", "abxbxcx", false},
        {"*a*a*a*b", "aaab", true},
        {"*a*a*a*b", "aab", false},
    };
    for (const GlobCase& test : cases) EXPECT_EQ(glob_matches(test.glob, test.text), test.matches) << test.glob << " " << test.text;
}

// Package names come from Windows, where case does not matter: ASCII letters match either
// case, in characters and in sets alike; other bytes are compared as they are.
TEST(Glob, IgnoringCaseMatchesLettersOfEitherCase) {
    const GlobCase cases[] = {
        {"*.U", "Engine.u", true},
        {"*.unr", "DM-DECK16.UNR", true},
        {"dm-*", "DM-Deck16.unr", true},
        {"[A-C]*", "b.u", true},
        {"[a-c]*", "B.u", true},
        {"[!a]*", "A.u", false},
        {"[^D]*", "dm.u", false},
        {"?.U", "x.u", true},
        {"*.u", "a.x", false},
        {"\xc3\x89.u", "\xc3\xa9.u", false},  // É and é are other bytes
        {"[Z-a]", "_", true},
        {"[Z-a]", "z", true},
        {"[Z-a]", "B", false},
    };
    for (const GlobCase& test : cases)
        EXPECT_EQ(glob_matches(test.glob, test.text, LetterCase::ignored), test.matches) << test.glob << " " << test.text;
}

// A glob written from pieces, with what each piece means, so that a plain recursive match
// over the pieces says what the glob's text must match.
struct Piece {
    enum Kind { character, any_one, star, stars, set } kind;
    std::string text;  // as written in the glob
    std::string members;
    bool negated = false;
};

bool piece_takes(const Piece& piece, char c) {
    switch (piece.kind) {
    case Piece::character: return piece.members[0] == c;
    case Piece::any_one: return c != '/';
    case Piece::set: return c != '/' && (piece.members.find(c) != std::string::npos) != piece.negated;
    default: return false;
    }
}

bool reference_match(const std::vector<Piece>& pieces, std::size_t p, std::string_view text) {
    if (p == pieces.size()) return text.empty();
    const Piece& piece = pieces[p];
    if (piece.kind == Piece::star || piece.kind == Piece::stars) {
        for (std::size_t taken = 0; taken <= text.size(); ++taken) {
            if (reference_match(pieces, p + 1, text.substr(taken))) return true;
            if (taken < text.size() && text[taken] == '/' && piece.kind == Piece::star) return false;
        }
        return false;
    }
    return !text.empty() && piece_takes(piece, text[0]) && reference_match(pieces, p + 1, text.substr(1));
}

bool reference_path_end(const std::vector<Piece>& pieces, std::string_view path) {
    for (std::size_t start = 0; start <= path.size(); ++start) {
        if ((start == 0 || path[start - 1] == '/') && reference_match(pieces, 0, path.substr(start))) return true;
    }
    return false;
}

// Random globs and texts over a few characters, '/' among them, against the plain recursive
// match: the whole text, and the end of a path from the start of a component.
TEST(Glob, AgreesWithAPlainRecursiveMatch) {
    const Piece kinds[] = {
        {Piece::character, "a", "a"},   {Piece::character, "b", "b"},     {Piece::character, "/", "/"},
        {Piece::character, "\\*", "*"}, {Piece::any_one, "?", ""},        {Piece::star, "*", ""},
        {Piece::stars, "**", ""},       {Piece::set, "[ab]", "ab"},       {Piece::set, "[!a]", "a", true},
        {Piece::set, "[*-/]", "*+,-./"},
    };
    std::mt19937 random(18);
    const std::string alphabet = "ab/*.";
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Piece> pieces;
        std::string glob;
        const std::size_t length = random() % 7;
        for (std::size_t i = 0; i < length; ++i) {
            const Piece& piece = kinds[random() % std::size(kinds)];
            const bool after_stars = !pieces.empty() && (pieces.back().kind == Piece::star || pieces.back().kind == Piece::stars);
            if (after_stars && (piece.kind == Piece::star || piece.kind == Piece::stars)) continue;  // would join them
            pieces.push_back(piece);
            glob += piece.text;
        }
        std::string text;
        for (std::size_t i = random() % 9; i > 0; --i) text += alphabet[random() % alphabet.size()];
        const Glob compiled(glob);
        ASSERT_EQ(compiled.matches(text), reference_match(pieces, 0, text)) << glob << " " << text;
        ASSERT_EQ(compiled.matches_path_end(text), reference_path_end(pieces, text)) << glob << " " << text;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

std::string components(std::size_t count, std::string_view last) {
    std::string path;
    for (std::size_t i = 0; i + 1 < count; ++i) path += "a/";
    return path.append(last);
}

// Names of tens of thousands of components or bytes, which a match that tries the rest of the
// glob at every place (and every component start) takes seconds to minutes over.
TEST(Glob, LongHostileNamesMatchAsShortOnesDo) {
    const struct {
        const char* glob;
        std::string path;
        bool chosen;
    } cases[] = {
        {"**/*.u*", components(20000, "a"), false},
        {"**/*.u*", components(20000, "x.unr"), true},
        {"**/*.u*", components(20000, "x.unr/a"), false},
        {"*a*a*a*b", std::string(40000, 'a'), false},
        {"*a*a*a*b", std::string(40000, 'a') + "b", true},
        {"**/**/x", components(20000, "a"), false},
        {"**/**/x", components(20000, "x"), true},
        {"a/**/b/*", components(20000, "c/a"), false},
        {"a/**/b/*", components(20000, "b/a"), true},
        {"a/**/a/*", components(20000, "a/b"), true},
        {"*a*a*a*a*a*a*a*a*b", std::string(4000, 'a'), false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(NameFilter({test.glob}, {}).chooses(test.path), test.chosen) << test.glob << " " << test.path.size();
    }
}

struct FilterCase {
    std::vector<std::string> includes, excludes;
    const char* path;
    bool chosen;
};

TEST(NameFilter, IncludesChooseExcludesWin) {
    const FilterCase cases[] = {
        {{}, {}, "maps/a.unr", true},
        {{"*.unr"}, {}, "maps/a.unr", true},
        {{"*.unr"}, {}, "maps/a.u", false},
        {{"*.unr", "*.u"}, {}, "maps/a.u", true},
        {{}, {"*.txt"}, "maps/readme.txt", false},
        {{}, {"*.txt"}, "maps/a.u", true},
        {{"*"}, {"*.txt"}, "maps/readme.txt", false},
        {{"*.txt"}, {"*.txt"}, "maps/readme.txt", false},
        // A glob without '/' looks at the name only, one with '/' at the end of the path.
        {{"maps*"}, {}, "maps/a.u", false},
        {{"maps/*.u"}, {}, "/srv/maps/a.u", true},
        {{"maps/*.u"}, {}, "/srv/oldmaps/a.u", false},
        {{"maps/*.u"}, {}, "maps/deep/a.u", false},
        {{}, {"old/*"}, "maps/old/a.u", false},
        {{}, {"old/*"}, "old/maps/a.u", true},
        // Letters match either case, as names do on Windows.
        {{"*.U"}, {}, "maps/a.u", true},
        {{"MAPS/*.unr"}, {}, "/srv/Maps/A.UNR", true},
        {{}, {"*.TXT"}, "maps/readme.txt", false},
    };
    for (const FilterCase& test : cases)
        EXPECT_EQ(NameFilter(test.includes, test.excludes).chooses(test.path), test.chosen)
            << ::testing::PrintToString(test.includes) << " " << ::testing::PrintToString(test.excludes) << " "
            << test.path;
}

PackageBuilder sound_package() { return PackageBuilder().version(68).name("Core").exports(1).imports(1); }

struct SelectionCase {
    std::vector<std::string> arguments;
    std::string out;
};

// maps/{a.u, b.unr, c.utx, notes.txt, deep/d.u}
class Collection : public testing::TreeSuite<Collection> {
protected:
    static void SetUpTestSuite() {
        root_ = new corvane::testing::TempDir();
        fs::create_directories(root_->path() / "maps" / "deep");
        for (const char* name : {"maps/a.u", "maps/b.unr", "maps/c.utx", "maps/deep/d.u"})
            fixtures::write_file(root_->file(name), sound_package().build());
        fixtures::write_file(root_->file("maps/notes.txt"), fixtures::Bytes(100, 'x'));
    }

    // Each case at one job and at four: its output, and nothing on standard error.
    static void expect_outputs(std::span<const SelectionCase> cases) {
        for (const SelectionCase& test : cases) {
            for (const char* jobs : {"-j1", "-j4"}) {
                std::vector<std::string> arguments = {jobs};
                arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
                const testing::ProgramRun run = scan(arguments);
                EXPECT_EQ(run.out, test.out) << ::testing::PrintToString(arguments);
                EXPECT_EQ(run.err, "") << ::testing::PrintToString(arguments);
            }
        }
    }
};

TEST(NameFilter, ComparesLettersOnlyWhenAsked) {
    EXPECT_FALSE(NameFilter({"*.U"}, {}, false, LetterCase::compared).chooses("maps/a.u"));
    EXPECT_TRUE(NameFilter({"*.u"}, {}, false, LetterCase::compared).chooses("maps/a.u"));
    EXPECT_TRUE(NameFilter({}, {"*.TXT"}, false, LetterCase::compared).chooses("maps/readme.txt"));
}

// When the filters leave out every file met in the directories, a line on standard error says
// so: a pipeline would otherwise pass having checked nothing. The status stays the verdicts'.
TEST_F(Collection, FiltersThatLeaveOutEveryFileMetSaySo) {
    const struct {
        std::vector<std::string> arguments;
        std::string out, err;
    } cases[] = {
        {{"--include=*.U", "maps"},
         "maps/a.u: OK\nmaps/deep/d.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"
         "skipped: 3 excluded by name\n",
         ""},
        {{"--case-sensitive", "--include=*.U", "maps"},
         "0 files checked, 0 passed, 0 with problems, 0 unreadable\nskipped: 5 excluded by name\n",
         "corvane-scan: --include and --exclude left out all 5 files met in directories and archives\n"},
        {{"--exclude=*", "maps/deep"},
         "0 files checked, 0 passed, 0 with problems, 0 unreadable\nskipped: 1 excluded by name\n",
         "corvane-scan: --include and --exclude left out the one file met in directories and archives\n"},
        // A PATH is checked whatever the filters say; the files met in the directory are not.
        {{"--include=*.x", "maps/deep", "maps/a.u"},
         "maps/a.u: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\nskipped: 1 excluded by name\n",
         "corvane-scan: --include and --exclude left out the one file met in directories and archives\n"},
        // No file met at all: nothing was left out.
        {{"--include=*.x", "maps/a.u"}, "maps/a.u: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n", ""},
    };
    for (const auto& test : cases) {
        for (const char* jobs : {"-j1", "-j4"}) {
            std::vector<std::string> arguments = {jobs};
            arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
            const testing::ProgramRun run = scan(arguments);
            EXPECT_EQ(run.out, test.out) << ::testing::PrintToString(arguments);
            EXPECT_EQ(run.err, test.err) << ::testing::PrintToString(arguments);
            EXPECT_EQ(run.exit_status, 0) << ::testing::PrintToString(arguments);
        }
    }
}

TEST_F(Collection, FiltersChooseTheFilesOfWalkedDirectories) {
    const SelectionCase cases[] = {
        {{"--include=*.u", "maps"},
         "maps/a.u: OK\nmaps/deep/d.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"
         "skipped: 3 excluded by name\n"},
        {{"--include", "*.u", "--include=*.unr", "maps"},
         "maps/a.u: OK\nmaps/b.unr: OK\nmaps/deep/d.u: OK\n3 files checked, 3 passed, 0 with problems, 0 unreadable\n"
         "skipped: 2 excluded by name\n"},
        {{"--exclude=*.txt", "--exclude=deep/*", "maps"},
         "maps/a.u: OK\nmaps/b.unr: OK\nmaps/c.utx: OK\n3 files checked, 3 passed, 0 with problems, 0 unreadable\n"
         "skipped: 2 excluded by name\n"},
        {{"--include=*.u*", "--exclude=b.*", "--exc=*.utx", "maps"},
         "maps/a.u: OK\nmaps/deep/d.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"
         "skipped: 3 excluded by name\n"},
        // A PATH named on the command line is checked whatever the filters say.
        {{"--include=*.u", "maps/notes.txt", "maps/b.unr"},
         "maps/notes.txt: Incorrect signature (not a real package)\nmaps/b.unr: OK\n"
         "2 files checked, 1 passed, 1 with problems, 0 unreadable\n"},
    };
    expect_outputs(cases);
}

// A file that the filters left out of a walk was not checked there: named as a PATH, before or
// after the walk, it is checked; one the walk checked stays a duplicate when named again.
TEST_F(Collection, AFileLeftOutOfAWalkIsCheckedWhenNamed) {
    const SelectionCase cases[] = {
        {{"--exclude=*.unr", "--exclude=*.txt", "maps", "maps/b.unr"},
         "maps/a.u: OK\nmaps/c.utx: OK\nmaps/deep/d.u: OK\nmaps/b.unr: OK\n"
         "4 files checked, 4 passed, 0 with problems, 0 unreadable\nskipped: 2 excluded by name\n"},
        {{"--exclude=*.unr", "--exclude=*.txt", "maps/b.unr", "maps"},
         "maps/b.unr: OK\nmaps/a.u: OK\nmaps/c.utx: OK\nmaps/deep/d.u: OK\n"
         "4 files checked, 4 passed, 0 with problems, 0 unreadable\nskipped: 2 excluded by name\n"},
        {{"--exclude=*.txt", "maps", "maps/b.unr"},
         "maps/a.u: OK\nmaps/b.unr: OK\nmaps/c.utx: OK\nmaps/deep/d.u: OK\n"
         "4 files checked, 4 passed, 0 with problems, 0 unreadable\nskipped: 1 duplicate, 1 excluded by name\n"},
        // Left out by a glob on its path in a subdirectory of the walk.
        {{"--exclude=deep/*", "--exclude=*.txt", "maps", "maps/deep/d.u"},
         "maps/a.u: OK\nmaps/b.unr: OK\nmaps/c.utx: OK\nmaps/deep/d.u: OK\n"
         "4 files checked, 4 passed, 0 with problems, 0 unreadable\nskipped: 2 excluded by name\n"},
    };
    expect_outputs(cases);
}

// The same through a link met later in the directory being walked: the file it leads to was
// left out, so the link is checked.
TEST(FilteredWalk, ALinkToAFileLeftOutOfTheWalkIsChecked) {
    corvane::testing::TempDir root;
    fs::create_directories(root.path() / "maps");
    fixtures::write_file(root.file("maps/a.unr"), sound_package().build());
    fs::create_symlink("a.unr", root.path() / "maps" / "z.u");
    RunSettings settings;
    settings.working_directory = root.path().string();
    const testing::ProgramRun run = run_corvane_scan({"--exclude=*.unr", "maps"}, settings);
    EXPECT_EQ(run.out, "maps/z.u: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\nskipped: 1 excluded by name\n");
    EXPECT_EQ(run.err, "");
}

struct ListCase {
    std::vector<std::string> arguments;
    std::string list;       // written to list.txt, or given on standard input with "-"
    bool on_standard_input;
    std::string out;
};

TEST_F(Collection, ListedPathsAreCheckedAsIfNamedInListOrder) {
    const ListCase cases[] = {
        {{"--files-from=list.txt"}, "maps/c.utx\nmaps/a.u\n", false,
         "maps/c.utx: OK\nmaps/a.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"},
        {{"--files-from", "-"}, "maps/c.utx\nmaps/a.u", true,
         "maps/c.utx: OK\nmaps/a.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"},
        // Lines written on Windows, empty lines, and a directory, walked as a PATH is.
        {{"--files-from=-"}, "maps/c.utx\r\n\r\n\nmaps/deep\n", true,
         "maps/c.utx: OK\nmaps/deep/d.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"},
        // NUL bytes end the paths, so a line end is part of a name.
        {{"-0", "--files-from=-"}, std::string("maps/a.u\0maps/new\nline.u\0", 24), true,
         "maps/a.u: OK\nmaps/new\\nline.u: I/O Error: No such file or directory\n"
         "2 files checked, 1 passed, 0 with problems, 1 unreadable\n"},
        {{"--null", "--files-from=list.txt"}, std::string("maps/b.unr\0", 11), false,
         "maps/b.unr: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n"},
        // The PATHs first, then the list; a file reached twice is checked once; filters hold
        // in the list's directories as in the PATHs'.
        {{"--include=*.u", "maps/deep", "--files-from=-"}, "maps/deep/d.u\nmaps\n", true,
         "maps/deep/d.u: OK\nmaps/a.u: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\n"
         "skipped: 2 duplicates, 3 excluded by name\n"},
        {{"--files-from=-"}, "", true, "0 files checked, 0 passed, 0 with problems, 0 unreadable\n"},
    };
    for (const ListCase& test : cases) {
        fixtures::write_file(root_->file("list.txt"), fixtures::Bytes(test.list.begin(), test.list.end()));
        for (const char* jobs : {"-j1", "-j3"}) {
            std::vector<std::string> arguments = {jobs};
            arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
            RunSettings settings;
            if (test.on_standard_input) settings.in = test.list;
            const testing::ProgramRun run = scan(arguments, settings);
            EXPECT_EQ(run.out, test.out) << ::testing::PrintToString(arguments);
            EXPECT_EQ(run.err, "") << ::testing::PrintToString(arguments);
        }
    }
}

// "-" is standard input, as for GNU programs: its package is checked under that name, from a
// file or through a pipe, and it cannot be the list and a package at once.
TEST_F(Collection, ADashIsThePackageOnStandardInput) {
    const fixtures::Bytes sound = sound_package().build();
    const std::string sound_text(sound.begin(), sound.end());
    const struct {
        std::vector<std::string> arguments;
        std::string in;
        std::string out;
    } cases[] = {
        {{"-"}, sound_text, "-: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n"},
        {{"-"}, sound_text.substr(0, 50), "-: I/O Error: Unexpected end of file\n1 file checked, 0 passed, 1 with problems, 0 unreadable\n"},
        {{"-"}, "hello\n", "-: Incorrect signature (not a real package)\n1 file checked, 0 passed, 1 with problems, 0 unreadable\n"},
        {{"maps/a.u", "-", "-"}, sound_text,
         "maps/a.u: OK\n-: OK\n2 files checked, 2 passed, 0 with problems, 0 unreadable\nskipped: 1 duplicate\n"},
        {{"./-"}, sound_text, "./-: I/O Error: No such file or directory\n1 file checked, 0 passed, 0 with problems, 1 unreadable\n"},
    };
    for (const auto& test : cases) {
        RunSettings settings;
        settings.in = test.in;
        const testing::ProgramRun run = scan(test.arguments, settings);
        EXPECT_EQ(run.out, test.out) << ::testing::PrintToString(test.arguments);
    }

    // Through a pipe, which cannot be positioned.
    const std::string command = "cat maps/b.unr | " CORVANE_SCAN_BINARY " -j2 - 2>&1";
    std::FILE* pipe = popen(("cd '" + root_->path().string() + "' && " + command).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out(4096, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), pipe));
    pclose(pipe);
    EXPECT_EQ(out, "-: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n");

    const testing::ProgramRun both = scan({"--files-from=-", "-"});
    EXPECT_EQ(both.exit_status, 2);
    EXPECT_EQ(both.err,
              "corvane-scan: standard input cannot hold both the list of paths and a package ('-')\n"
              "Try 'corvane-scan --help'.\n");
}

TEST_F(Collection, AListThatCannotBeReadIsAnError) {
    const testing::ProgramRun missing = scan({"--files-from=no-such-list.txt"});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "corvane-scan: cannot read the list 'no-such-list.txt': No such file or directory\n");

    const testing::ProgramRun directory = scan({"--files-from=maps", "maps/a.u"});
    EXPECT_EQ(directory.exit_status, 2);
    EXPECT_EQ(directory.out, "maps/a.u: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n");
    EXPECT_EQ(directory.err, "corvane-scan: cannot read the list 'maps' to its end: Is a directory\n");

    const testing::ProgramRun no_list = scan({"-0", "maps"});
    EXPECT_EQ(no_list.exit_status, 2);
    EXPECT_EQ(no_list.err, "corvane-scan: option '-0/--null' needs --files-from\nTry 'corvane-scan --help'.\n");
}

}  // namespace
}  // namespace corvane::scan
