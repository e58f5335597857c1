// How the run opens a chosen file: at once whatever it has become since the dialog showed it,
// and only as a file that can be read as a package.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "run/platform.h"
#include "tests/temp_dir.h"

namespace corvane {
namespace {

TEST(ChosenFile, ARegularFileOpensForReading) {
    testing::TempDir dir;
    const std::string path = dir.write("alpha.u", {'C', 'o', 'r', 'e'});
    std::FILE* file = open_chosen_file(path.c_str());
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    char read[5] = {};
    EXPECT_EQ(std::fread(read, 1, 4, file), 4u);
    EXPECT_STREQ(read, "Core");
    std::fclose(file);
}

// A FIFO put where a chosen file was: refused as a file that cannot be positioned, with or
// without a writer (without one, opening it for reading alone would wait for good).
TEST(ChosenFile, AFifoIsRefusedAtOnce) {
    testing::TempDir dir;
    const std::string path = dir.file("alpha.u");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (const bool with_writer : {true, false}) {
        const int writer = with_writer ? open(path.c_str(), O_RDWR | O_NONBLOCK) : -1;
        errno = 0;
        std::FILE* file = open_chosen_file(path.c_str());
        EXPECT_EQ(file, nullptr) << with_writer;
        EXPECT_EQ(errno, ESPIPE) << with_writer;
        if (file != nullptr) std::fclose(file);
        if (writer >= 0) close(writer);
    }
}

TEST(ChosenFile, ADirectoryOrNothingIsRefused) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "maps.u");
    const struct {
        std::string path;
        int error_number;
    } cases[] = {{dir.file("maps.u"), EISDIR}, {dir.file("gone.u"), ENOENT}};
    for (const auto& test : cases) {
        errno = 0;
        std::FILE* file = open_chosen_file(test.path.c_str());
        EXPECT_EQ(file, nullptr) << test.path;
        EXPECT_EQ(errno, test.error_number) << test.path;
        if (file != nullptr) std::fclose(file);
    }
}

}  // namespace
}  // namespace corvane
