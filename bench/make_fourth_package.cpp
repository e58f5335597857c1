// Writes the fourth generation's benchmark packages: a table-heavy cooked 4.27 package split from
// its .uexp, as the engine writes it, and the same package unversioned.
// Usage: make_fourth_package DIRECTORY NAMES IMPORTS EXPORTS
// Writes DIRECTORY/versioned.uasset, versioned.uexp, unversioned.uasset and unversioned.uexp.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fixtures/package_builder_fourth.h"

namespace {

void write_pair(const std::string& stem, const corvane::fixtures::UassetFiles& files) {
    corvane::fixtures::write_file(stem + ".uasset", files.uasset);
    corvane::fixtures::write_file(stem + ".uexp", *files.uexp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DIRECTORY NAMES IMPORTS EXPORTS\n", argv[0]);
        return 2;
    }
    try {
        const auto count = [&](int i) { return static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)); };
        corvane::fixtures::UassetBuilder builder;
        builder.legacy(-7).ue4(522).split().many_entries(count(2), count(3), count(4));
        const std::string directory = argv[1];
        write_pair(directory + "/versioned", builder.build());
        write_pair(directory + "/unversioned", builder.unversioned().build());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
