// Writes the package files the terminal tests choose in the dialog, and what standard output
// must hold after each of their runs: the banner, then the console text of the check of each
// chosen file, in the order chosen.
//
//   corvane_tmux_fixtures DIRECTORY
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "checker/package_check.h"
#include "fixtures/package_builder.h"
#include "run/run_driver.h"

namespace {

using corvane::fixtures::Bytes;
using corvane::fixtures::PackageBuilder;
using corvane::fixtures::compact_index;

struct Package {
    std::string path;  // relative to the fixture directory's files/
    Bytes content;
};

const std::string odd_name = "caf\xE9.u";

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

Bytes without_signature(Bytes package) {
    package.at(0) = 0;
    return package;
}

std::vector<Package> packages() {
    return {
        {"alpha.u", PackageBuilder().version(68).generation_entries(1).name("Core").name("Engine").exports(2).imports(1).build()},
        // The second name's length says 4 bytes where 3 and a zero would be sound: problem 1,
        // after the header summary and an open "Name checking" line.
        {"beta.u", PackageBuilder().version(69).generation_entries(0).name("Core")
                       .name_with_length(compact_index(4), {'a', 'b', 0, 'c'}).exports(1).imports(1).build()},
        {"gamma.utx", PackageBuilder().version(61).heritage_entries(2).name("None").name("Texture").exports(1).imports(1).build()},
        // Cut inside its import table: an I/O failure on the open "Import checking" line.
        {"cut.u", PackageBuilder().version(68).generation_entries(1).name("Core").name("Engine").exports(2).imports(1).truncate_to(114).build()},
        // Cut inside its header: reading it is an I/O failure.
        {"short.u", PackageBuilder().version(68).name("Core").exports(1).imports(1).truncate_to(35).build()},
        {"readme.txt", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e', '\n'}},
        {"maps/deep.unr", PackageBuilder().version(68).generation_entries(3).name("Deep").exports(3).imports(2).build()},
        // Names that are hard to show: a byte that is not UTF-8 (Latin-1 e acute), and CJK
        // characters two columns wide.
        {"../names/" + odd_name, without_signature(PackageBuilder().version(68).generation_entries(1).name("Core").exports(1).imports(1).build())},
        {"../names/\xE5\x9C\xB0\xE5\x9B\xB3.u", PackageBuilder().version(68).generation_entries(1).name("Core").exports(1).imports(1).build()},
        // A C1 control that a terminal may take as CSI, and a right-to-left override that would
        // make the name read "...u.exe" backwards.
        {"../names/sgr\xC2\x9B" "31m.u", PackageBuilder().version(68).generation_entries(1).name("Core").exports(1).imports(1).build()},
        {"../names/rlo\xE2\x80\xAE" "lexe.u", PackageBuilder().version(68).generation_entries(1).name("Core").exports(1).imports(1).build()},
        // 120 columns of CJK characters in 62 code points: cut to the name column by columns.
        {"../names/" + repeated("\xE5\x9C\xB0\xE5\x9B\xB3", 30) + ".u",
         PackageBuilder().version(68).generation_entries(1).name("Core").exports(1).imports(1).build()},
    };
}

// The console text of checking this file, as the program writes it.
std::string check_text(const std::filesystem::path& directory, const std::string& name) {
    const std::string path = (directory / name).string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::string console;
    corvane::StringConsole sink(&console);
    {
        corvane::package::PackageStream stream(file);
        // An I/O failure leaves the console text up to it, the open line last.
        corvane::judge_package(stream, sink);
    }
    std::fclose(file);
    return console;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    corvane::fixtures::write_file(path.string(), Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: corvane_tmux_fixtures DIRECTORY\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path root = std::filesystem::absolute(argv[1]);
        const std::filesystem::path files = root / "files";
        std::filesystem::create_directories(files / "maps");
        std::filesystem::create_directories(root / "names");
        for (const Package& package : packages()) corvane::fixtures::write_file((files / package.path).string(), package.content);

        const std::string banner(corvane::banner);
        write_text(root / "expected-banner.txt", banner);
        write_text(root / "expected-alpha.txt", banner + check_text(files, "alpha.u"));
        write_text(root / "expected-beta.txt", banner + check_text(files, "beta.u"));
        write_text(root / "expected-alpha-beta.txt", banner + check_text(files, "alpha.u") + check_text(files, "beta.u"));
        write_text(root / "expected-alpha-cut.txt", banner + check_text(files, "alpha.u") + check_text(files, "cut.u"));
        write_text(root / "expected-odd.txt", banner + check_text(root / "names", odd_name));
        write_text(root / "expected-deep.txt", banner + check_text(files / "maps", "deep.unr"));
        write_text(root / "expected-gamma-alpha.txt", banner + check_text(files, "gamma.utx") + check_text(files, "alpha.u"));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "corvane_tmux_fixtures: %s\n", failure.what());
        return 1;
    }
    return 0;
}
