// The interactive run in-process: a scripted dialog, recorded boxes, counted opens and closes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checker/package_check.h"
#include "fixtures/package_builder.h"
#include "run/run_driver.h"
#include "tests/run/recording_ui.h"
#include "tests/temp_dir.h"

namespace corvane {
namespace {

using fixtures::PackageBuilder;
using testing::ProcessEnded;
using testing::ShownBox;

// Plays the dialog's part with a fixed choice and stands in for the working directory.
class ScriptedHost : public testing::Recording<RunHost> {
public:
    ScriptedHost(std::string directory, std::vector<std::string> names)
        : chosen_directory(std::move(directory)), chosen_names(std::move(names)) {}

    void make_output_unbuffered() override { unbuffered = true; }

    // The several-files layout: directory, zero, each name and its zero, one more zero.
    bool open_file_dialog(char* buffer, std::size_t capacity, std::uint16_t& file_offset) override {
        if (cancel) return false;
        // "/tmp" with a.u and b.u becomes "/tmp", zero, "a.u", zero, "b.u", zero. The closing
        // extra zero is not among the copied bytes, so the caller's buffer must already hold it;
        // the strict size check leaves room for it.
        std::string result = chosen_directory + '\0';
        for (const std::string& name : chosen_names) result += name + '\0';
        EXPECT_LT(result.size(), capacity);
        std::memcpy(buffer, result.data(), result.size());
        // Index of the first name, just after the directory's zero: 5 for "/tmp". With no names it
        // points at the zero that ends the empty list.
        file_offset = static_cast<std::uint16_t>(chosen_directory.size() + 1);
        return true;
    }
    bool change_directory(const char* directory) override {
        // A refusal leaves working_directory at its starting value, so bare names still fail to
        // open.
        if (refuse_directory) return false;
        working_directory = directory;
        return true;
    }
    std::FILE* open_package(const char* path) override {
        // Recorded as asked for, before resolving and even if the open fails, so tests can tell a
        // bare name from a full path and see the attempt on a missing file.
        opened.emplace_back(path);
        // The process's real directory never changes here. Relative paths are joined to the
        // simulated one, while absolute paths pass through as they are.
        const std::string resolved =
            std::filesystem::path(path).is_absolute() ? path : working_directory + "/" + path;
        std::FILE* file = std::fopen(resolved.c_str(), "rb");
        // Counted up on open and down on close, which stays right when the C library hands out the
        // same FILE address again for a later file.
        if (file != nullptr) ++open_files[file];
        return file;
    }
    void close_package(std::FILE* file) override {
        --open_files[file];
        std::fclose(file);
    }

    // A file left open stands at 1 and one closed without a matching open at -1, so either fails.
    // With nothing opened the answer is true.
    bool every_file_closed_once() const {
        for (const auto& [file, count] : open_files)
            if (count != 0) return false;
        return true;
    }

    std::string chosen_directory;
    std::vector<std::string> chosen_names;
    bool cancel = false;
    bool refuse_directory = false;
    bool unbuffered = false;

    // A directory meant not to exist, so a bare name opened before change_directory has succeeded
    // finds nothing.
    std::string working_directory = "/nonexistent-working-directory";
    std::vector<std::string> opened;
    std::map<std::FILE*, int> open_files;
};

// One of the two is set after a run: `returned` when run_corvane came back, `ended` when it called
// end_process. Comparing an empty optional with a number fails, so a test expecting a return also
// rejects an early end.
struct RunOutcome {
    std::optional<int> returned;
    std::optional<int> ended;
};

RunOutcome run(ScriptedHost& host) {
    RunOutcome outcome;
    // end_process must not return, so the recording host throws instead; other exceptions pass on
    // to the test framework.
    try {
        outcome.returned = run_corvane(host);
    } catch (const ProcessEnded& ended) {
        outcome.ended = ended.status;
    }
    return outcome;
}

const fixtures::Bytes good = PackageBuilder().version(68).name("None").exports(1).imports(1).build();
const fixtures::Bytes bad = PackageBuilder().signature(0).name("None").exports(1).imports(1).build();

// The offsets belong to the layout of `good`: names at 0x38, exports 10 bytes on at 0x42, imports
// 13 bytes on at 0x4F. A change to `good` that moves a table has to be followed here.
const char* const good_console = R"(PackageVersion  68
NameCount       1 (offset 0x00000038)
ExportCount     1 (offset 0x00000042)
ImportCount     1 (offset 0x0000004F)

Generation checking (0x00000038): OK
Name checking       (0x00000038): OK
Export checking     (0x00000042): OK
Import checking     (0x0000004F): OK


Package file seems to be OK!
)";

// The text starts with an empty line because the raw string opens with a newline. The %s and the
// backslash before the semicolon are literal characters of the expected output.
const std::string expected_banner = R"(
Corvane 0.2


Note: 1) for the moment use the utility ONLY on map files
        2) the utility will stop automatically if found an error
        3) the utility scans directories recursively
        4) the utility doesn't look for file extensions so be sure that
           the directory contain only package files
        5) if you want to scan only specific extensions, I suggest to use:
           `find /path -name "*.ext" -exec %s {} \;'

)";

std::string success_text(int count) {
    return "All files are ok!\n-------------------------\nTotal files scanned:     " + std::to_string(count) +
           "\n-------------------------\n\n";
}

TEST(RunCorvane, ThreePassingFilesAreCheckedInOrderAndSucceed) {
    testing::TempDir dir;
    for (const char* name : {"a.u", "b.u", "c.u"}) dir.write(name, good);
    // The names are deliberately out of alphabetical order, so a run that sorted them would fail
    // the check on `opened`.
    ScriptedHost host(dir.path().string(), {"c.u", "a.u", "b.u"});
    const RunOutcome outcome = run(host);

    EXPECT_EQ(outcome.returned, 0);
    EXPECT_TRUE(host.unbuffered);
    EXPECT_EQ(host.console, expected_banner + good_console + good_console + good_console);
    EXPECT_EQ(host.opened, (std::vector<std::string>{"c.u", "a.u", "b.u"}));
    ASSERT_EQ(host.boxes.size(), 1u);
    // Using the final console as the box's console_before shows that nothing was written after the
    // box came up.
    EXPECT_EQ(host.boxes[0], (ShownBox{success_text(3), "Success", BoxIcon::information, host.console}));
    EXPECT_TRUE(host.every_file_closed_once());
}

TEST(RunCorvane, AProblemIsShownDuringItsCheckAndTheRunGoesOn) {
    testing::TempDir dir;
    dir.write("a.u", good);
    dir.write("bad.u", bad);
    dir.write("c.u", good);
    ScriptedHost host(dir.path().string(), {"a.u", "bad.u", "c.u"});
    const RunOutcome outcome = run(host);

    EXPECT_EQ(outcome.returned, 0);
    EXPECT_EQ(host.console, expected_banner + good_console + good_console);
    ASSERT_EQ(host.boxes.size(), 2u);
    // The box appears while bad.u is being checked: the console then holds only a.u's report.
    // bad.u itself adds no console text, and the run still returns 0.
    EXPECT_EQ(host.boxes[0], (ShownBox{"Incorrect signature (not a real package)", "bad.u", BoxIcon::error,
                                       expected_banner + good_console}));
    EXPECT_EQ(host.boxes[1], (ShownBox{"1 package files have problems\n", "Problems...", BoxIcon::information,
                                       host.console}));
    EXPECT_TRUE(host.every_file_closed_once());
}

TEST(RunCorvane, EveryFileWithAProblemIsCounted) {
    testing::TempDir dir;
    for (const char* name : {"x.u", "y.u", "z.u"}) dir.write(name, bad);
    ScriptedHost host(dir.path().string(), {"x.u", "y.u", "z.u"});
    EXPECT_EQ(run(host).returned, 0);
    // Three boxes for the files and then the summary, which is why the summary is at index 3.
    ASSERT_EQ(host.boxes.size(), 4u);
    EXPECT_EQ(host.boxes[3].text, "3 package files have problems\n");
    EXPECT_EQ(host.boxes[3].caption, "Problems...");
    EXPECT_TRUE(host.every_file_closed_once());
}

TEST(RunCorvane, AFileThatCannotBeOpenedEndsTheRun) {
    testing::TempDir dir;
    dir.write("a.u", good);
    dir.write("c.u", good);
    ScriptedHost host(dir.path().string(), {"a.u", "gone.u", "c.u"});
    const RunOutcome outcome = run(host);

    // The missing second file ends the run with status 1: c.u is never tried and no summary box
    // follows, only the system's error text.
    EXPECT_EQ(outcome.ended, 1);
    EXPECT_EQ(host.console, expected_banner + good_console);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], (ShownBox{std::strerror(ENOENT), "I/O Error", BoxIcon::error, host.console}));
    EXPECT_EQ(host.opened, (std::vector<std::string>{"a.u", "gone.u"}));
    EXPECT_TRUE(host.every_file_closed_once());
}

TEST(RunCorvane, AnEmptySelectionSucceedsWithNothingOpened) {
    // The dialog is accepted here with a directory and no names, unlike a cancelled one, so the
    // run reports success over 0 files.
    ScriptedHost host("/tmp", {});
    EXPECT_EQ(run(host).returned, 0);
    EXPECT_TRUE(host.opened.empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, success_text(0));
    EXPECT_EQ(host.boxes[0].caption, "Success");
}

TEST(RunCorvane, CancellingTheDialogEndsWithStatusOneAfterTheBanner) {
    ScriptedHost host("/tmp", {"a.u"});
    host.cancel = true;
    EXPECT_EQ(run(host).ended, 1);
    EXPECT_EQ(host.console, expected_banner);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.opened.empty());
}

// Bare names would find same-named files in whatever directory is current.
TEST(RunCorvane, OutsideTheChosenDirectoryFilesAreOpenedByTheirFullPath) {
    testing::TempDir dir;
    dir.write("a.u", good);
    ScriptedHost host(dir.path().string(), {"a.u"});
    // With the directory refused, only a full path can reach a.u, and the success box for one file
    // shows that it did.
    host.refuse_directory = true;
    EXPECT_EQ(run(host).returned, 0);
    EXPECT_EQ(host.opened, (std::vector<std::string>{dir.file("a.u")}));
    EXPECT_EQ(host.boxes.at(0).text, success_text(1));
}

}  // namespace
}  // namespace corvane
