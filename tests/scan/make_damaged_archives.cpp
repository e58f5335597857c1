// Writes damaged archives for the robustness run of corvane-scan (damaged_archives.sh): sound
// archives of every format the scanner reads, each then cut short, with bytes flipped, a span
// overwritten, bytes inserted or removed, or a 32-bit field set to a hostile value; a damaged
// archive also inside a sound zip (read from memory, one level down), a compressed tar whose
// tar is damaged under a sound compression, and a few zips large enough for several readers.
// The same COUNT and SEED write the same files.
//
//   make_damaged_archives DIR COUNT [SEED]
// With --failing-zip FILE COUNT it writes one zip of COUNT packages whose every entry fails to
// inflate, for timing how the scan goes on after such entries (bench/archive_bench.sh), and
// with --sound-zip the same zip undamaged.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/package_builder.h"
#include "tests/scan/archive_maker.h"

namespace {

namespace fs = std::filesystem;
using corvane::fixtures::Bytes;
using corvane::fixtures::PackageBuilder;
using corvane::scan::testing::ArchiveMember;
using corvane::scan::testing::make_archive;
using corvane::scan::testing::make_stored_rar;
using corvane::scan::testing::shape;
using Kind = ArchiveMember::Kind;

class XorShift {
public:
    explicit XorShift(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u | 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t state_;
};

// Packages of each kind the check tells apart, and data that compresses in several blocks.
std::vector<ArchiveMember> members(XorShift& random, std::size_t data_bytes) {
    PackageBuilder cut = PackageBuilder().version(68).generation_entries(1).name("Core").exports(2).imports(1);
    cut.truncate_to(cut.layout_import_offset() + 2);
    Bytes data(data_bytes);
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random.next() & 0x3F);
    return {
        {"Maps/", {}, Kind::directory},
        {"Maps/DM-Deck16.unr", PackageBuilder().version(68).generation_entries(1).name("Core").name("Engine").exports(2).imports(1).build()},
        {"Maps/hacked.unr", PackageBuilder().name_with_length(corvane::fixtures::compact_index(-5), {}).exports(1).imports(1).build()},
        {"link.u", {'M', 'a', 'p', 's'}, Kind::symlink},
        {"System/cut.u", cut.build()},
        {"Textures/data.utx", PackageBuilder().version(69).name("Texture").exports(3).imports(2).trailing(data).build()},
        {"readme.txt", {'h', 'e', 'l', 'l', 'o', '\n'}},
    };
}

struct Base {
    const char* name;
    const char* suffix;
    Bytes bytes;
};

// A tar of the members under a compression, the tar written first so that it can be damaged
// beneath a sound compression.
Bytes compressed(const char* filter, const Bytes& tar) { return make_archive(shape("raw", filter), {{"data", tar}}); }

std::vector<Base> sound_archives(XorShift& random) {
    const std::vector<ArchiveMember> some = members(random, 40'000);
    std::vector<Base> bases = {
        {"zip", ".zip", make_archive(shape("zip"), some)},
        {"zip-stored", ".zip", make_archive(shape("zip", "none", "zip:compression=store"), some)},
        {"zip-zipcrypt", ".zip", make_archive(shape("zip", "none", "zip:encryption=zipcrypt", "secret"), some)},
        {"zip-aes", ".zip", make_archive(shape("zip", "none", "zip:encryption=aes256", "secret"), some)},
        {"7z", ".7z", make_archive(shape("7zip"), some)},
        {"7z-bzip2", ".7z", make_archive(shape("7zip", "none", "7zip:compression=bzip2"), some)},
        {"7z-deflate", ".7z", make_archive(shape("7zip", "none", "7zip:compression=deflate"), some)},
        {"rar", ".rar", make_stored_rar(some)},
        {"ustar", ".tar", make_archive(shape("ustar"), some)},
        {"pax-gzip", ".tar.gz", make_archive(shape("pax", "gzip"), some)},
        {"gnutar-bzip2", ".tar.bz2", make_archive(shape("gnutar", "bzip2"), some)},
        {"pax-xz", ".tar.xz", make_archive(shape("pax", "xz"), some)},
        {"pax-zstd", ".tar.zst", make_archive(shape("pax", "zstd"), some)},
        {"ustar-compress", ".tar.Z", make_archive(shape("ustar", "compress"), some)},
        {"pax-lzip", ".tar.lz", make_archive(shape("pax", "lzip"), some)},
        {"pax-lzma", ".tar.lzma", make_archive(shape("pax", "lzma"), some)},
    };
    return bases;
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One kind of damage, chosen by the generator; names what it did.
std::string damage(Bytes& bytes, XorShift& random) {
    if (bytes.empty()) return "empty";
    switch (random.below(6)) {
    case 0:
        bytes.resize(random.below(bytes.size()));
        return "cut";
    case 1:
        for (std::size_t flips = 1 + random.below(8); flips > 0; --flips)
            bytes[random.below(bytes.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
        return "flipped";
    case 2: {
        const std::size_t at = random.below(bytes.size());
        for (std::size_t i = at; i < bytes.size() && i < at + 1 + random.below(64); ++i)
            bytes[i] = static_cast<std::uint8_t>(random.next());
        return "overwritten";
    }
    case 3: {
        const auto at = static_cast<std::ptrdiff_t>(random.below(bytes.size()));
        const std::size_t length = 1 + random.below(16);
        Bytes inserted(length);
        for (std::uint8_t& byte : inserted) byte = static_cast<std::uint8_t>(random.next());
        bytes.insert(bytes.begin() + at, inserted.begin(), inserted.end());
        return "inserted";
    }
    case 4: {
        const std::size_t at = random.below(bytes.size());
        const std::size_t length = std::min(bytes.size() - at, 1 + random.below(16));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        return "removed";
    }
    default: {
        static constexpr std::uint32_t hostile[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0, 1, 0x40000000u};
        for (std::size_t fields = 1 + random.below(3); fields > 0; --fields)
            put_u32(bytes, random.below(bytes.size()), hostile[random.below(std::size(hostile))]);
        return "field";
    }
    }
}

// As NNNNN_ARCHIVE_DAMAGE.SUFFIX.
void write(const fs::path& dir, std::size_t index, const std::string& archive, const std::string& damage,
           const char* suffix, const Bytes& bytes) {
    char number[16];
    std::snprintf(number, sizeof number, "%05zu", index);
    corvane::fixtures::write_file((dir / (number + ("_" + archive) + "_" + damage + suffix)).string(), bytes);
}

// A zip of 12 MiB (three readers), its entries of data that does not compress.
Bytes large_zip(XorShift& random) {
    std::vector<ArchiveMember> entries;
    for (int i = 0; i < 120; ++i) {
        Bytes data(100'000);
        for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random.next());
        entries.push_back({"maps/" + std::to_string(i) + ".unr",
                           PackageBuilder().generation_entries(static_cast<std::uint32_t>(i * 37)).name("Core").exports(1).imports(1).trailing(data).build()});
    }
    return make_archive(shape("zip"), entries);
}

}  // namespace

// A zip of COUNT small packages, whose every entry fails to inflate unless it is sound.
int write_zip_of_packages(const char* file, std::size_t count, bool sound) {
    std::vector<ArchiveMember> entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "maps/DM-Map";
        name += std::to_string(i);
        name += ".unr";
        entries.push_back({name, PackageBuilder().version(68).generation_entries(1).name("Core").exports(2).imports(1).build()});
    }
    const Bytes zip = make_archive(shape("zip"), entries);
    corvane::fixtures::write_file(file, sound ? zip : corvane::scan::testing::with_entries_failing_to_inflate(zip));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && (std::string_view(argv[1]) == "--failing-zip" || std::string_view(argv[1]) == "--sound-zip"))
        return write_zip_of_packages(argv[2], std::strtoull(argv[3], nullptr, 10), std::string_view(argv[1]) == "--sound-zip");
    if (argc < 3 || argc > 4) {
        std::fputs("usage: make_damaged_archives DIR COUNT [SEED]\n"
                   "       make_damaged_archives --failing-zip|--sound-zip FILE COUNT\n", stderr);
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        const std::size_t count = std::strtoull(argv[2], nullptr, 10);
        XorShift random(argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
        fs::create_directories(dir);
        const std::vector<Base> bases = sound_archives(random);
        const Bytes tar = make_archive(shape("ustar"), members(random, 40'000));
        static constexpr const char* tar_filters[][2] = {{"gzip", ".tgz"}, {"bzip2", ".tbz2"}, {"xz", ".txz"}, {"zstd", ".tar.zst"}};
        const Bytes large = large_zip(random);
        const std::size_t large_count = count / 100;
        for (std::size_t i = 0; i < count; ++i) {
            if (i < large_count) {
                Bytes bytes = large;
                const std::string what = damage(bytes, random);
                write(dir, i, "large-zip", what, ".zip", bytes);
                continue;
            }
            const std::size_t pick = random.below(bases.size() + 6);
            if (pick < bases.size()) {
                Bytes bytes = bases[pick].bytes;
                std::string what = damage(bytes, random);
                write(dir, i, bases[pick].name, what, bases[pick].suffix, bytes);
            } else if (pick < bases.size() + 4) {
                // The tar damaged, its compression sound.
                Bytes damaged = tar;
                std::string what = damage(damaged, random);
                const auto& filter = tar_filters[pick - bases.size()];
                write(dir, i, std::string("tar-in-") + filter[0], what, filter[1], compressed(filter[0], damaged));
            } else {
                // A damaged archive inside a sound zip, between sound entries.
                const Base& inner = bases[random.below(bases.size())];
                Bytes damaged = inner.bytes;
                std::string what = damage(damaged, random);
                const std::vector<ArchiveMember> outer = {
                    {"before.u", PackageBuilder().name("Core").exports(1).imports(1).build()},
                    {std::string("inner") + inner.suffix, damaged},
                    {"after.u", PackageBuilder().name("Engine").exports(1).imports(1).build()},
                };
                write(dir, i, std::string(inner.name) + "-in-zip", what, ".zip", make_archive(shape("zip"), outer));
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_damaged_archives: %s\n", failure.what());
        return 1;
    }
    return 0;
}
