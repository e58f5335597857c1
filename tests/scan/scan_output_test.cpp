// What corvane-scan's output does where it goes: the progress line beside verdicts on a
// terminal and never into a pipe's way, names with controls, a stop by SIGINT or SIGTERM, a
// closed pipe, and output that cannot be written.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deep/deep_report.h"
#include "fixtures/package_builder.h"
#include "scan/output/json_lines.h"
#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

namespace fs = std::filesystem;
using fixtures::PackageBuilder;
using testing::run_corvane_scan;
using testing::RunSettings;

PackageBuilder sound_package() { return PackageBuilder().version(68).name("Core").exports(1).imports(1); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class ThreeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.u", "b.u", "c.u"}) fixtures::write_file(dir_.file(name), sound_package().build());
        settings_.working_directory = dir_.path().string();
    }

    corvane::testing::TempDir dir_;
    RunSettings settings_;
};

const std::string three_verdicts = "a.u: OK\nb.u: OK\nc.u: OK\n3 files checked, 3 passed, 0 with problems, 0 unreadable\n";

// Verdicts into a pipe may be shown on the same terminal by whatever reads the pipe (`| cat`),
// so the progress line stays away.
TEST_F(ThreeFiles, NoProgressLineWhenTheVerdictsGoIntoAPipe) {
    settings_.err_on_terminal = true;
    settings_.out_to_pipe = true;
    for (const char* jobs : {"-j1", "-j3"}) {
        const testing::ProgramRun run = run_corvane_scan({jobs, "a.u", "b.u", "c.u"}, settings_);
        EXPECT_EQ(run.out, three_verdicts) << jobs;
        EXPECT_EQ(run.err, "") << jobs;
    }
}

// On one terminal the line is taken away before each verdict and drawn again after it, so each
// verdict starts a clean line and the screen ends with the summary alone.
TEST_F(ThreeFiles, OnOneTerminalTheProgressLineIsClearedBeforeEachVerdict) {
    settings_.err_on_terminal = true;
    settings_.out_on_terminal = true;
    const testing::ProgramRun run = run_corvane_scan({"-j1", "--color=never", "a.u", "b.u", "c.u"}, settings_);
    EXPECT_EQ(run.exit_status, 0);
    std::string expected;
    for (const std::string& line : lines_of(three_verdicts)) expected += "\r\033[K" + line + "\n";
    // Take out every drawing of the line: what is left is the clears and the verdicts.
    std::string shown = run.out;
    for (std::size_t at; (at = shown.find("\r0 of 3")) != std::string::npos || (at = shown.find("\r1 of 3")) != std::string::npos ||
                         (at = shown.find("\r2 of 3")) != std::string::npos || (at = shown.find("\r3 of 3")) != std::string::npos;) {
        const std::size_t end = shown.find("\033[K", at);
        ASSERT_NE(end, std::string::npos) << run.out;
        shown.erase(at, end + 3 - at);
    }
    EXPECT_EQ(shown, expected) << ::testing::PrintToString(run.out);
    EXPECT_TRUE(run.out.starts_with("\r0 of 3 files, 0.0 of 0.0 MiB\033[K\r\033[Ka.u: OK\n")) << ::testing::PrintToString(run.out);
}

// A name can hold bytes that a terminal takes as controls (C0 and C1, raw or UTF-8 encoded) or
// that change how the rest reads (bidirectional marks, overrides and isolates, zero-width
// characters); they are shown as escapes, as are bytes that are not UTF-8. Other UTF-8 stays as
// it is.
TEST(ScanNames, ControlsAndBidirectionalMarksAreEscapedInVerdicts) {
    corvane::testing::TempDir dir;
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"c1-raw\x9b" "31m.u", "c1-raw\\x9b31m.u"},
        {"c1-utf8\xc2\x9b" "31m.u", "c1-utf8\\u009b31m.u"},
        {"c1-nel\xc2\x85.u", "c1-nel\\u0085.u"},
        {"override\xe2\x80\xae" "u.exe", "override\\u202eu.exe"},
        {"isolate\xe2\x81\xa6" "x.u", "isolate\\u2066x.u"},
        {"mark\xe2\x80\x8f" "x.u", "mark\\u200fx.u"},
        {"\xef\xbb\xbf" "bom.u", "\\ufeffbom.u"},
        {"zero\xe2\x80\x8b" "width.u", "zero\\u200bwidth.u"},
        {"latin1-caf\xe9.u", "latin1-caf\\xe9.u"},
        {"utf8-caf\xc3\xa9.u", "utf8-caf\xc3\xa9.u"},
        {"tab\there.u", "tab\\there.u"},
    };
    std::vector<std::string> arguments = {"-j2"};
    std::string expected;
    for (const auto& test : cases) {
        fixtures::write_file(dir.file(test.name), sound_package().build());
        arguments.push_back(test.name);
        expected += test.shown + ": OK\n";
    }
    RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun run = run_corvane_scan(arguments, settings);
    EXPECT_EQ(run.out, expected + "11 files checked, 11 passed, 0 with problems, 0 unreadable\n");
}

class ManySoundFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new corvane::testing::TempDir();
        for (int d = 0; d < 20; ++d) {
            // Long names, so that the verdicts fill a pipe long before the scan is over.
            const fs::path directory = root_->path() / ("collection-of-maps-" + std::to_string(1000 + d));
            fs::create_directories(directory);
            for (int f = 0; f < 100; ++f)
                fixtures::write_file((directory / "DM-a-map-with-a-long-name-").string() + std::to_string(10000 + f) + ".unr",
                                     sound_package().build());
        }
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    static corvane::testing::TempDir* root_;
};

corvane::testing::TempDir* ManySoundFiles::root_ = nullptr;

// The signal comes while the scan is held up writing into a full pipe; it ends the scan after
// that verdict, with the summary of what was printed and the status of the signal.
TEST_F(ManySoundFiles, AnInterruptedScanEndsWithWholeLinesAndASummary) {
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}}) {
        for (const char* jobs : {"-j1", "-j4"}) {
            RunSettings settings;
            settings.working_directory = root_->path().string();
            settings.out_to_pipe = true;
            settings.signal_after_bytes = 50000;  // of the 128 KiB of verdicts; a pipe holds 64 KiB
            settings.signal = signal;
            const testing::ProgramRun run = run_corvane_scan({jobs, "."}, settings);
            const std::string shown = std::string(jobs) + " signal " + std::to_string(signal);
            EXPECT_EQ(run.exit_status, status) << shown;
            const std::vector<std::string> lines = lines_of(run.out);
            ASSERT_GE(lines.size(), 2u) << shown;
            ASSERT_TRUE(run.out.ends_with("\n")) << shown;
            const std::size_t verdicts = lines.size() - 1;
            EXPECT_LT(verdicts, 2000u) << shown;
            for (std::size_t i = 0; i < verdicts; ++i) {
                EXPECT_TRUE(lines[i].starts_with("./collection-of-maps-1") && lines[i].ends_with(".unr: OK")) << shown << ": " << lines[i];
                if (HasFailure()) break;
            }
            EXPECT_EQ(lines.back(), std::to_string(verdicts) + " files checked, " + std::to_string(verdicts) +
                                        " passed, 0 with problems, 0 unreadable; interrupted")
                << shown;
        }
    }
}

// With standard error on a terminal, a first walk counts what there is for the progress line;
// a signal during it stops the scan as well, with the summary and the signal's status.
TEST_F(ManySoundFiles, ASignalWhileTheProgressLineCountsEndsWithASummary) {
    corvane::testing::TempDir out_dir;
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}}) {
        RunSettings settings;
        settings.working_directory = root_->path().string();
        settings.err_on_terminal = true;
        settings.out_file = out_dir.file("verdicts.txt");
        settings.signal_when_listing = root_->path().string();
        settings.signal = signal;
        const testing::ProgramRun run = run_corvane_scan({"-j4", "."}, settings);
        const std::string shown = "signal " + std::to_string(signal);
        EXPECT_EQ(run.killed_by, 0) << shown;
        EXPECT_EQ(run.exit_status, status) << shown;
        std::ifstream written(settings.out_file, std::ios::binary);
        const std::string out{std::istreambuf_iterator<char>(written), {}};
        ASSERT_TRUE(out.ends_with("\n")) << shown << ": " << out;
        const std::vector<std::string> lines = lines_of(out);
        const std::size_t verdicts = lines.size() - 1;
        for (std::size_t i = 0; i < verdicts; ++i) EXPECT_TRUE(lines[i].ends_with(".unr: OK")) << shown << ": " << lines[i];
        EXPECT_EQ(lines.back(), std::to_string(verdicts) + (verdicts == 1 ? " file" : " files") + " checked, " +
                                    std::to_string(verdicts) + " passed, 0 with problems, 0 unreadable; interrupted")
            << shown;
    }
}

// The JSON summary of an interrupted scan says so too.
TEST_F(ManySoundFiles, AnInterruptedJsonScanSaysSoInItsSummary) {
    RunSettings settings;
    settings.working_directory = root_->path().string();
    settings.out_to_pipe = true;
    settings.signal_after_bytes = 50000;
    settings.signal = SIGINT;
    const testing::ProgramRun run = run_corvane_scan({"-j4", "--format=json", "."}, settings);
    EXPECT_EQ(run.exit_status, 130);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LT(lines.size(), 2001u);
    EXPECT_TRUE(lines.back().starts_with("{\"summary\":{\"files\":" + std::to_string(lines.size() - 1) + ","))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with(",\"interrupted\":true}}")) << lines.back();
}

// As other programs that write into a pipe, the scan ends by SIGPIPE when the reader has gone
// (the shell shows status 141); nothing is said on standard error.
TEST_F(ManySoundFiles, AClosedPipeEndsTheScanBySigpipe) {
    RunSettings settings;
    settings.working_directory = root_->path().string();
    settings.out_to_closed_pipe = true;
    for (const char* jobs : {"-j1", "-j4"}) {
        const testing::ProgramRun run = run_corvane_scan({jobs, "."}, settings);
        EXPECT_EQ(run.killed_by, SIGPIPE) << jobs;
        EXPECT_EQ(run.err, "") << jobs;
    }
}

struct FullOutputCase {
    std::vector<std::string> arguments;
};

// Every output that cannot be written says why in one line, and the status is 2.
TEST_F(ThreeFiles, OutputThatCannotBeWrittenIsSaidInOneLine) {
    settings_.out_file = "/dev/full";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"a.u"}, {"-q", "a.u", "b.u"}}) {
        const testing::ProgramRun run = run_corvane_scan(arguments, settings_);
        EXPECT_EQ(run.exit_status, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.err, "corvane-scan: cannot write the output: No space left on device\n")
            << ::testing::PrintToString(arguments);
    }
    // A verdict of about 4 KiB, the output's buffer, so that the write of the summary is the one
    // that fails and the last flush has nothing left to write: the error is still the write's.
    for (const char* format : {"--format=text", "--format=json"}) {
        for (std::size_t length = 3800; length < 4100; length += 25) {
            const std::string missing = "no-such-" + std::string(length, 'x');
            const testing::ProgramRun run = run_corvane_scan({format, missing}, settings_);
            EXPECT_EQ(run.exit_status, 2) << format << " " << length;
            EXPECT_EQ(run.err, "corvane-scan: cannot write the output: No space left on device\n") << format << " " << length;
        }
    }
}

// A line's findings are written directly, not as values of the JSON library: each must read as
// the library writes it, whatever its strings hold.
TEST(JsonLines, FindingsAreWrittenAsTheJsonLibraryWritesThem) {
    using Json = nlohmann::ordered_json;
    static const std::string awkward[] = {
        "ObjectName", "", "a\"quote", "a\\backslash", "tab\there", std::string("nul\0byte", 8), "del\x7f",
        "\x1f unit", "caf\xc3\xa9", "\xe2\x80\xae bidi", "\xf0\x9f\x98\x80 emoji", "cut \xc3", "bad \xff\xfe bytes", "/slash/",
    };
    for (const std::string& field : awkward) {
        FileResult result;
        result.path = "p.u";
        result.size = 100;
        deep::DeepReport report;
        deep::Finding named{};
        named.kind = deep::Kind::name_index;
        named.cause = deep::Cause::name_index_outside;
        named.table = deep::Table::exports;
        named.index = 7;
        named.field = field;
        named.offset = 0x1234;
        named.value = -5;
        named.bound = 20;
        deep::Finding whole = named;
        whole.index.reset();
        whole.bound.reset();
        whole.value = INT64_MIN;
        whole.offset = UINT64_MAX;
        report.findings = {named, whole};
        report.finding_count = 5;
        result.deep = report;

        Json expected;
        expected["path"] = "p.u";
        expected["size"] = 100;
        expected["version"] = nullptr;
        expected["licensee"] = nullptr;
        expected["verdict"] = "ok";
        Json findings = Json::array();
        for (const deep::Finding& f : report.findings) {
            Json out;
            out["kind"] = deep::kind_name(f.kind);
            out["table"] = deep::table_name(f.table);
            out["index"] = f.index ? Json(*f.index) : Json(nullptr);
            out["field"] = f.field.empty() ? Json(nullptr) : Json(f.field);
            out["offset"] = f.offset;
            out["value"] = f.value;
            out["bound"] = f.bound ? Json(*f.bound) : Json(nullptr);
            out["message"] = deep::finding_message(f);
            findings.push_back(out);
        }
        expected["findings"] = findings;
        expected["more"] = 3;
        EXPECT_EQ(json_line(result, true),
                  expected.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n")
            << field;
    }
}

}  // namespace
}  // namespace corvane::scan
