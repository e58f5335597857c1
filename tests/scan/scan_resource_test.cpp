// What a scan of a few thousand files costs and leaves behind: no open file descriptors, memory
// that does not grow with the number of files, and files exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures/package_builder.h"
#include "scan/scan.h"
#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

namespace fs = std::filesystem;
using fixtures::compact_index;
using fixtures::PackageBuilder;

constexpr int files_per_directory = 100;

// Directories of packages of every outcome, so that the paths that end a check early (a problem,
// an I/O failure) are taken as often as the one that passes.
void write_packages(const fs::path& root, int directories) {
    for (int d = 0; d < directories; ++d) {
        const fs::path directory = root / ("group" + std::to_string(d)) / "maps";
        fs::create_directories(directory);
        for (int f = 0; f < files_per_directory; ++f) {
            PackageBuilder package = PackageBuilder().generation_entries(2).name("Core").name("Engine").exports(3).imports(2);
            switch (f % 4) {
            case 1: package.name_with_length(compact_index(-3), {}); break;
            case 2: package.truncate_to(90); break;
            case 3: package.signature(0); break;
            }
            fixtures::write_file((directory / ("map" + std::to_string(f) + ".unr")).string(), package.build());
        }
    }
}

class ManyFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        small_ = new corvane::testing::TempDir();
        large_ = new corvane::testing::TempDir();
        write_packages(small_->path(), 3);
        write_packages(large_->path(), 30);
    }
    static void TearDownTestSuite() {
        delete small_;
        delete large_;
    }

    static corvane::testing::TempDir* small_;
    static corvane::testing::TempDir* large_;
};

corvane::testing::TempDir* ManyFiles::small_ = nullptr;
corvane::testing::TempDir* ManyFiles::large_ = nullptr;

std::set<std::string> open_descriptors() {
    std::set<std::string> descriptors;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
        descriptors.insert(entry.path().filename().string() + " -> " + fs::read_symlink(entry.path()).string());
    return descriptors;
}

// The scan runs in this process, so that what it leaves open is seen here.
TEST_F(ManyFiles, NoFileDescriptorIsLeftOpen) {
    for (const char* jobs : {"1", "8"}) {
        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        const std::set<std::string> before = open_descriptors();
        const int status = run_scan({"--console", "-j", jobs, large_->path().string(), "no-such-file.u"}, out, stderr);
        const std::set<std::string> after = open_descriptors();
        std::fclose(out);
        const std::string output(text, length);
        std::free(text);

        EXPECT_EQ(status, 2);
        EXPECT_TRUE(output.ends_with("3001 files checked, 750 passed, 2250 with problems, 1 unreadable\n"))
            << output.substr(output.size() > 200 ? output.size() - 200 : 0);
        EXPECT_EQ(after, before) << "-j " << jobs;
    }
}

// Ten times the files may not take much more memory: the files are found one directory at a
// time and only a window of them is in flight.
TEST_F(ManyFiles, PeakMemoryDoesNotGrowWithTheNumberOfFiles) {
    // In a sanitizer build, freed memory waits in AddressSanitizer's quarantine (each check's
    // stream buffer among it), so the peak would follow what was freed, not what is held.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer_options != nullptr ? sanitizer_options : "";
    std::string options = saved;
    if (!options.empty()) options += ':';
    options += "quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    for (const char* jobs : {"1", "8"}) {
        const testing::ProgramRun small = testing::run_corvane_scan({"-q", "-j", jobs, small_->path().string()});
        const testing::ProgramRun large = testing::run_corvane_scan({"-q", "-j", jobs, large_->path().string()});
        ASSERT_EQ(small.exit_status, 1);
        ASSERT_EQ(large.exit_status, 1);
        ASSERT_TRUE(large.out.ends_with("3000 files checked, 750 passed, 2250 with problems, 0 unreadable\n"));
        EXPECT_LT(static_cast<double>(large.peak_memory_kib), 1.5 * static_cast<double>(small.peak_memory_kib))
            << "-j " << jobs << ": " << small.peak_memory_kib << " KiB for 300 files, " << large.peak_memory_kib
            << " KiB for 3000";
    }
    if (sanitizer_options != nullptr) {
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

// Near the limit of open files, every sound file still passes and no directory drops out: the
// scan raises its soft limit, keeps within what is left, and waits rather than fail.
TEST(DescriptorLimit, EverySoundFilePassesWhateverTheLimit) {
    corvane::testing::TempDir dir;
    for (int d = 0; d < 30; ++d) {
        const fs::path directory = dir.path() / std::to_string(100 + d) / "inner";
        fs::create_directories(directory);
        for (int f = 0; f < 10; ++f)
            fixtures::write_file((directory / std::to_string(f)).string() + ".u",
                                 PackageBuilder().generation_entries(5000).name("Core").exports(1).imports(1).build());
    }
    testing::RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun unlimited = testing::run_corvane_scan({"-j", "1", "."}, settings);
    ASSERT_TRUE(unlimited.out.ends_with("300 files checked, 300 passed, 0 with problems, 0 unreadable\n"));

    const struct {
        unsigned long soft, hard;
        const char* jobs;
    } cases[] = {{16, 16, "13"}, {16, 16, "64"},
#ifndef CORVANE_SANITIZED
                 // A sanitized build's type checks test whether memory can be read through a pipe
                 // of their own, in any thread; with a descriptor that the test runner left open,
                 // 9 leave them none, and they report a false type error.
                 {9, 9, "8"},
#endif
                 {16, 4096, "64"}, {64, 64, "1024"}};
    for (const auto& test : cases) {
        settings.open_files_soft_limit = test.soft;
        settings.open_files_hard_limit = test.hard;
        const testing::ProgramRun run = testing::run_corvane_scan({"-j", test.jobs, "."}, settings);
        EXPECT_EQ(run.out, unlimited.out) << test.soft << "/" << test.hard << " -j " << test.jobs << "\n"
                                          << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
        EXPECT_EQ(run.exit_status, 0);
    }
}

// A thread that cannot be created (a process limit, an address-space limit) leaves the scan to
// the threads that could be, or to the main thread alone; it says so once and checks everything.
TEST(ThreadLimit, TheScanGoesOnWithTheThreadsThatCouldBeStarted) {
    corvane::testing::TempDir dir;
    fs::create_directory(dir.path() / "maps");
    for (int f = 0; f < 40; ++f)
        fixtures::write_file(dir.file("maps/" + std::to_string(100 + f) + ".u"),
                             PackageBuilder().name("Core").exports(1).imports(1).build());
    for (const fs::path& directory : {dir.path(), dir.path() / "maps"})
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    testing::RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun unlimited = testing::run_corvane_scan({"-j", "1", "maps"}, settings);
    ASSERT_TRUE(unlimited.out.ends_with("40 files checked, 40 passed, 0 with problems, 0 unreadable\n")) << unlimited.out;

#ifndef CORVANE_SANITIZED  // the sanitizers' shadow memory does not fit in a small address space
    {
        // 1,024 thread stacks do not fit in 2 GB of address space; some do.
        testing::RunSettings limited = settings;
        limited.address_space_limit = 2'000'000'000;
        const testing::ProgramRun run = testing::run_corvane_scan({"-j", "1024", "maps"}, limited);
        EXPECT_EQ(run.out, unlimited.out);
        EXPECT_TRUE(run.err.starts_with("corvane-scan: could start only ") &&
                    run.err.ends_with(" of 1024 threads; checking with those\n"))
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.exit_status, 0);
    }
#endif
    {
        // Under a process limit of one, not one thread more can be made. The limit does not bind
        // root, so a test run as root runs the program as "nobody".
        testing::RunSettings limited = settings;
        limited.without_root = true;
        limited.program = testing::copy_program_into(dir.path().string());
        limited.process_limit = 1;
        // LeakSanitizer needs a thread of its own at the end.
        limited.environment = {"ASAN_OPTIONS=detect_leaks=0"};
        const testing::ProgramRun run = testing::run_corvane_scan({"-j", "8", "maps"}, limited);
        if (run.exit_status == 126 || run.exit_status == 127) GTEST_SKIP() << "nobody cannot run the program here";
        EXPECT_EQ(run.out, unlimited.out);
        EXPECT_EQ(run.err, "corvane-scan: could not start any thread of the 8 asked for; checking in the main thread\n");
        EXPECT_EQ(run.exit_status, 0);
    }
}

struct FileState {
    std::uintmax_t size;
    std::string bytes;
    struct timespec modified;
    struct timespec changed;
};

FileState state_of(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(stat(file.c_str(), &status), 0);
    std::ifstream in(file, std::ios::binary);
    return {static_cast<std::uintmax_t>(status.st_size), std::string(std::istreambuf_iterator<char>(in), {}),
            status.st_mtim, status.st_ctim};
}

bool same_time(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

TEST_F(ManyFiles, CheckedFilesAreUnchanged) {
    std::vector<std::pair<fs::path, FileState>> before;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(large_->path()))
        if (entry.is_regular_file()) before.emplace_back(entry.path(), state_of(entry.path()));
    ASSERT_EQ(before.size(), 3000u);

    const testing::ProgramRun run = testing::run_corvane_scan({"--console", large_->path().string()});
    ASSERT_EQ(run.exit_status, 1);

    for (const auto& [file, was] : before) {
        const FileState now = state_of(file);
        EXPECT_EQ(now.size, was.size) << file;
        EXPECT_EQ(now.bytes, was.bytes) << file;
        EXPECT_TRUE(same_time(now.modified, was.modified)) << file;
        EXPECT_TRUE(same_time(now.changed, was.changed)) << file;
    }
}

}  // namespace
}  // namespace corvane::scan
