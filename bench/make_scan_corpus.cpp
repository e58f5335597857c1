// Writes the packages the corvane-scan benchmark reads, in the shape of the core benchmark's
// table-heavy package (every CompactIndex length, some values negative, fixed seed). Every
// package passes the check.
//
//   make_scan_corpus big FILE          20 million names, exports and imports (about 1 GiB)
//   make_scan_corpus tree DIR COUNT    COUNT packages of 20,000 of each (about 1 MiB), in
//                                      directories nested two deep
//   make_scan_corpus install DIR       800 packages shaped like a game install (about 740 MiB);
//                                      prints "FILES BYTES TABLE_BYTES", the last the bytes of
//                                      their headers and tables
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/install_collection.h"
#include "bench/table_heavy_package.h"

namespace {

namespace fs = std::filesystem;

void write_package(const fs::path& path, const corvane::bench::TableHeavyShape& shape) {
    corvane::bench::make_table_heavy_package(path.string(), shape);
    // The size note it leaves beside the package would be scanned as one more file.
    fs::remove(path.string() + ".size");
}

void write_tree(const fs::path& root, int count) {
    const corvane::bench::TableHeavyShape shape{20'000, 20'000, 20'000};
    for (int i = 0; i < count; ++i) {
        const fs::path directory =
            root / ("region" + std::to_string(i / 200)) / ("maps" + std::to_string(i / 20 % 10));
        write_package(directory / ("map" + std::to_string(i % 20) + ".unr"), shape);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "big" && argc == 3) {
            write_package(argv[2], {});
            return 0;
        }
        if (mode == "install" && argc == 3) {
            const corvane::bench::CollectionFigures figures = corvane::bench::make_install_collection(argv[2]);
            std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(figures.files),
                        static_cast<unsigned long long>(figures.bytes),
                        static_cast<unsigned long long>(figures.table_bytes));
            return 0;
        }
        if (mode == "tree" && argc == 4) {
            write_tree(argv[2], std::atoi(argv[3]));
            return 0;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_scan_corpus: %s\n", failure.what());
        return 1;
    }
    std::fputs("usage: make_scan_corpus big FILE | make_scan_corpus tree DIR COUNT | make_scan_corpus install DIR\n",
               stderr);
    return 2;
}
