// Lists of paths (--files-from) as they come: lines that cannot be paths, lines without end, a
// list that is still being written or has no writer yet, and SIGINT and SIGTERM in each state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"
#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using fixtures::PackageBuilder;
using testing::file_content;
using testing::run_corvane_scan;
using testing::RunSettings;
using testing::wait_until;

// Long enough for any hang to be one, not a slow machine.
constexpr int seconds_before_kill = 60;

std::string text_of(const fixtures::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string sound = text_of(PackageBuilder().version(68).name("Core").exports(1).imports(1).build());

std::string summary(int files, bool interrupted) {
    return std::to_string(files) + (files == 1 ? " file" : " files") + " checked, " + std::to_string(files) +
           " passed, 0 with problems, 0 unreadable" + (interrupted ? "; interrupted" : "") + "\n";
}

class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.u", "b.u"}) fixtures::write_file(dir_.file(name), fixtures::Bytes(sound.begin(), sound.end()));
        settings_.working_directory = dir_.path().string();
        settings_.out_file = dir_.file("out.txt");
        settings_.seconds_before_kill = seconds_before_kill;
    }

    std::string out() const { return file_content(settings_.out_file); }

    // A FIFO in the directory, list.fifo.
    std::string make_fifo() {
        const std::string path = dir_.file("list.fifo");
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    corvane::testing::TempDir dir_;
    RunSettings settings_;
};

struct RefusalCase {
    std::vector<std::string> arguments;
    std::string list;  // on standard input for --files-from=-, else in list.txt
    std::string in;    // standard input when the list is in list.txt
    std::string out;
    std::string err;
    int status;
};

// A line that cannot be a path is said on standard error, with the list and the line, and the
// run ends with status 2; the other lines are checked.
TEST_F(Lists, LinesThatCannotBePathsAreRefusedAndTheOthersGoOn) {
    const std::string too_long(4096, 'x');
    std::string longest;  // 4095 bytes, as long as a path may be here
    while (longest.size() + 3 <= 4095) longest += "dd/";
    longest += std::string(4095 - longest.size(), 'd');
    const std::string two_checked = "a.u: OK\nb.u: OK\n" + summary(2, false);
    const RefusalCase cases[] = {
        // The paths of find -print0 without -0.
        {{"--files-from=-"}, "a.u\0b.u\0\nb.u\n"s, "", "b.u: OK\n" + summary(1, false),
         "corvane-scan: the list '-', line 1 holds a NUL byte (paths ended by NUL bytes, as find -print0 writes "
         "them, are read with -0)\n",
         2},
        // Empty lines count.
        {{"--files-from=list.txt"}, "a.u\n\r\n\nb.u\0x\nb.u"s, "", two_checked,
         "corvane-scan: the list 'list.txt', line 4 holds a NUL byte (paths ended by NUL bytes, as find -print0 "
         "writes them, are read with -0)\n",
         2},
        {{"--files-from=list.txt"}, "a.u\n" + too_long + "\r\nb.u\n", "", two_checked,
         "corvane-scan: the list 'list.txt', line 2: the path is longer than the system allows (more than 4095 "
         "bytes)\n",
         2},
        {{"-0", "--files-from=-"}, "a.u\0"s + too_long + "\0b.u"s, "", two_checked,
         "corvane-scan: the list '-', entry 2: the path is longer than the system allows (more than 4095 bytes)\n", 2},
        // As long as a path may be, with the "\r" of a line written on Windows.
        {{"--files-from=-"}, longest + "\r\n", "",
         longest + ": I/O Error: No such file or directory\n1 file checked, 0 passed, 0 with problems, 1 unreadable\n",
         "", 2},
        // '-' would read the rest of the list as a package.
        {{"--files-from=-"}, "a.u\n-\nb.u\n", "", two_checked,
         "corvane-scan: the list '-', line 2: '-' cannot name standard input, which holds the list\n", 2},
        {{"--files-from=list.txt"}, "a.u\n-\n", sound, "a.u: OK\n-: OK\n" + summary(2, false), "", 0},
    };
    for (const RefusalCase& test : cases) {
        const bool list_on_standard_input = test.arguments.back() == "--files-from=-";
        fixtures::write_file(dir_.file("list.txt"), fixtures::Bytes(test.list.begin(), test.list.end()));
        for (const char* jobs : {"-j1", "-j3"}) {
            std::vector<std::string> arguments = {jobs};
            arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
            RunSettings settings = settings_;
            settings.in = list_on_standard_input ? test.list : test.in;
            const testing::ProgramRun run = run_corvane_scan(arguments, settings);
            const std::string shown = ::testing::PrintToString(arguments) + " " + test.err;
            EXPECT_EQ(run.exit_status, test.status) << shown;
            EXPECT_EQ(out(), test.out) << shown;
            EXPECT_EQ(run.err, test.err) << shown;
        }
    }
}

// A line of 64 MiB is read past, not kept.
TEST_F(Lists, ALongLineCostsNoMemory) {
    fixtures::write_file(dir_.file("short.txt"), fixtures::Bytes{'a', '.', 'u', '\n'});
    const testing::ProgramRun short_list = run_corvane_scan({"--files-from=short.txt"}, settings_);
    {
        std::FILE* list = std::fopen(dir_.file("long.txt").c_str(), "wb");
        ASSERT_NE(list, nullptr);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) std::fwrite(block.data(), 1, block.size(), list);
        std::fclose(list);
    }
    const testing::ProgramRun long_list = run_corvane_scan({"--files-from=long.txt", "a.u"}, settings_);
    EXPECT_EQ(long_list.exit_status, 2);
    EXPECT_EQ(out(), "a.u: OK\n" + summary(1, false));
    EXPECT_EQ(long_list.err, "corvane-scan: the list 'long.txt', line 1: the path is longer than the system allows "
                             "(more than 4095 bytes)\n");
    EXPECT_LT(long_list.peak_memory_kib, short_list.peak_memory_kib + 16 * 1024);
}

// How much the program has read, from /proc.
std::uint64_t bytes_read_by(pid_t child) {
    const std::string io = file_content("/proc/" + std::to_string(child) + "/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// Whether the program holds the file open.
bool holds_open(pid_t child, const std::string& path) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == path) return true;
    return false;
}

void send(pid_t child, const std::vector<int>& signals) {
    for (const int signal : signals) kill(child, signal);
}

const std::vector<std::vector<int>> signal_series = {{SIGINT}, {SIGTERM}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}};

// The status of one of the signals: two sent at once may be handled at once, in two threads.
bool status_of_one_of(int status, const std::vector<int>& signals) {
    return std::find(signals.begin(), signals.end(), status - 128) != signals.end();
}

std::string shown(const char* jobs, const std::vector<int>& signals) {
    return std::string(jobs) + " signals " + ::testing::PrintToString(signals);
}

// A list whose writer is still there, on a FIFO or on standard input, is waited for; a signal
// ends the wait, with the verdicts known printed, the summary and the signal's status, and a
// second signal loses nothing.
TEST_F(Lists, ASignalEndsTheWaitForAListStillBeingWritten) {
    const std::string fifo = make_fifo();
    for (const bool on_standard_input : {false, true}) {
        for (const char* jobs : {"-j1", "-j2", "-j4"}) {
            for (const std::vector<int>& signals : signal_series) {
                int writer = -1;
                RunSettings settings = settings_;
                int ends[2] = {-1, -1};
                if (on_standard_input) {
                    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
                    writer = ends[1];
                    settings.in_descriptor = ends[0];
                } else {
                    writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
                }
                ASSERT_GE(writer, 0);
                ASSERT_EQ(write(writer, "a.u\n", 4), 4);
                bool verdict_printed = false;
                settings.while_running = [&](pid_t child) {
                    verdict_printed = wait_until([&] { return out() == "a.u: OK\n"; });
                    send(child, signals);
                };
                const testing::ProgramRun run =
                    run_corvane_scan({jobs, on_standard_input ? "--files-from=-" : "--files-from=list.fifo"}, settings);
                close(writer);
                if (ends[0] >= 0) close(ends[0]);
                const std::string what = (on_standard_input ? "standard input " : "FIFO ") + shown(jobs, signals);
                EXPECT_TRUE(verdict_printed) << what;
                EXPECT_EQ(run.killed_by, 0) << what;
                EXPECT_PRED2(status_of_one_of, run.exit_status, signals) << what;
                EXPECT_EQ(out(), "a.u: OK\n" + summary(1, true)) << what;
                EXPECT_EQ(run.err, "") << what;
            }
        }
    }
}

// A FIFO without a writer is opened at once, and the wait for its writer ends on a signal.
TEST_F(Lists, ASignalEndsTheWaitForTheWriterOfAFifo) {
    const std::string fifo = make_fifo();
    for (const char* jobs : {"-j1", "-j3"}) {
        for (const std::vector<int>& signals : signal_series) {
            RunSettings settings = settings_;
            settings.while_running = [&](pid_t child) {
                wait_until([&] { return holds_open(child, fifo) && out() == "a.u: OK\n"; });
                send(child, signals);
            };
            const testing::ProgramRun run = run_corvane_scan({jobs, "a.u", "--files-from=list.fifo"}, settings);
            EXPECT_EQ(run.killed_by, 0) << shown(jobs, signals);
            EXPECT_PRED2(status_of_one_of, run.exit_status, signals) << shown(jobs, signals);
            EXPECT_EQ(out(), "a.u: OK\n" + summary(1, true)) << shown(jobs, signals);
        }
    }
}

// A list without end (/dev/zero is one line of NUL bytes without -0, and endless empty lines
// with it) is read in bounded memory until a signal ends it; a line cut by the signal is no line.
TEST_F(Lists, AnEndlessListIsReadInBoundedMemoryUntilASignal) {
    fixtures::write_file(dir_.file("short.txt"), fixtures::Bytes{'a', '.', 'u', '\n'});
    for (const bool null_separated : {false, true}) {
        for (const char* jobs : {"-j1", "-j3"}) {
            const testing::ProgramRun short_list = run_corvane_scan({jobs, "--files-from=short.txt"}, settings_);
            RunSettings settings = settings_;
            settings.seconds_before_kill = 20;  // memory grows all the while when it is not bounded
            // Far more than the bound of memory below; empty entries, each passed over, take longer.
            const std::uint64_t enough = null_separated ? 4u << 20 : 64u << 20;
            bool read_enough = false;
            settings.while_running = [&](pid_t child) {
                read_enough = wait_until([&] { return bytes_read_by(child) > enough && out() == "a.u: OK\n"; });
                kill(child, SIGTERM);
            };
            std::vector<std::string> arguments = {jobs, "a.u", "--files-from=/dev/zero"};
            if (null_separated) arguments.push_back("-0");
            const testing::ProgramRun run = run_corvane_scan(arguments, settings);
            const std::string what = ::testing::PrintToString(arguments);
            EXPECT_TRUE(read_enough) << what;
            EXPECT_EQ(run.exit_status, 143) << what;
            EXPECT_EQ(out(), "a.u: OK\n" + summary(1, true)) << what;
            EXPECT_EQ(run.err, "") << what;
            EXPECT_LT(run.peak_memory_kib, short_list.peak_memory_kib + 16 * 1024) << what;
        }
    }
}

// Each verdict comes as soon as it and those before it are known, at every -j, while the list
// is still being written.
TEST_F(Lists, EachVerdictComesAsSoonAsItIsKnown) {
    const std::string fifo = make_fifo();
    for (const char* jobs : {"-j1", "-j2", "-j15"}) {
        const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::vector<bool> came;
        RunSettings settings = settings_;
        settings.while_running = [&](pid_t) {
            std::string expected;
            for (const char* path : {"a.u", "b.u", "missing.u"}) {
                const std::string line = std::string(path) + "\n";
                EXPECT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                expected += std::string(path) +
                            (path == std::string("missing.u") ? ": I/O Error: No such file or directory\n" : ": OK\n");
                came.push_back(wait_until([&] { return out() == expected; }));
            }
            close(writer);
        };
        const testing::ProgramRun run = run_corvane_scan({jobs, "--files-from=list.fifo"}, settings);
        EXPECT_EQ(came, std::vector<bool>(3, true)) << jobs;
        EXPECT_EQ(run.exit_status, 2) << jobs;
        EXPECT_EQ(out(), "a.u: OK\nb.u: OK\nmissing.u: I/O Error: No such file or directory\n"
                         "3 files checked, 2 passed, 0 with problems, 1 unreadable\n")
            << jobs;
    }
}

// A worker held up reading a package from standard input whose writer has gone quiet does not
// hold up the end: on a signal the verdicts already known are printed in order (here those
// after the one held up), then the summary.
TEST_F(Lists, OnASignalEveryVerdictAlreadyKnownIsPrinted) {
    for (const std::vector<int>& signals : signal_series) {
        int ends[2] = {-1, -1};
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const auto half = static_cast<ssize_t>(sound.size() / 2);
        ASSERT_EQ(write(ends[1], sound.data(), static_cast<std::size_t>(half)), half);  // and no more for now
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir_.file("b.u").c_str(), IN_OPEN), 0);
        RunSettings settings = settings_;
        settings.in_descriptor = ends[0];
        bool opened = false;
        settings.while_running = [&](pid_t child) {
            // The worker that checked a.u has gone on to b.u: a.u's verdict is known.
            struct pollfd wait = {watch, POLLIN, 0};
            char event[sizeof(inotify_event) + 256];
            opened = poll(&wait, 1, 10000) == 1 && read(watch, event, sizeof event) > 0;
            send(child, signals);
        };
        const testing::ProgramRun run = run_corvane_scan({"-j2", "-", "a.u", "b.u"}, settings);
        close(watch);
        close(ends[0]);
        close(ends[1]);
        const std::string what = shown("-j2", signals);
        EXPECT_TRUE(opened) << what;
        EXPECT_EQ(run.killed_by, 0) << what;
        EXPECT_PRED2(status_of_one_of, run.exit_status, signals) << what;
        const std::string printed = out();
        EXPECT_TRUE(printed == "a.u: OK\n" + summary(1, true) || printed == "a.u: OK\nb.u: OK\n" + summary(2, true))
            << what << ": " << printed;
    }
}

}  // namespace
}  // namespace corvane::scan
