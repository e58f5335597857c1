// corvane-scan run as a program over small trees of generated packages: the verdicts, which
// files a walk takes and in which order, --console text against what the check core writes,
// threads, quiet mode, unreadable files, the progress line, and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "checker/package_check.h"
#include "fixtures/package_builder.h"
#include "tests/scan/run_program.h"
#include "tests/scan/tree_suite.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;
using testing::run_corvane_scan;
using testing::RunSettings;

PackageBuilder sound_package() {
    return PackageBuilder().version(68).generation_entries(1).name("Core").name("Engine").exports(2).imports(1);
}

// Every outcome of the check, a nested directory beside a file that sorts before it ("maps.u"
// before "maps/..." since '.' comes before '/'), and links: to a directory (not followed), to
// files in the tree that come before and after the link (each file is checked once, under the
// path that reaches it first), a hard link, a link to a file outside the tree, one to nothing,
// two links that lead to each other, and a FIFO.
class ScanTree : public testing::TreeSuite<ScanTree> {
protected:
    static void SetUpTestSuite() {
        root_ = new corvane::testing::TempDir();
        const fs::path tree = root_->path() / "tree";
        fs::create_directories(tree / "maps" / "deep");
        fs::create_directories(root_->path() / "elsewhere");
        fs::create_directories(root_->path() / "empty");
        PackageBuilder truncated = sound_package();
        const struct {
            const char* path;
            Bytes content;
        } files[] = {
            {"tree/good.u", sound_package().build()},
            {"tree/maps.u", PackageBuilder().version(60).heritage_entries(2).name("Core").exports(1).imports(1).build()},
            {"tree/maps/deep/inner.u", sound_package().name("Inner").build()},
            {"tree/bad-length.u", sound_package().name_with_length(compact_index(0), {}).build()},
            {"tree/bad-signature.u", sound_package().signature(0x12345678).build()},
            {"tree/no-exports.u", PackageBuilder().name("Core").imports(1).build()},
            {"tree/maps/faked.u", PackageBuilder().name_with_length(compact_index(300), Bytes(10, 'a')).exports(1).imports(1).build()},
            {"tree/hacked.u", PackageBuilder().name_with_length(compact_index(-5), {}).exports(1).imports(1).build()},
            {"tree/maps/truncated.u", truncated.truncate_to(truncated.layout_export_offset() + 3).build()},
            {"elsewhere/linked.u", sound_package().name("Linked").build()},
        };
        for (const auto& file : files) fixtures::write_file((root_->path() / file.path).string(), file.content);
        fs::create_directory_symlink("maps", tree / "link-to-dir");
        fs::create_symlink("good.u", tree / "link-to-good.u");
        fs::create_symlink("../elsewhere/linked.u", tree / "outside.u");
        fs::create_symlink("nowhere.u", tree / "dangling.u");
        fs::create_symlink("maps/faked.u", tree / "a-link.u");
        fs::create_hard_link(tree / "good.u", tree / "maps" / "deep" / "hard-good.u");
        fs::create_symlink("loop-b.u", tree / "loop-a.u");
        fs::create_symlink("loop-a.u", tree / "loop-b.u");
        ASSERT_EQ(mkfifo((tree / "maps" / "pipe.u").c_str(), 0644), 0);
    }
};

// The tree, then two paths that cannot be read, then paths whose files have all been checked.
const std::vector<std::string> tree_arguments = {"tree",      "missing.u",   "tree/good.u/inner.u",
                                                 "tree/maps", "tree/good.u", "elsewhere"};

const std::string tree_verdicts = R"(tree/a-link.u: An index number is faked (major than total file size) (names[0] at 0x00000038)
tree/bad-length.u: The size of a name is different from the real (faked or not standard) (names[2] at 0x00000056)
tree/bad-signature.u: Incorrect signature (not a real package)
tree/good.u: OK
tree/hacked.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
tree/maps.u: OK
tree/maps/deep/inner.u: OK
tree/maps/truncated.u: I/O Error: Unexpected end of file
tree/no-exports.u: One of the package tables doesn't exist
tree/outside.u: OK
missing.u: I/O Error: No such file or directory
tree/good.u/inner.u: I/O Error: Not a directory
)";
const std::string tree_summary =
    "12 files checked, 4 passed, 6 with problems, 2 unreadable\n"
    "skipped: 6 duplicates, 1 link to a directory, 1 broken link, 2 link loops, 1 special file\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// What corvane's check writes on the console for this file, taken from the core itself.
std::string core_console_text(const fs::path& file) {
    std::FILE* open = std::fopen(file.c_str(), "rb");
    if (open == nullptr) return "";
    std::string console;
    corvane::StringConsole sink(&console);
    {
        package::PackageStream stream(open);
        judge_package(stream, sink);
    }
    std::fclose(open);
    return console;
}

TEST_F(ScanTree, VerdictsComeInPathOrderWithTheSummary) {
    for (const char* jobs : {"1", "8"}) {
        std::vector<std::string> arguments = {"-j", jobs};
        arguments.insert(arguments.end(), tree_arguments.begin(), tree_arguments.end());
        const testing::ProgramRun run = scan(arguments);
        EXPECT_EQ(run.out, tree_verdicts + tree_summary) << "-j " << jobs;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_status, 2);
    }
}

// The JSON summary holds every count of the text summary.
TEST_F(ScanTree, TheJsonSummarySaysWhatTheTextSummarySays) {
    std::vector<std::string> arguments = {"--format=json"};
    arguments.insert(arguments.end(), tree_arguments.begin(), tree_arguments.end());
    const testing::ProgramRun run = scan(arguments);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.back(),
              R"j({"summary":{"files":12,"passed":4,"problems":6,"unreadable":2,"with_findings":0,)j"
              R"j("unlisted_directories":0,"skipped_duplicates":6,"skipped_links_to_directories":1,)j"
              R"j("skipped_broken_links":1,"skipped_link_loops":2,"skipped_special_files":1,"skipped_excluded":0,)j"
              R"j("interrupted":false}})j");
    EXPECT_EQ(run.exit_status, 2);
}

TEST_F(ScanTree, ConsoleTextIsWhatTheCoreWritesBeforeEachVerdict) {
    std::string expected;
    for (const std::string& line : lines_of(tree_verdicts)) {
        const std::string path = line.substr(0, line.find(": "));
        std::string console = core_console_text(root_->path() / path);
        if (!console.empty() && console.back() != '\n') console += '\n';
        expected += console + line + '\n';
    }
    expected += tree_summary;
    // What one file that passed shows, written out.
    ASSERT_NE(expected.find(R"(
PackageVersion  68
NameCount       2 (offset 0x00000040)
ExportCount     2 (offset 0x00000056)
ImportCount     1 (offset 0x00000070)

Generation checking (0x00000038): OK
Name checking       (0x00000040): OK
Export checking     (0x00000056): OK
Import checking     (0x00000070): OK


Package file seems to be OK!
tree/good.u: OK
)"),
              std::string::npos);

    for (const char* jobs : {"-j1", "-j8"}) {
        std::vector<std::string> arguments = {"--console", jobs};
        arguments.insert(arguments.end(), tree_arguments.begin(), tree_arguments.end());
        EXPECT_EQ(scan(arguments).out, expected) << jobs;
    }
}

TEST_F(ScanTree, QuietLeavesOutTheFilesThatPassed) {
    std::string expected;
    for (const std::string& line : lines_of(tree_verdicts))
        if (!line.ends_with(": OK")) expected += line + '\n';
    std::vector<std::string> arguments = {"-q"};
    arguments.insert(arguments.end(), tree_arguments.begin(), tree_arguments.end());
    const testing::ProgramRun run = scan(arguments);
    EXPECT_EQ(run.out, expected + tree_summary);
    EXPECT_EQ(run.exit_status, 2);
}

// Built by appending: g++ 12 warns wrongly about a literal added to a temporary string.
std::string numbered(std::string_view stem, int number, std::string_view extension) {
    std::string name(stem);
    name += std::to_string(number);
    name += extension;
    return name;
}

// Enough files of uneven sizes that threads finish them out of order.
TEST(ScanThreads, OutputIsTheSameForEveryNumberOfJobs) {
    corvane::testing::TempDir dir;
    for (int i = 0; i < 120; ++i) {
        PackageBuilder package = sound_package().generation_entries(static_cast<std::uint32_t>((i * 7919) % 20000));
        if (i % 5 == 1) package.name_with_length(compact_index(-1), {});
        if (i % 7 == 2) package.truncate_to(100);
        const fs::path directory = dir.path() / numbered("d", i % 4, "");
        fs::create_directories(directory);
        fixtures::write_file((directory / numbered("pkg", i, ".u")).string(), package.build());
    }
    for (const char* mode : {"--quiet", "--console"}) {
        RunSettings here;
        here.working_directory = dir.path().string();
        const testing::ProgramRun one = run_corvane_scan({mode, "-j", "1", "."}, here);
        ASSERT_NE(one.out.find("120 files checked"), std::string::npos);
        for (const std::vector<std::string>& jobs :
             {std::vector<std::string>{"-j", "8"}, {"--jobs=3"}, {"--jobs", "16"}, {}}) {
            std::vector<std::string> arguments = jobs;
            arguments.insert(arguments.end(), {mode, "."});
            const testing::ProgramRun many = run_corvane_scan(arguments, here);
            EXPECT_EQ(many.out, one.out) << ::testing::PrintToString(jobs);
            EXPECT_EQ(many.exit_status, one.exit_status);
        }
    }
}

// Without read permission a file cannot be opened and a directory cannot be listed; both are
// reported in their place and the scan goes on.
TEST(ScanPermissions, UnreadableFilesAndDirectoriesAreReportedInTheirPlace) {
    corvane::testing::TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directories(locked / "inner");
    for (const char* name : {"a.u", "inner/b.u", "z.u"}) fixtures::write_file((locked / name).string(), sound_package().build());
    const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), open_to_all);
    fs::permissions(locked, open_to_all);
    fs::permissions(locked / "a.u", open_to_all);
    fs::permissions(locked / "inner", fs::perms::none);
    fs::permissions(locked / "z.u", fs::perms::none);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    settings.without_root = true;
    settings.program = testing::copy_program_into(dir.path().string());
    for (const char* jobs : {"-j1", "-j8"}) {
        const testing::ProgramRun run = run_corvane_scan({jobs, "locked"}, settings);
        if (run.exit_status == 126) GTEST_SKIP() << "the temporary directory is closed to other users";
        EXPECT_EQ(run.out, R"(locked/a.u: OK
locked/inner: I/O Error: Permission denied
locked/z.u: I/O Error: Permission denied
2 files checked, 1 passed, 0 with problems, 1 unreadable; 1 directory could not be listed
)") << jobs;
        EXPECT_EQ(run.exit_status, 2);
    }
    fs::permissions(locked / "inner", fs::perms::owner_all);
}

// Directories nested deeper than a path can name, made and removed through descriptors, since
// no path reaches the bottom of them.
class DeepChain {
public:
    DeepChain(const std::string& top, std::size_t depth, const fixtures::Bytes& bottom_file) {
        fs::create_directories(top);
        int directory = open(top.c_str(), O_RDONLY | O_DIRECTORY);
        descriptors_.push_back(directory);
        for (std::size_t i = 0; i < depth && directory >= 0; ++i) {
            if (mkdirat(directory, component.c_str(), 0755) != 0) break;
            directory = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY);
            descriptors_.push_back(directory);
        }
        const int file = openat(directory, "d.u", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            EXPECT_EQ(write(file, bottom_file.data(), bottom_file.size()), static_cast<ssize_t>(bottom_file.size()));
            close(file);
        }
    }
    ~DeepChain() {
        unlinkat(descriptors_.back(), "d.u", 0);
        for (std::size_t i = descriptors_.size() - 1; i > 0; --i) {
            close(descriptors_[i]);
            unlinkat(descriptors_[i - 1], component.c_str(), AT_REMOVEDIR);
        }
        close(descriptors_.front());
    }
    bool made(std::size_t depth) const { return descriptors_.size() == depth + 1 && descriptors_.back() >= 0; }

    inline static const std::string component = std::string(200, 'd');

private:
    std::vector<int> descriptors_;
};

// A directory deeper than a path can name cannot be listed: it is counted as such, not as an
// unreadable file, and the files beside the chain are checked.
TEST(ScanDepth, ADirectoryBeyondTheLongestPathIsOneThatCouldNotBeListed) {
    corvane::testing::TempDir dir;
    constexpr std::size_t depth = 25;  // 25 x 201 bytes: past PATH_MAX (4096)
    const DeepChain chain(dir.file("deep"), depth, sound_package().build());
    fixtures::write_file(dir.file("deep/a.u"), sound_package().build());
    ASSERT_TRUE(chain.made(depth));
    RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun run = run_corvane_scan({"deep"}, settings);
    std::istringstream lines(run.out);
    std::string line;
    std::vector<std::string> verdicts;
    while (std::getline(lines, line)) verdicts.push_back(line);
    ASSERT_EQ(verdicts.size(), 3u) << run.out;
    EXPECT_EQ(verdicts[0], "deep/a.u: OK");
    EXPECT_TRUE(verdicts[1].starts_with("deep/" + DeepChain::component + "/")) << verdicts[1];
    EXPECT_TRUE(verdicts[1].ends_with(DeepChain::component + ": I/O Error: File name too long")) << verdicts[1];
    EXPECT_EQ(verdicts[2], "1 file checked, 1 passed, 0 with problems, 0 unreadable; 1 directory could not be listed");
    EXPECT_EQ(run.exit_status, 2);
}

// A name is outside input: a line end in it must not forge a verdict line of its own, nor an
// escape sequence reach the terminal.
TEST(ScanOutput, ControlBytesInNamesAreShownEscaped) {
    corvane::testing::TempDir dir;
    for (const char* name : {"evil\nforged.u: OK", "esc\x1b[31m.u", "back\\slash.u"})
        fixtures::write_file((dir.path() / name).string(), sound_package().build());
    RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun run = run_corvane_scan({"-j", "2", "."}, settings);
    EXPECT_EQ(run.out, R"(./back\\slash.u: OK
./esc\x1b[31m.u: OK
./evil\nforged.u: OK: OK
3 files checked, 3 passed, 0 with problems, 0 unreadable
)");
    EXPECT_EQ(run.exit_status, 0);
}

// What bash prints of a command line run in the directory, standard error included.
std::string shell_output(const fs::path& directory, const std::string& command) {
    std::FILE* pipe = popen(("cd \"" + directory.string() + "\" && bash -c '" + command + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return "(popen failed)";
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    pclose(pipe);
    return out;
}

// Pipes, FIFOs and devices are read as far as the check needs them: a package whose names lie
// past the first read and whose check goes back for its exports passes through a pipe, a FIFO
// without a writer reads as empty at once, and endless zeros are no package.
TEST(ScanInput, PackagesThroughPipesAndDevices) {
    corvane::testing::TempDir dir;
    PackageBuilder far;
    far.version(69).exports(3).imports(2).trailing(Bytes(300000, 0xEE));
    const auto names_at = static_cast<std::uint32_t>(far.build().size());
    Bytes names = compact_index(256);
    names.resize(names.size() + 256, 'n');
    fixtures::write_file(dir.file("far.u"), far.name_offset(names_at).name_count(1).trailing(names).build());
    fixtures::write_file(dir.file("sound.u"), sound_package().build());
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string scan = "timeout 20 " CORVANE_SCAN_BINARY;
    const struct {
        std::string command;
        std::string verdict;  // the first line; the summary follows it
    } cases[] = {
        {"cat sound.u | " + scan + " /dev/stdin", "/dev/stdin: OK"},
        {"cat far.u | " + scan + " /dev/stdin", "/dev/stdin: OK"},
        {scan + " <(sleep 0.2; cat far.u) | sed s,/dev/fd/[0-9]*,FD,", "FD: OK"},
        {scan + " fifo", "fifo: I/O Error: Unexpected end of file"},
        {scan + " /dev/zero", "/dev/zero: Incorrect signature (not a real package)"},
    };
    for (const auto& c : cases) {
        const std::string out = shell_output(dir.path(), c.command);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.verdict) << c.command << "\n" << out;
    }
    // Endless zeros are not read on for a size: what the check read is all.
    EXPECT_LT(run_corvane_scan({"/dev/zero"}).peak_memory_kib, 64 * 1024);
}

struct StatusCase {
    std::vector<std::string> arguments;
    int exit_status;
    std::string out;
    bool usage_error = false;
};

// 0: every file passed. 1: a package has a problem or is cut short. 2: a path could not be read
// at all, or the command line is wrong.
TEST_F(ScanTree, ExitStatuses) {
    const StatusCase cases[] = {
        {{"tree/good.u"}, 0, "tree/good.u: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n"},
        {{"-q", "tree/maps/deep", "tree/outside.u"}, 0,
         "3 files checked, 3 passed, 0 with problems, 0 unreadable\n"},
        {{"empty"}, 0, "0 files checked, 0 passed, 0 with problems, 0 unreadable\n"},
        {{"tree/hacked.u"}, 1,
         "tree/hacked.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\n1 file checked, 0 passed, 1 with problems, 0 unreadable\n"},
        {{"tree/maps/truncated.u", "tree/good.u"}, 1,
         "tree/maps/truncated.u: I/O Error: Unexpected end of file\ntree/good.u: OK\n"
         "2 files checked, 1 passed, 1 with problems, 0 unreadable\n"},
        {{"--", "-q"}, 2, "-q: I/O Error: No such file or directory\n1 file checked, 0 passed, 0 with problems, 1 unreadable\n"},
        {{"tree/hacked.u", "missing.u"}, 2,
         "tree/hacked.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\nmissing.u: I/O Error: No such file or directory\n"
         "2 files checked, 0 passed, 1 with problems, 1 unreadable\n"},
        {{"--version"}, 0, "corvane-scan 0.2\n"},
        {{}, 2, "", true},
        {{"-q"}, 2, "", true},
        {{"-x", "tree"}, 2, "", true},
        {{"--bogus", "tree"}, 2, "", true},
        {{"-j", "0", "tree"}, 2, "", true},
        {{"--jobs=many", "tree"}, 2, "", true},
        {{"-j1x", "tree"}, 2, "", true},
        {{"tree", "-j"}, 2, "", true},
        {{"--color=sometimes", "tree"}, 2, "", true},
    };
    for (const StatusCase& test : cases) {
        const testing::ProgramRun run = scan(test.arguments);
        const std::string shown = ::testing::PrintToString(test.arguments);
        EXPECT_EQ(run.exit_status, test.exit_status) << shown;
        EXPECT_EQ(run.out, test.out) << shown;
        if (test.usage_error) {
            // One line that says what is wrong, and where to look; not the whole usage.
            EXPECT_TRUE(run.err.starts_with("corvane-scan: ")) << shown << run.err;
            EXPECT_TRUE(run.err.ends_with("\nTry 'corvane-scan --help'.\n")) << shown << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << shown << run.err;
        } else {
            EXPECT_EQ(run.err, "") << shown;
        }
    }

    const testing::ProgramRun help = scan({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: corvane-scan [OPTIONS] PATH...\n"));
    EXPECT_NE(help.out.find("Exit status:\n"), std::string::npos);
}

// The program itself takes the GNU spellings: each of these is the same run as the one spelled
// out in full.
TEST_F(ScanTree, EveryGnuSpellingOfTheOptionsGivesTheSameRun) {
    const testing::ProgramRun spelled_out = scan({"--quiet", "--jobs=1", "tree/maps", "tree/good.u"});
    ASSERT_EQ(spelled_out.exit_status, 1) << spelled_out.out << spelled_out.err;
    ASSERT_NE(spelled_out.out.find("tree/maps/faked.u: "), std::string::npos) << spelled_out.out;
    const std::vector<std::string> spellings[] = {
        {"--qui", "--jo=1", "tree/maps", "tree/good.u"},
        {"--q", "--jobs", "1", "tree/maps", "tree/good.u"},
        {"-qj1", "tree/maps", "tree/good.u"},
        {"-qj", "1", "tree/maps", "tree/good.u"},
        {"tree/maps", "-q", "tree/good.u", "-j1"},
        {"-q", "-j", "1", "--", "tree/maps", "tree/good.u"},
    };
    for (const std::vector<std::string>& arguments : spellings) {
        const testing::ProgramRun run = scan(arguments);
        const std::string shown = ::testing::PrintToString(arguments);
        EXPECT_EQ(run.out, spelled_out.out) << shown;
        EXPECT_EQ(run.err, "") << shown;
        EXPECT_EQ(run.exit_status, 1) << shown;
    }
}

TEST_F(ScanTree, OutputThatCannotBeWrittenIsAnError) {
    RunSettings settings;
    settings.out_file = "/dev/full";
    const testing::ProgramRun run = scan({"tree/good.u"}, settings);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << run.err;
}

// On a terminal the progress line counts every verdict to come and is erased at the end; the
// verdicts on standard output are the same as without it.
TEST_F(ScanTree, ProgressLineOnlyOnATerminalAndErasedAtTheEnd) {
    const fs::path out = root_->path() / "verdicts.txt";
    RunSettings settings;
    settings.err_on_terminal = true;
    settings.out_file = out.string();
    const testing::ProgramRun run = scan(tree_arguments, settings);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_TRUE(run.err.starts_with("\r0 of 12 files, 0.0 of ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\r\033[K")) << run.err;

    std::FILE* verdicts = std::fopen(out.c_str(), "rb");
    ASSERT_NE(verdicts, nullptr);
    std::string written(4096, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), verdicts));
    std::fclose(verdicts);
    EXPECT_EQ(written, tree_verdicts + tree_summary);
}

}  // namespace
}  // namespace corvane::scan

namespace corvane::scan {
namespace {

struct ShortFileCase {
    const char* name;
    Bytes content;
    std::string verdict;
};

// A file too short for the header whose first bytes differ from the signature is no package;
// one whose bytes agree with it is a package cut short. Either way the check has written nothing for it, with --console too.
TEST(ScanShortFiles, OnlyAShortFileWithTheSignatureIsCutShort) {
    const Bytes signature = {0xC1, 0x83, 0x2A, 0x9E};
    Bytes signature_and_more = signature;
    signature_and_more.resize(35, 0x01);
    const Bytes sound = sound_package().build();
    const ShortFileCase cases[] = {
        {"readme.txt", {'h', 'e', 'l', 'l', 'o', '\n'}, "Incorrect signature (not a real package)"},
        {"one.u", {0x00}, "Incorrect signature (not a real package)"},
        {"almost.u", {0xC1, 0x83, 0x2A, 0x9F, 0, 0, 0, 0}, "Incorrect signature (not a real package)"},
        {"thirty-five.u", Bytes(35, 'x'), "Incorrect signature (not a real package)"},
        {"signature.u", signature, "I/O Error: Unexpected end of file"},
        // Nothing that disagrees with the signature: as far as it goes, a package.
        {"empty.u", {}, "I/O Error: Unexpected end of file"},
        {"two.u", {0xC1, 0x83}, "I/O Error: Unexpected end of file"},
        // Its version field reads as file version 257 of licensee 257, of the third engine generation,
        // whose own reading judges it.
        {"thirty-five-signed.u", signature_and_more,
         "header.ImportCount at 0x00000020: runs past the end of the file (35 bytes) (licensee version 257: read as "
         "the base layout)"},
        {"header-and-a-bit.u", Bytes(sound.begin(), sound.begin() + 40), "I/O Error: Unexpected end of file"},
    };
    corvane::testing::TempDir dir;
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const ShortFileCase& test : cases) {
        fixtures::write_file(dir.file(test.name), test.content);
        const std::string verdicts = std::string(test.name) + ": " + test.verdict +
                                     "\n1 file checked, 0 passed, 1 with problems, 0 unreadable\n";
        const testing::ProgramRun quiet = run_corvane_scan({"--quiet", test.name}, settings);
        EXPECT_EQ(quiet.out, verdicts) << test.name;
        EXPECT_EQ(quiet.exit_status, 1) << test.name;
        // With --console, what the check core writes comes first: nothing for a short file.
        std::string console = core_console_text(dir.path() / test.name);
        if (!console.empty() && console.back() != '\n') console += '\n';
        EXPECT_EQ(run_corvane_scan({"--console", test.name}, settings).out, console + verdicts) << test.name;
    }
}

// A table offset with bit 31 set is a negative position, which the check's stream refuses: the
// file is what it is, and counts with the problems, not with the paths that could not be read.
TEST(ScanOffsets, AnOffsetWithBit31SetCountsWithTheProblems) {
    corvane::testing::TempDir dir;
    RunSettings settings;
    settings.working_directory = dir.path().string();
    fixtures::write_file(dir.file("far.u"), sound_package().import_offset(0x9A667770u).build());
    const testing::ProgramRun run = run_corvane_scan({"far.u"}, settings);
    EXPECT_EQ(run.out, "far.u: I/O Error: Invalid argument\n1 file checked, 0 passed, 1 with problems, 0 unreadable\n");
    EXPECT_EQ(run.exit_status, 1);
}

struct ColourCase {
    std::vector<std::string> arguments;
    bool on_terminal;
    std::vector<std::string> environment;
    bool coloured;
};

TEST(ScanColour, OnATerminalOrWhenAskedAndNeverAgainstNoColor) {
    corvane::testing::TempDir dir;
    fixtures::write_file(dir.file("good.u"), sound_package().build());
    fixtures::write_file(dir.file("hacked.u"), PackageBuilder().name_with_length(compact_index(-5), {}).exports(1).imports(1).build());
    PackageBuilder cut = sound_package();
    fixtures::write_file(dir.file("cut.u"), cut.truncate_to(cut.layout_export_offset() + 3).build());
    const std::string plain = "cut.u: I/O Error: Unexpected end of file\n"
                              "good.u: OK\n"
                              "hacked.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\n"
                              "missing.u: I/O Error: No such file or directory\n"
                              "4 files checked, 1 passed, 2 with problems, 1 unreadable\n";
    const std::string coloured = "cut.u: \033[33mI/O Error: Unexpected end of file\033[0m\n"
                                 "good.u: \033[32mOK\033[0m\n"
                                 "hacked.u: \033[31mNegative sign bug used. This file is HACKED!!!\033[0m (names[0] at 0x00000038)\n"
                                 "missing.u: \033[33mI/O Error: No such file or directory\033[0m\n"
                                 "4 files checked, 1 passed, 2 with problems, 1 unreadable\n";
    const ColourCase cases[] = {
        {{}, false, {}, false},
        {{}, true, {}, true},
        {{"--color=auto"}, true, {}, true},
        {{"--color=auto"}, false, {}, false},
        {{}, true, {"NO_COLOR=1"}, false},
        {{}, true, {"NO_COLOR="}, true},  // set but empty asks nothing
        {{"--color=never"}, true, {}, false},
        {{"--color=always"}, false, {}, true},
        {{"--color"}, false, {}, true},
        {{"--color=always"}, false, {"NO_COLOR=1"}, true},  // the command line wins
        {{"--col=never", "--color=always"}, false, {}, true},
    };
    for (const ColourCase& test : cases) {
        RunSettings settings;
        settings.working_directory = dir.path().string();
        settings.out_on_terminal = test.on_terminal;
        settings.environment = test.environment;
        std::vector<std::string> arguments = test.arguments;
        arguments.insert(arguments.end(), {"-j2", "cut.u", "good.u", "hacked.u", "missing.u"});
        const testing::ProgramRun run = run_corvane_scan(arguments, settings);
        EXPECT_EQ(run.out, test.coloured ? coloured : plain)
            << ::testing::PrintToString(arguments) << " terminal " << test.on_terminal << " "
            << ::testing::PrintToString(test.environment);
        EXPECT_EQ(run.exit_status, 2);
    }
}

}  // namespace
}  // namespace corvane::scan
