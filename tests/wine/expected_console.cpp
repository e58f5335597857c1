// Writes what corvane.exe should put on its standard output on Windows when the named files of a
// directory are chosen in its dialog: the banner, then each file's check in order up to the
// first I/O failure, with the C runtime's line ends (\r\n). Without names the dialog was
// cancelled and only the banner is written. Exits with the status the program should end with.
//
//   corvane_expected_console DIRECTORY [NAME...]
#include <cstdio>
#include <string>
#include <string_view>

#include "checker/package_check.h"
#include "package/package_stream.h"
#include "common/paths.h"
#include "run/run_driver.h"

namespace {

std::string windows_line_ends(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The console text of the checks of these names, and the status: 1 if one of them could not be
// opened or read to the end, else 0.
int check_all(const std::string& directory, char** names, int count, std::string& console) {
    console = std::string(corvane::banner);
    corvane::StringConsole sink(&console);
    int status = count > 0 ? 0 : 1;
    for (int i = 0; i < count && status == 0; ++i) {
        const std::string path = corvane::join_path(directory, names[i]);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            status = 1;
            break;
        }
        {
            corvane::package::PackageStream stream(file);
            if (corvane::judge_package(stream, sink).outcome == corvane::CheckVerdict::Outcome::io_failure) status = 1;
        }
        std::fclose(file);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: corvane_expected_console DIRECTORY [NAME...]\n", stderr);
        return 2;
    }
    std::string console;
    const int status = check_all(argv[1], argv + 2, argc - 2, console);
    const std::string text = windows_line_ends(console);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return status;
}
