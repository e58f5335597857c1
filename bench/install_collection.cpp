/*
 * Builds each package in memory front to back and writes it to disk, adding up the figures on the
 * way. Header and generation block are reserved as zeros first. Names, filler, imports and exports
 * are then appended, and the header is patched last, once the offsets are known. One random
 * generator runs through the sizes and the contents, so adding, dropping or reordering a draw
 * changes everything generated after it. A note of the totals lets later calls return without
 * generating anything.
 */
#include "bench/install_collection.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "fixtures/package_builder.h"

namespace corvane::bench {

namespace {

using fixtures::Bytes;
namespace fs = std::filesystem;

constexpr int package_count = 800;
constexpr double smallest = 64.0 * 1024, largest = 4.0 * 1024 * 1024;

void put(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Lowest byte first, whatever the host's byte order: 0x00040000 goes out as 00 00 04 00.
void put_u32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes already in the buffer; at + 4 must not exceed its size, as nothing here
// checks it.
void put_u32_at(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An index into a table of this many entries, as packages refer to names and objects: mostly
// one or two bytes, imports as negative numbers.
Bytes reference(std::mt19937& random, std::uint32_t entries, bool negative) {
    // For imports the draw runs from 0 to entries and is negated: with 20 imports, 0 to -20, where
    // -1 is the first import, -20 the last and 0 no object.
    const auto value = static_cast<std::int32_t>(random() % (entries + 1));
    return fixtures::compact_index(negative ? -value : value);
}

struct Package {
    Bytes content;
    std::uint64_t table_bytes;
};

Package package_of_size(std::mt19937& random, std::size_t size) {
    static const char* const words[] = {"Engine", "Core", "Actor", "Texture", "Sound", "Mesh", "Botpack", "Light"};
    // The counts grow with the size: 64 KiB gives 24 names, 25 exports and 20 imports, 4 MiB gives
    // 1056, 1402 and 1052. All stay below 8192, so a reference takes at most two bytes.
    const auto names = static_cast<std::uint32_t>(size / 4000 + 8);
    const auto exports = static_cast<std::uint32_t>(size / 3000 + 4);
    const auto imports = static_cast<std::uint32_t>(size / 4000 + 4);

    Bytes out(36, 0);
    out.resize(36 + 20, 0);  // generation block: one generation
    // The count is the last field of the 20-byte block, at 36 + 16 = 52. The two values appended
    // next are that generation's single entry, exports before names.
    put_u32_at(out, 52, 1);
    put_u32(out, exports);
    put_u32(out, names);
    const auto name_offset = static_cast<std::uint32_t>(out.size());
    char name[32];
    for (std::uint32_t i = 0; i < names; ++i) {
        const int length = std::snprintf(name, sizeof name, "%s%u", words[random() % 8], i);
        // The stored length counts the terminating zero, which the next line copies too.
        put(out, fixtures::compact_index(length + 1));
        out.insert(out.end(), name, name + length + 1);
        put_u32(out, 0x0007'0010u);  // object flags
    }
    // An estimate of the bytes per entry, as compact indices vary in length; the finished file
    // comes close to the requested size, not exactly to it.
    const std::size_t tables_at_end = static_cast<std::size_t>(imports) * 12 + static_cast<std::size_t>(exports) * 20;
    const std::uint64_t head_bytes = out.size();
    // The objects' data, which the check never reads.
    while (out.size() + tables_at_end < size) out.push_back(static_cast<std::uint8_t>(random()));

    const auto import_offset = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < imports; ++i) {
        put(out, reference(random, names, false));  // class package
        put(out, reference(random, names, false));  // class name
        put_u32(out, 0);                            // package
        put(out, reference(random, names, false));  // object name
    }
    const auto export_offset = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = 0; i < exports; ++i) {
        put(out, reference(random, imports, true));  // class
        put(out, reference(random, imports, true));  // super
        put_u32(out, 0);                             // package
        put(out, reference(random, names, false));   // object name
        put_u32(out, 0x0004'0000u);                  // flags
        // A serial size of 0 would have no serial offset after it.
        put(out, fixtures::compact_index(static_cast<std::int32_t>(1 + random() % 59999)));  // serial size
        // The remainder keeps the offset below the import table.
        put(out, fixtures::compact_index(static_cast<std::int32_t>(random() % import_offset)));  // serial offset
    }
    const std::uint32_t header[] = {0x9E2A83C1u, 69u, 0u, names, name_offset, exports, export_offset, imports, import_offset};
    for (std::size_t i = 0; i < 9; ++i) put_u32_at(out, 4 * i, header[i]);
    // Taken before out is moved from, and without the filler: everything up to the last name, plus
    // everything from the import table on.
    const std::uint64_t table_bytes = head_bytes + (out.size() - import_offset);
    return {std::move(out), table_bytes};
}

}  // namespace

CollectionFigures make_install_collection(const std::string& directory) {
    // Kept outside the directory, where a walk over the collection would take it for a package.
    const std::string note = directory + ".figures";
    CollectionFigures figures;
    if (std::FILE* in = std::fopen(note.c_str(), "r")) {
        unsigned long long files = 0, bytes = 0, tables = 0;
        const bool read = std::fscanf(in, "%llu %llu %llu", &files, &bytes, &tables) == 3;
        std::fclose(in);
        // The note can outlive a deleted directory, so both must be there.
        if (read && fs::is_directory(directory)) return {files, bytes, tables};
    }
    fs::remove_all(directory);
    std::mt19937 random(20261222);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    for (int i = 0; i < package_count; ++i) {
        // Spread evenly on a log scale: a draw of 0.5 gives 64 KiB * 64^0.5 = 512 KiB, so about
        // half the packages are smaller than that.
        const auto size = static_cast<std::size_t>(smallest * std::pow(largest / smallest, spread(random)));
        const Package package = package_of_size(random, size);
        const fs::path path = fs::path(directory) / ("Maps" + std::to_string(i / 100)) / ("Map" + std::to_string(i) + ".unr");
        fs::create_directories(path.parent_path());
        fixtures::write_file(path.string(), package.content);
        ++figures.files;
        figures.bytes += package.content.size();
        figures.table_bytes += package.table_bytes;
    }
    // Written after the last package, so a first run cut short leaves no note and the next one
    // starts over. If the note cannot be opened, the figures are still returned and the next call
    // generates again.
    if (std::FILE* out = std::fopen(note.c_str(), "w")) {
        std::fprintf(out, "%llu %llu %llu\n", static_cast<unsigned long long>(figures.files),
                     static_cast<unsigned long long>(figures.bytes), static_cast<unsigned long long>(figures.table_bytes));
        std::fclose(out);
    }
    return figures;
}

}  // namespace corvane::bench
