// Writes the fuzz seed corpus: one small package for each way a check can end, in both layouts
// and both name encodings, and some whose tables cross the end of the stream's buffer; and,
// apart, a few large ones that make the walks do the most work a 1 MiB file allows, for timing.
// Usage: corvane_make_seed_corpus SEED_DIRECTORY LARGE_SEED_DIRECTORY (both emptied first).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"
#include "fixtures/package_builder_fourth.h"

namespace {

using corvane::fixtures::Bytes;
using corvane::fixtures::bytes;
using corvane::fixtures::compact_index;
using corvane::fixtures::PackageBuilder;

struct Seed {
    std::string name;
    Bytes content;
};

constexpr std::uint32_t hostile_count = 0xFFFFFFFFu;
constexpr std::size_t one_mib = 1024 * 1024;
// What the large seeds fill, leaving room for their header and small tables within 1 MiB.
constexpr std::size_t large_room = one_mib - 256;

// A small sound package of this version with a little of everything.
PackageBuilder sound(std::uint32_t version) {
    PackageBuilder builder;
    builder.version(version).heritage_entries(2).name("Core").name("Engine.Actor").exports(2).imports(1);
    if (version > 67) builder.generation_entries(2);
    return builder;
}

Bytes text_bytes(std::size_t count, std::uint8_t fill) { return Bytes(count, fill); }

// A name of `length` bytes as the length says: length - 1 letters and the zero byte.
Bytes sound_name_bytes(std::size_t length) {
    Bytes name(length, 'n');
    if (length > 0) name.back() = 0;
    return name;
}

// A package whose name table comes last, so that the bytes after a name are exactly the bytes
// given here: a name may run into the end of the file.
Bytes with_names_last(std::uint32_t version, std::uint32_t name_count, const Bytes& names) {
    PackageBuilder builder = PackageBuilder().version(version).exports(1).imports(1);
    const auto names_at = static_cast<std::uint32_t>(builder.build().size());
    return builder.name_count(name_count).name_offset(names_at).trailing(names).build();
}

void add_passes(std::vector<Seed>& seeds) {
    for (const std::uint32_t version : {1u, 63u, 64u, 67u, 68u, 65597u, 0xFFFFFFFFu})
        seeds.push_back({"pass-v" + std::to_string(version), sound(version).build()});
    seeds.push_back({"pass-v63-no-heritage", PackageBuilder().version(63).name("A").exports(1).imports(1).build()});
    seeds.push_back({"pass-v68-no-generation", PackageBuilder().version(68).name("A").exports(1).imports(1).build()});
    for (const std::uint32_t version : {64u, 68u}) {
        const std::string v = "-v" + std::to_string(version);
        seeds.push_back({"pass-name-length-1" + v,
                         PackageBuilder().version(version).name("").exports(1).imports(1).build()});
        seeds.push_back({"pass-name-length-255" + v, PackageBuilder()
                                                          .version(version)
                                                          .name_with_length(compact_index(255), sound_name_bytes(255))
                                                          .exports(1)
                                                          .imports(1)
                                                          .build()});
        // Longer names are passed over unread, as long as the file holds that many bytes.
        seeds.push_back({"pass-name-length-256" + v, PackageBuilder()
                                                          .version(version)
                                                          .name_with_length(compact_index(256), text_bytes(256, 0))
                                                          .exports(1)
                                                          .imports(1)
                                                          .build()});
        seeds.push_back({"pass-long-compact-forms" + v,
                         PackageBuilder()
                             .version(version)
                             .name_with_length(compact_index(3, 5), bytes({'a', 'b', 0}))
                             .export_entry(bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF}), bytes({0x40, 0x80, 0x80, 0x80, 0x10}),
                                           bytes({0x80}), bytes({0xC0, 0x80, 0x80, 0x80, 0x10}), compact_index(-1, 5))
                             .import_entry(bytes({0x40, 0x80, 0x80, 0x80, 0x80}), bytes({0x40, 0x00}), bytes({0x85}))
                             .build()});
    }
    // Exports without data have no SerialOffset: an export table that ends the file with such
    // exports (as texture packages do), after one with a negative size and its offset.
    {
        PackageBuilder builder = PackageBuilder().version(127 | 29u << 16).name("None").exports(1).imports(1);
        const auto exports_at = static_cast<std::uint32_t>(builder.build().size());
        Bytes table;
        for (const Bytes& part : {compact_index(1), compact_index(0), Bytes(4, 0), compact_index(0), Bytes(4, 0),
                                  compact_index(-3), compact_index(9000), compact_index(-1), compact_index(0), Bytes(4, 0),
                                  compact_index(0), Bytes(4, 0), compact_index(0)})
            table.insert(table.end(), part.begin(), part.end());
        seeds.push_back({"pass-exports-without-data-last", builder.export_count(2).export_offset(exports_at).trailing(table).build()});
    }
    // Heritage entries are never read, so a table that runs past the end does no harm.
    seeds.push_back({"pass-heritage-beyond-end", sound(64).heritage_count(hostile_count).build()});
    seeds.push_back({"pass-heritage-offset-beyond-end", sound(63).heritage_offset(0x7FFFFFF0u).build()});
    // A zero-terminated name that runs into the end of the file.
    seeds.push_back({"pass-zero-terminated-name-to-end", with_names_last(63, 2, bytes({'a', 'b', 'c'}))});
    seeds.push_back({"pass-zero-terminated-hostile-names", PackageBuilder()
                                                               .version(63)
                                                               .name("A")
                                                               .exports(1)
                                                               .imports(1)
                                                               .name_count(hostile_count)
                                                               .name_offset(36)
                                                               .build()});
}

void add_problems(std::vector<Seed>& seeds) {
    seeds.push_back({"problem2-signature", sound(68).signature(0x9E2A83C0u).build()});
    seeds.push_back({"problem2-zeros", Bytes(36, 0)});
    seeds.push_back({"problem6-version", sound(68).version(0).build()});
    seeds.push_back({"problem6-name-count", sound(68).name_count(0).build()});
    seeds.push_back({"problem6-name-offset", sound(64).name_offset(0).build()});
    seeds.push_back({"problem6-export-count", sound(63).export_count(0).build()});
    seeds.push_back({"problem6-export-offset", sound(68).export_offset(0).build()});
    seeds.push_back({"problem6-import-count", sound(68).import_count(0).build()});
    seeds.push_back({"problem6-import-offset", sound(67).import_offset(0).build()});
    seeds.push_back({"problem6-header-only", PackageBuilder().version(68).build()});
    for (const std::uint32_t version : {64u, 68u}) {
        const std::string v = "-v" + std::to_string(version);
        auto named = [version](const Bytes& length, const Bytes& name) {
            return PackageBuilder().version(version).name("Core").name_with_length(length, name).exports(1).imports(1);
        };
        seeds.push_back({"problem1-length-0" + v, named(compact_index(0), {}).build()});
        seeds.push_back({"problem1-sign-without-magnitude" + v, named(bytes({0x80}), {}).build()});
        seeds.push_back({"problem1-no-zero" + v, named(compact_index(1), bytes({'x'})).build()});
        seeds.push_back({"problem1-early-zero" + v, named(compact_index(6), bytes({'a', 'b', 0, 'c', 'd', 0})).build()});
        seeds.push_back({"problem1-length-255-early-zero" + v,
                         named(compact_index(255), text_bytes(255, 0)).build()});
        // 256 bytes claimed with only 255 left after the length; with 256 left it passes.
        Bytes claimed = compact_index(256);
        claimed.resize(claimed.size() + 255, 'n');
        seeds.push_back({"problem7-length-256" + v, with_names_last(version, 1, claimed)});
        claimed.push_back('n');
        seeds.push_back({"pass-length-equals-bytes-left" + v, with_names_last(version, 1, claimed)});
        seeds.push_back({"problem7-huge-length" + v, named(compact_index(0x7FFFFFFF), {}).build()});
        seeds.push_back({"problem8-minus-1" + v, named(compact_index(-1), {}).build()});
        seeds.push_back({"problem8-lowest" + v, named(bytes({0x40, 0x80, 0x80, 0x80, 0x10}), {}).build()});
    }
}

void add_io_failures(std::vector<Seed>& seeds) {
    seeds.push_back({"io-empty", {}});
    seeds.push_back({"io-header-35", sound(68).truncate_to(35).build()});
    seeds.push_back({"io-heritage-block", sound(63).truncate_to(40).build()});
    seeds.push_back({"io-generation-block", sound(68).truncate_to(50).build()});
    seeds.push_back({"io-generation-table", sound(68).truncate_to(60).build()});
    seeds.push_back({"io-generation-hostile-count", sound(68).generation_count(hostile_count).build()});
    for (const std::uint32_t version : {63u, 64u, 68u}) {
        const std::string v = "-v" + std::to_string(version);
        const PackageBuilder builder = sound(version);
        seeds.push_back({"io-names" + v, PackageBuilder(builder).truncate_to(builder.layout_name_offset() + 3).build()});
        seeds.push_back({"io-exports" + v, PackageBuilder(builder).truncate_to(builder.layout_export_offset() + 5).build()});
        seeds.push_back({"io-imports" + v, PackageBuilder(builder).truncate_to(builder.layout_import_offset() + 2).build()});
        seeds.push_back({"io-hostile-exports" + v, sound(version).export_count(hostile_count).build()});
        seeds.push_back({"io-hostile-imports" + v, sound(version).import_count(hostile_count).build()});
        seeds.push_back({"io-name-offset-negative" + v, sound(version).name_offset(0x80000000u).build()});
        seeds.push_back({"io-export-offset-negative" + v, sound(version).export_offset(hostile_count).build()});
        seeds.push_back({"io-import-offset-beyond-end" + v, sound(version).import_offset(0x7FFFFFFFu).build()});
    }
    // Length-prefixed names as the last table: after the real ones the next length is missing.
    for (const std::uint32_t version : {64u, 68u}) {
        Bytes name = compact_index(2);
        name.insert(name.end(), {'A', 0, 0, 0, 0, 0});
        seeds.push_back({"io-hostile-names-v" + std::to_string(version), with_names_last(version, hostile_count, name)});
    }
    seeds.push_back({"io-heritage-offset-negative", sound(64).heritage_offset(0x80000000u).build()});
    // A length-prefixed name whose length is cut inside its CompactIndex.
    seeds.push_back({"io-name-length-cut", with_names_last(68, 1, bytes({0x40}))});
}

// Files that fill about `room` bytes with as many steps of one walk as that much data allows.
void add_filled(std::vector<Seed>& seeds, const std::string& prefix, std::size_t room) {
    seeds.push_back({prefix + "zero-terminated-names", PackageBuilder()
                                                        .version(63)
                                                        .exports(1)
                                                        .imports(1)
                                                        .name_count(hostile_count)
                                                        .name_offset(44)
                                                        .trailing(text_bytes(room, 0))
                                                        .build()});
    {
        PackageBuilder builder = PackageBuilder().version(68);
        for (std::size_t size = 0; size < room; size += 6) builder.name("");
        seeds.push_back({prefix + "short-names", builder.exports(1).imports(1).build()});
    }
    {
        PackageBuilder builder = PackageBuilder().version(64);
        for (std::size_t size = 0; size < room; size += 262) builder.name(std::string(254, 'n'));
        seeds.push_back({prefix + "255-byte-names", builder.exports(1).imports(1).build()});
    }
    {
        PackageBuilder builder = PackageBuilder().version(68).name("A");
        const Bytes five = compact_index(-1, 5);
        for (std::size_t size = 0; size < room; size += 33) builder.export_entry(five, five, five, five, five);
        seeds.push_back({prefix + "exports", builder.imports(1).build()});
    }
    seeds.push_back({prefix + "generation-table", PackageBuilder()
                                                   .version(68)
                                                   .name("A")
                                                   .exports(1)
                                                   .imports(1)
                                                   .generation_entries(static_cast<std::uint32_t>(room / 8))
                                                   .build()});
    seeds.push_back({prefix + "hostile-imports", PackageBuilder()
                                                  .version(68)
                                                  .name("A")
                                                  .exports(1)
                                                  .import_count(hostile_count)
                                                  .trailing(text_bytes(room, 0))
                                                  .build()});
}

// Packages of the fourth and fifth generations: each legacy version, versioned and unversioned,
// split from their .uexp (the .uasset alone, whose reading the fuzz target pairs with a .uexp of
// a size it chooses) and whole.
void add_fourth_generation(std::vector<Seed>& seeds) {
    struct Layout {
        std::int32_t legacy, ue4, ue5;
    };
    for (const Layout l : {Layout{-2, 342, 0}, Layout{-4, 482, 0}, Layout{-6, 504, 0}, Layout{-7, 517, 0}, Layout{-7, 522, 0},
                           Layout{-8, 522, 1004}, Layout{-8, 522, 1012}, Layout{-9, 522, 1016}, Layout{-9, 522, 1018}}) {
        for (const bool unversioned : {false, true}) {
            for (const bool split : {false, true}) {
                corvane::fixtures::UassetBuilder builder;
                builder.legacy(l.legacy).ue4(l.ue4).ue5(l.ue5).split(split).custom_versions(1).typical_content();
                if (unversioned) builder.unversioned();
                seeds.push_back({"fourth" + std::to_string(-l.legacy) + "-" + std::to_string(l.ue5 > 0 ? l.ue5 : l.ue4) +
                                     (unversioned ? "-unversioned" : "") + (split ? "-split" : ""),
                                 builder.build().uasset});
            }
        }
    }
}

// The small seeds, and some whose tables cross the ends of the stream's reads (which grow from
// 2 KiB to its 128 KiB buffer).
std::vector<Seed> seeds_for_fuzzing() {
    std::vector<Seed> seeds;
    add_passes(seeds);
    add_problems(seeds);
    add_io_failures(seeds);
    add_fourth_generation(seeds);
    add_filled(seeds, "boundary-", 136 * 1024);
    return seeds;
}

// Just under 1 MiB each: too slow to fuzz from, but the most work an input of that size makes.
std::vector<Seed> large_seeds() {
    std::vector<Seed> seeds;
    add_filled(seeds, "large-", large_room);
    for (const Seed& seed : seeds)
        if (seed.content.size() > one_mib) throw std::logic_error(seed.name + " is larger than 1 MiB");
    return seeds;
}

void write_seeds(const std::filesystem::path& directory, const std::vector<Seed>& seeds) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    for (const Seed& seed : seeds) corvane::fixtures::write_file((directory / (seed.name + ".u")).string(), seed.content);
    std::printf("%zu seeds in %s\n", seeds.size(), directory.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEED_DIRECTORY LARGE_SEED_DIRECTORY\n", argv[0]);
        return 2;
    }
    try {
        write_seeds(argv[1], seeds_for_fuzzing());
        write_seeds(argv[2], large_seeds());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
