// Writes the seeds of the third generation's fuzz target: sound packages of several versions,
// plain, in zlib and LZO chunks and compressed whole, and a few with a fault each.
//
//   make_third_seeds DIRECTORY
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "fixtures/package_builder_third.h"

using namespace corvane::fixtures;

// Returns 2 when the argument count is wrong and 1 when a std::exception stops the work; seeds
// written before that stay in the directory.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_third_seeds DIRECTORY\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path directory = argv[1];
        std::filesystem::create_directories(directory);
        int n = 0;
        // The shared counter numbers the files in writing order, so a seed added in the middle
        // shifts the names of those after it.
        const auto write = [&](const Bytes& bytes) {
            write_file((directory / ("third-" + std::to_string(n++))).string(), bytes);
        };
        for (const int number : {178, 249, 343, 512, 584, 684, 845, 867, 868}) {
            const auto version = static_cast<std::uint16_t>(number);
            ThirdPackageBuilder builder = sound_third_package(version);
            builder.export_object({.class_ref = -2, .object_name = 5, .serial_size = 300, .net_object_counts = {1}});
            write(builder.build());
            // Versions 178 and 249 stop at the plain seed; the other seven give five files each,
            // so the loop writes third-0 to third-36.
            if (version < 334) continue;
            for (const ThirdCompression method : {ThirdCompression::zlib, ThirdCompression::lzo}) {
                // Each variant starts from its own copy, so nothing a compress call sets reaches
                // the next one.
                ThirdPackageBuilder chunked = builder;
                write(chunked.compress(method, 64).build());
                ThirdPackageBuilder whole = builder;
                write(whole.compress_whole(method).build());
            }
        }
        write(sound_third_package(868).set("TotalHeaderSize", 100).build());
        write(sound_third_package(868).export_object({.class_ref = 2, .outer = 4, .object_name = 5}).build());
        write(sound_third_package(684, 194).build());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_third_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
