// Writes the packages the corvane-scan benchmark reads: one large table-heavy package, or a
// tree of many packages of about 1 MiB. Every package passes the check. Fixed seeds, so the
// same command writes the same bytes.
//
//   make_scan_corpus big FILE          20 million names, exports and imports (about 1 GiB)
//   make_scan_corpus tree DIR COUNT    COUNT packages of 20,000 of each, in nested directories
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"

namespace {

using corvane::fixtures::Bytes;

// Encoded CompactIndex values of every length 1 to 5, a quarter of them negative, to draw from.
std::vector<Bytes> compact_index_pool(std::mt19937& random) {
    // Entry i bounds the magnitudes that need i + 1 bytes: the first byte holds 6 bits and later
    // ones add up to 7 each, so 63 takes one byte and 64 takes two. The last range stops at the
    // largest std::int32_t, which keeps the cast and the negation below in range.
    const std::uint32_t shortest[] = {0, 64, 8192, 1048576, 134217728};
    const std::uint32_t longest[] = {63, 8191, 1048575, 134217727, 2147483647};
    std::vector<Bytes> pool;
    // The count is one more than the mask in put_index, so every masked draw is a valid position
    // in the pool.
    for (int i = 0; i < 65536; ++i) {
        const int length = 1 + i % 5;
        std::uniform_int_distribution<std::uint32_t> magnitude(shortest[length - 1], longest[length - 1]);
        std::int32_t value = static_cast<std::int32_t>(magnitude(random));
        if (random() % 4 == 0) value = -value;
        pool.push_back(corvane::fixtures::compact_index(value, length));
    }
    return pool;
}

// Writes the low byte first, whatever the machine's own byte order.
void put_u32(std::FILE* file, std::uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, 4, file);
}

// Holds the pool by reference, so the pool must outlive the writer. The generator runs on from one
// write to the next: the bytes of a second package would depend on the first.
class PackageWriter {
public:
    PackageWriter(const std::vector<Bytes>& pool, std::uint32_t seed) : pool_(pool), random_(seed) {}

    bool write(const std::string& path, std::uint32_t names, std::uint32_t exports, std::uint32_t imports) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
        // The header is written again at the end, once the table offsets are known.
        const unsigned char room[36 + 20] = {};
        // Takes the header's place so that ftell gives the tables their final offsets, the names
        // starting at 56. Nine words later fill the first 36 bytes; the other 20 stay zero.
        std::fwrite(room, 1, sizeof room, file);

        const long name_offset = std::ftell(file);
        char name[32];
        for (std::uint32_t i = 0; i < names; ++i) {
            // The remainder keeps the number to seven digits, so length is 11 and the size byte
            // 12, with the terminator. From i = 10,000,000 the names repeat.
            const int length = std::snprintf(name, sizeof name, "Name%07u", i % 10000000u);
            std::fputc(length + 1, file);  // a one-byte CompactIndex
            std::fwrite(name, 1, static_cast<std::size_t>(length) + 1, file);
            put_u32(file, 0);
        }
        const long export_offset = std::ftell(file);
        // An export is five indexes and two zero words, so it takes 13 to 33 bytes depending on
        // the lengths drawn.
        for (std::uint32_t i = 0; i < exports; ++i) {
            put_index(file);
            put_index(file);
            put_u32(file, 0);
            put_index(file);
            put_u32(file, 0);
            put_index(file);
            put_index(file);
        }
        const long import_offset = std::ftell(file);
        for (std::uint32_t i = 0; i < imports; ++i) {
            put_index(file);
            put_index(file);
            put_u32(file, 0);
            put_index(file);
        }

        std::fseek(file, 0, SEEK_SET);
        for (const std::uint32_t word : {0x9E2A83C1u, 68u, 0u, names, static_cast<std::uint32_t>(name_offset), exports,
                                         static_cast<std::uint32_t>(export_offset), imports,
                                         static_cast<std::uint32_t>(import_offset)})
            put_u32(file, word);
        // The error flag stays set after an earlier failed write and must be read before the
        // stream is closed. fclose flushes what is still buffered, so its result counts as well.
        const bool written = !std::ferror(file);
        return std::fclose(file) == 0 && written;
    }

private:
    void put_index(std::FILE* file) {
        const Bytes& value = pool_[random_() & 0xFFFFu];
        std::fwrite(value.data(), 1, value.size(), file);
    }

    const std::vector<Bytes>& pool_;
    std::mt19937 random_;
};

int usage() {
    std::fputs("usage: make_scan_corpus big FILE | make_scan_corpus tree DIR COUNT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937 random(20240611);
    const std::vector<Bytes> pool = compact_index_pool(random);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "big" && argc == 3) {
        constexpr std::uint32_t count = 20'000'000;
        return PackageWriter(pool, 1).write(argv[2], count, count, count) ? 0 : 1;
    }
    if (mode == "tree" && argc == 4) {
        const int files = std::atoi(argv[3]);
        constexpr std::uint32_t count = 20'000;
        for (int i = 0; i < files; ++i) {
            // Twenty files go to a directory and ten directories to a region: i = 437 gives
            // region2/maps1/map17.unr.
            const std::filesystem::path directory = std::filesystem::path(argv[2]) / ("region" + std::to_string(i / 200)) /
                                                    ("maps" + std::to_string(i / 20 % 10));
            std::filesystem::create_directories(directory);
            const std::string path = (directory / ("map" + std::to_string(i % 20) + ".unr")).string();
            // Seeds start at 2, apart from the 1 of the big package, and differ from file to file.
            if (!PackageWriter(pool, static_cast<std::uint32_t>(i + 2)).write(path, count, count, count)) return 1;
        }
        return 0;
    }
    return usage();
}
