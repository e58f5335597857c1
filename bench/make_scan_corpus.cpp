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
//   make_scan_corpus collection DIR COUNT
//                                      COUNT packages shaped like a game install and its
//                                      downloads: 20 KiB to 50 MiB, most of them small, their
//                                      tables 3 % of their bytes and the rest data that
//                                      compresses to about two thirds
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/install_collection.h"
#include "bench/table_heavy_package.h"
#include "fixtures/package_builder.h"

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

// A fixed-seed generator, fast enough to write gigabytes of data.
class XorShift {
public:
    explicit XorShift(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    double fraction() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

constexpr std::uint64_t kib = 1024, mib = 1024 * kib;

// Most packages are small, a few are large: three quarters from 20 KiB to 512 KiB, a fifth
// from 512 KiB to 8 MiB, the rest up to 50 MiB, each range spread evenly on a log scale.
std::uint64_t package_size(XorShift& random) {
    const double pick = random.fraction();
    const auto between = [&](double low, double high) {
        return static_cast<std::uint64_t>(low * std::pow(high / low, random.fraction()));
    };
    if (pick < 0.75) return between(20.0 * kib, 512.0 * kib);
    if (pick < 0.97) return between(512.0 * kib, 8.0 * mib);
    return between(8.0 * mib, 50.0 * mib);
}

// Data in 4 KiB blocks of three kinds, as textures, sounds and meshes mix them: bytes of six
// random bits (most), a repeated pattern with a little noise, and bytes that do not compress.
void append_data(corvane::fixtures::Bytes& out, std::size_t size, XorShift& random) {
    constexpr std::size_t block = 4096;
    out.reserve(out.size() + size);
    for (std::size_t start = 0; start < size; start += block) {
        const std::size_t length = size - start < block ? size - start : block;
        const std::uint64_t kind = random.next() % 4;
        for (std::size_t i = 0; i < length; i += 8) {
            const std::uint64_t word = random.next();
            for (std::size_t b = 0; b < 8 && i + b < length; ++b) {
                const auto byte = static_cast<std::uint8_t>(word >> (8 * b));
                switch (kind) {
                case 0:
                case 1: out.push_back(byte & 0x3F); break;
                case 2: out.push_back(static_cast<std::uint8_t>((i + b) % 64 == 0 ? byte : (i + b) % 64)); break;
                default: out.push_back(byte); break;
                }
            }
        }
    }
}

void write_collection(const fs::path& root, int count) {
    static constexpr const char* kinds[][2] = {
        {"Maps", ".unr"}, {"Textures", ".utx"}, {"Sounds", ".uax"}, {"System", ".u"}, {"Music", ".umx"}};
    XorShift random(20261222);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t size = package_size(random);
        // Tables of about 40 bytes per name, export and import together: 3 % of the package.
        const auto entries = static_cast<std::uint32_t>(size * 3 / 100 / 40);
        corvane::fixtures::PackageBuilder builder;
        builder.version(68).generation_entries(1);
        for (std::uint32_t n = 0; n < entries; ++n) builder.name("Name" + std::to_string(n));
        builder.exports(entries).imports(entries);
        corvane::fixtures::Bytes package = builder.build();
        if (package.size() < size) append_data(package, static_cast<std::size_t>(size - package.size()), random);
        const auto& kind = kinds[i % 5];
        // A game's own folders first, then downloads: a folder per mod, ten packages in each.
        const fs::path directory = i < count / 2 ? root / "Game" / kind[0]
                                                 : root / "Downloads" / ("mod" + std::to_string(i / 10)) / kind[0];
        fs::create_directories(directory);
        corvane::fixtures::write_file((directory / ("pkg" + std::to_string(i) + kind[1])).string(), package);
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
        if (mode == "collection" && argc == 4) {
            write_collection(argv[2], std::atoi(argv[3]));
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
    std::fputs("usage: make_scan_corpus big FILE | make_scan_corpus tree DIR COUNT | make_scan_corpus install DIR |"
               " make_scan_corpus collection DIR COUNT\n",
               stderr);
    return 2;
}
