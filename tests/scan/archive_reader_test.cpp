// The archive reader over archives the tests write: every format and compression it reads (rar
// written byte for byte), entries that are not files, the bound on an entry's bytes (also when
// the archive understates them), and damaged, cut, encrypted and foreign input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scan/archives/archive_reader.h"
#include "tests/scan/archive_maker.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

using fixtures::Bytes;
using testing::ArchiveMember;
using testing::ArchiveShape;
using testing::make_archive;
using testing::shape;
using Kind = ArchiveMember::Kind;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What the reader made of one entry: its bytes as text, "too large", or "failed: <reason>".
struct Seen {
    std::string name;
    std::string outcome;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) { *out << seen.name << " -> " << seen.outcome; }

struct Walk {
    std::vector<Seen> entries;
    std::optional<std::string> failure;
    bool file_unopened = false;
};

Walk read_all(ArchiveReader reader) {
    Walk walk;
    while (reader.next_entry()) {
        const EntryContent content = reader.read_entry();
        std::string outcome;
        if (const auto* bytes = std::get_if<EntryBytes>(&content)) {
            outcome.assign(bytes->bytes.begin(), bytes->bytes.end());
        } else if (std::holds_alternative<EntryTooLarge>(content)) {
            outcome = "too large";
        } else {
            outcome = "failed: " + std::get<EntryFailed>(content).reason;
        }
        walk.entries.push_back({reader.archive_damage() ? "<archive>" : reader.entry_name(), outcome});
    }
    if (reader.failure()) {
        walk.failure = reader.failure()->reason;
        walk.file_unopened = reader.failure()->file_unopened;
    }
    return walk;
}

Walk read_all(const Bytes& archive, std::uint64_t bound = 1 << 20) {
    return read_all(ArchiveReader::from_memory(archive, bound));
}

// Directories and links are passed over; an empty file is a file.
const std::vector<ArchiveMember> mixed_members = {
    {"Maps/", {}, Kind::directory},
    {"Maps/DM-Deck16.unr", text_bytes("first package")},
    {"link.u", text_bytes("Maps/DM-Deck16.unr"), Kind::symlink},
    {"System/Engine.u", text_bytes("second package, a little longer")},
    {"empty.u", {}},
};
const std::vector<Seen> mixed_seen = {
    {"Maps/DM-Deck16.unr", "first package"},
    {"System/Engine.u", "second package, a little longer"},
    {"empty.u", ""},
};

class EveryFormat : public ::testing::TestWithParam<ArchiveShape> {};

TEST_P(EveryFormat, FilesComeInArchiveOrderWithTheirBytes) {
    const Bytes archive = make_archive(GetParam(), mixed_members);
    const Walk from_memory = read_all(archive);
    EXPECT_EQ(from_memory.entries, mixed_seen);
    EXPECT_EQ(from_memory.failure, std::nullopt);

    corvane::testing::TempDir dir;
    const Walk from_file = read_all(ArchiveReader::from_file(dir.write("archive", archive), 1 << 20));
    EXPECT_EQ(from_file.entries, mixed_seen);
    EXPECT_EQ(from_file.failure, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values(shape("zip"), shape("zip", "none", "zip:compression=store"),
                                           shape("7zip"), shape("7zip", "none", "7zip:compression=bzip2"),
                                           shape("ustar"), shape("pax", "gzip"),
                                           shape("gnutar", "bzip2"), shape("pax", "xz"),
                                           shape("pax", "zstd"), shape("ustar", "compress")));

// No program here writes rar: the tests write a rar of stored files byte for byte.
TEST(RarArchive, FilesComeWithTheirBytesAndDamageIsTheEntrysFailure) {
    const std::vector<ArchiveMember> members = {
        {"Maps/DM-Deck16.unr", text_bytes("first package")}, {"System/Engine.u", text_bytes("second")}, {"empty.u", {}}};
    Bytes archive = testing::make_stored_rar(members);
    const std::vector<Seen> expected = {
        {"Maps/DM-Deck16.unr", "first package"}, {"System/Engine.u", "second"}, {"empty.u", ""}};
    EXPECT_EQ(read_all(archive).entries, expected);
    EXPECT_EQ(read_all(archive).failure, std::nullopt);

    // A byte of the second file's header changed: its header's CRC no longer agrees.
    const std::string_view name = "System/Engine.u";
    const auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end());
    ASSERT_NE(at, archive.end());
    *at = 's';
    const Walk damaged = read_all(archive);
    std::string shown;
    for (const Seen& seen : damaged.entries) shown += seen.name + " -> " + seen.outcome + "\n";
    ASSERT_FALSE(damaged.entries.empty()) << damaged.failure.value_or("");
    EXPECT_EQ(damaged.entries[0], expected[0]);
    EXPECT_TRUE(damaged.failure.has_value() || damaged.entries.back().outcome.starts_with("failed: ")) << shown;
}

// A stored zip entry's uncompressed size field: in its local header and in the central directory.
constexpr std::size_t local_size_field = 22;
constexpr std::size_t central_size_field = 24;
constexpr std::size_t local_extra_length_field = 28;
constexpr std::size_t local_header_size = 30;

void overwrite_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t find_signature(const Bytes& bytes, std::string_view signature) {
    const auto at = std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end());
    return static_cast<std::size_t>(at - bytes.begin());
}

TEST(ArchiveBound, HoldsForTheUncompressedBytes) {
    const std::uint64_t bound = 4096;
    const std::vector<ArchiveMember> members = {
        {"at-bound.u", Bytes(bound, 'a')},
        {"over-bound.u", Bytes(bound + 1, 'b')},
        {"small.u", text_bytes("small")},
    };
    for (const ArchiveShape& shape : {shape("zip"), shape("7zip"), shape("pax", "gzip")}) {
        const Walk walk = read_all(make_archive(shape, members), bound);
        const std::vector<Seen> expected = {
            {"at-bound.u", std::string(bound, 'a')}, {"over-bound.u", "too large"}, {"small.u", "small"}};
        EXPECT_EQ(walk.entries, expected) << shape.format;
    }
}

// A zip bomb's header may say its entry is small: the bytes that come still stop at the bound.
TEST(ArchiveBound, HoldsWhenTheArchiveUnderstatesAnEntry) {
    Bytes archive = make_archive(shape("zip"), {{"bomb.u", Bytes(1 << 20, 0)}, {"after.u", text_bytes("after")}});
    overwrite_u32(archive, find_signature(archive, "PK\x03\x04") + local_size_field, 100);
    overwrite_u32(archive, find_signature(archive, "PK\x01\x02") + central_size_field, 100);
    const Walk walk = read_all(archive, 64 * 1024);
    const std::vector<Seen> expected = {{"bomb.u", "too large"}, {"after.u", "after"}};
    EXPECT_EQ(walk.entries, expected);
}

TEST(ArchiveInput, WhatIsNotAnArchiveIsOneFailure) {
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"text", text_bytes("This is a readme, not an archive.\n")},
        {"package", Bytes{0xC1, 0x83, 0x2A, 0x9E, 68, 0, 0, 0}},
    };
    for (const auto& test : cases) {
        const Walk walk = read_all(test.bytes);
        EXPECT_TRUE(walk.entries.empty()) << test.what;
        EXPECT_EQ(walk.failure, "Unrecognized archive format") << test.what;
    }
    const Walk missing = read_all(ArchiveReader::from_file("/nonexistent/archive.zip", 1 << 20));
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.failure, "No such file or directory");
    EXPECT_TRUE(missing.file_unopened);
}

// Damage in one zip entry's compressed bytes costs that entry only: the central directory
// leads to the next one.
TEST(ArchiveInput, DamagedZipEntryFailsAloneAndTheWalkGoesOn) {
    const Bytes first(50'000, 'x');
    Bytes archive = make_archive(shape("zip"), {{"first.u", first}, {"second.u", text_bytes("second")}});
    const std::size_t header = find_signature(archive, "PK\x03\x04");
    const std::size_t extra_length = std::size_t{archive[header + local_extra_length_field]} |
                                     std::size_t{archive[header + local_extra_length_field + 1]} << 8;
    const std::size_t data = header + local_header_size + std::string_view("first.u").size() + extra_length;
    for (std::size_t i = 0; i < 8; ++i) archive[data + i] ^= 0x5A;
    corvane::testing::TempDir dir;
    const std::string file = dir.write("damaged.zip", archive);
    for (const Walk& walk : {read_all(archive), read_all(ArchiveReader::from_file(file, 1 << 20))}) {
        ASSERT_EQ(walk.entries.size(), 2u) << walk.failure.value_or("");
        EXPECT_EQ(walk.entries[0], (Seen{"first.u", "failed: ZIP decompression failed (-3)"}));
        EXPECT_EQ(walk.entries[1], (Seen{"second.u", "second"}));
        EXPECT_EQ(walk.failure, std::nullopt);
    }
}

const std::vector<ArchiveMember> five_members = {
    {"Maps/DM-Deck16.unr", text_bytes("first package")}, {"Maps/DM-Morpheus.unr", text_bytes("second package")},
    {"Maps/DM-Phobos.unr", text_bytes("third package")}, {"System/Engine.u", text_bytes("fourth package")},
    {"Textures/Deck16.utx", text_bytes("fifth package")}};

// A zip read where any of it can be read (a file, or memory) is read by its central directory:
// cut anywhere inside the directory or its end record, it is read by its local headers and
// ends with the directory's failure, never as a sound zip.
TEST(ZipDirectory, CutsThroughTheDirectoryNeverPass) {
    corvane::testing::TempDir dir;
    for (const Bytes& zip : {make_archive(shape("zip"), five_members), testing::make_stored_zip(five_members)}) {
        const std::size_t directory = find_signature(zip, "PK\x01\x02");
        ASSERT_LT(directory, zip.size());
        for (std::size_t cut = directory; cut < zip.size(); ++cut) {
            const Bytes bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(cut));
            const std::string file = dir.write("cut.zip", bytes);
            for (const Walk& walk : {read_all(bytes), read_all(ArchiveReader::from_file(file, 1 << 20))}) {
                EXPECT_EQ(walk.failure, "Zip central directory missing or cut short") << "cut at " << cut << " of " << zip.size();
                EXPECT_EQ(walk.entries.size(), five_members.size()) << "cut at " << cut;
            }
        }
        EXPECT_EQ(read_all(zip).failure, std::nullopt);
    }
}

// A program before the zip (a self-extracting one) moves every offset the directory gives by
// its length; bytes before the zip that are themselves a zip's do not.
TEST(ZipDirectory, BytesBeforeTheZipMoveItsOffsets) {
    const Bytes zip = testing::make_stored_zip(five_members);
    Bytes program = {'M', 'Z'};
    program.resize(1000);
    program.insert(program.end(), zip.begin(), zip.end());
    const Walk self_extracting = read_all(program);
    EXPECT_EQ(self_extracting.entries.size(), five_members.size());
    EXPECT_EQ(self_extracting.failure, std::nullopt);

    Bytes two = testing::make_stored_zip({{"other.u", text_bytes("other")}});
    two.insert(two.end(), zip.begin(), zip.end());
    EXPECT_EQ(read_all(two).failure, "Damaged zip central directory: it is not where its end record says");
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// The local headers and the directory must agree: where they do not, the archive's damage is
// said in its place (then the entry's own verdict), and where the directory does not agree with
// itself, the zip is read by its local headers and ends with the directory's failure.
TEST(ZipDirectory, DisagreementsAreTheArchivesDamage) {
    const Bytes sound = testing::make_stored_zip(five_members);
    const std::size_t second_local = find_signature(std::vector(sound.begin() + 4, sound.end()), "PK\x03\x04") + 4;
    const std::size_t directory = find_signature(sound, "PK\x01\x02");
    const std::size_t second_record = directory + 46 + five_members[0].name.size();
    const std::size_t end = find_signature(sound, "PK\x05\x06");
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
        std::string damage;  // said before the second entry, or at the end when it is the directory's
        bool at_end;
    } cases[] = {
        {"a local name", [&](Bytes& zip) { zip[second_local + 30 + 5] = 'X'; },
         "Zip local header disagrees with the central directory: name", false},
        {"a local compression method", [&](Bytes& zip) { zip[second_local + 8] = 8; },
         "Zip local header disagrees with the central directory: compression method", false},
        {"a local size", [&](Bytes& zip) { overwrite_u32(zip, second_local + 22, u32_at(zip, second_local + 22) + 1); },
         "Inconsistent uncompressed size: 14 in central directory, 15 in local header", false},
        {"a local CRC", [&](Bytes& zip) { zip[second_local + 14] ^= 1; }, "Inconsistent CRC32 values", false},
        {"two records at one local header",
         [&](Bytes& zip) { overwrite_u32(zip, second_record + 42, u32_at(zip, directory + 42)); },
         "Damaged zip central directory: two entries share one local header", true},
        {"the count of entries", [&](Bytes& zip) { zip[end + 8] = zip[end + 10] = 4; },
         "Damaged zip central directory: it does not hold the entries its end record counts", true},
        {"bytes after the end record", [&](Bytes& zip) { zip.push_back(0); }, "Zip central directory missing or cut short", true},
    };
    for (const auto& test : cases) {
        Bytes zip = sound;
        test.change(zip);
        const Walk walk = read_all(zip);
        if (test.at_end) {
            EXPECT_EQ(walk.failure, test.damage) << test.what;
            continue;
        }
        ASSERT_GE(walk.entries.size(), 3u) << test.what;
        EXPECT_EQ(walk.entries[0], (Seen{five_members[0].name, "first package"})) << test.what;
        EXPECT_EQ(walk.entries[1], (Seen{"<archive>", "failed: " + test.damage})) << test.what;
        EXPECT_EQ(walk.entries.back(), (Seen{five_members[4].name, "fifth package"})) << test.what;
        EXPECT_EQ(walk.entries.size(), 6u) << test.what;
    }
}

// Entries that fail to inflate each cost only themselves, in their place, and the reading goes
// on linearly: the bytes read for four times the entries are about four times as many.
TEST(ZipDirectory, EntriesFailingToInflateCostOnlyThemselves) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 200; ++i) {
        std::string name = "m";
        name += std::to_string(i);
        name += ".u";
        std::string content = "package ";
        content += std::to_string(i);
        members.push_back({name, text_bytes(content)});
    }
    Bytes zip = testing::with_entries_failing_to_inflate(make_archive(shape("zip"), members));
    const Walk walk = read_all(zip);
    ASSERT_EQ(walk.entries.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(walk.entries[i], (Seen{members[i].name, "failed: ZIP decompression failed (-3)"})) << i;
    EXPECT_EQ(walk.failure, std::nullopt);

    corvane::testing::TempDir dir;
    const auto bytes_read_by = [&](std::size_t entries) {
        std::vector<ArchiveMember> many;
        for (std::size_t i = 0; i < entries; ++i) {
            std::string name = "m";
            name += std::to_string(i);
            name += ".u";
            many.push_back({name, text_bytes("a package")});
        }
        const std::string file = dir.write("failing.zip", testing::with_entries_failing_to_inflate(make_archive(shape("zip"), many)));
        const auto read_so_far = [] {
            std::ifstream io("/proc/self/io");
            for (std::string field; io >> field;) {
                std::uint64_t value = 0;
                io >> value;
                if (field == "rchar:") return value;
            }
            return std::uint64_t{0};
        };
        const std::uint64_t before = read_so_far();
        const Walk failing = read_all(ArchiveReader::from_file(file, 1 << 20));
        EXPECT_EQ(failing.entries.size(), entries);
        return static_cast<double>(read_so_far() - before);
    };
    const double fewer = bytes_read_by(500), more = bytes_read_by(2000);
    EXPECT_LT(more, 6 * fewer) << fewer << " bytes read for 500 entries, " << more << " for 2,000";
}

// Blocks of garbage between a tar's entries: the reader fails at each one looking for the next
// header, and that stretch is one failure without a name, in its place.
TEST(ArchiveInput, DamagedStretchOfATarIsOneFailure) {
    const std::vector<ArchiveMember> members = {
        {"first.u", text_bytes("first")}, {"second.u", text_bytes("second")}, {"third.u", text_bytes("third")}};
    Bytes archive = make_archive(shape("ustar"), members);
    constexpr std::size_t block = 512;
    archive.insert(archive.begin() + 2 * block, 4 * block, 'x');  // after the first header and its data
    const Walk walk = read_all(archive);
    const std::vector<Seen> expected = {
        {"first.u", "first"}, {"<archive>", "failed: Damaged tar archive"}, {"second.u", "second"}, {"third.u", "third"}};
    EXPECT_EQ(walk.entries, expected);
    EXPECT_EQ(walk.failure, std::nullopt);
}

// A compressed tar cut short: the entries before the cut, then the archive's failure.
TEST(ArchiveInput, CutArchiveEndsWithItsFailure) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 20; ++i) {
        Bytes content(20'000);
        for (std::size_t b = 0; b < content.size(); ++b) content[b] = static_cast<std::uint8_t>((b * 7 + static_cast<std::size_t>(i)) * 2654435761u >> 13);
        members.push_back({"pkg" + std::to_string(i) + ".u", content});
    }
    for (const ArchiveShape& shape : {shape("pax", "gzip"), shape("ustar"), shape("7zip")}) {
        Bytes archive = make_archive(shape, members);
        archive.resize(archive.size() / 2);
        const Walk walk = read_all(archive);
        const bool failed_entry = !walk.entries.empty() && walk.entries.back().outcome.starts_with("failed: ");
        EXPECT_TRUE(walk.failure.has_value() || failed_entry) << shape.format;
        for (std::size_t i = 0; i + 1 < walk.entries.size(); ++i)
            EXPECT_EQ(walk.entries[i].outcome.size(), 20'000u) << shape.format << " " << walk.entries[i].name;
    }
}

TEST(ArchiveInput, EncryptedEntryFailsWithLibarchivesText) {
    for (const char* method : {"zip:encryption=zipcrypt", "zip:encryption=aes256"}) {
        const Bytes archive =
            make_archive(shape("zip", "none", method, "secret"), {{"locked.u", text_bytes("locked package")}});
        const Walk walk = read_all(archive);
        ASSERT_EQ(walk.entries.size(), 1u) << method;
        EXPECT_EQ(walk.entries[0].name, "locked.u");
        EXPECT_TRUE(walk.entries[0].outcome.starts_with("failed: ")) << walk.entries[0].outcome;
        EXPECT_NE(walk.entries[0].outcome.find("assphrase"), std::string::npos) << walk.entries[0].outcome;
    }
}

// Names come as their bytes whatever the locale (the tests run under "C"): UTF-8 where a zip
// flags its names so, or a 7z or a pax tar holds them in another form of Unicode; an empty name
// is an entry's all the same.
TEST(ArchiveNames, NamesComeAsTheirBytesWhateverTheLocale) {
    const std::string name = "Maps/DM-\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9.unr";  // DM-Ünïcødé.unr
    const std::vector<ArchiveMember> members = {{name, text_bytes("package")}, {"plain.u", text_bytes("plain")}};
    const std::vector<Seen> expected = {{name, "package"}, {"plain.u", "plain"}};
    for (const ArchiveShape& shape : {shape("zip"), shape("zip", "none", "zip:compression=store"), shape("7zip"), shape("pax")})
        EXPECT_EQ(read_all(make_archive(shape, members)).entries, expected) << ::testing::PrintToString(shape);
    EXPECT_EQ(read_all(testing::make_stored_zip(members)).entries, expected);
    const Walk unnamed = read_all(testing::make_stored_zip({{"", text_bytes("no name")}, {"named.u", text_bytes("named")}}));
    EXPECT_EQ(unnamed.entries, (std::vector<Seen>{{"", "no name"}, {"named.u", "named"}}));
    EXPECT_EQ(unnamed.failure, std::nullopt);
}

TEST(ArchiveNames, ArchivesAreToldByTheirSuffix) {
    for (const char* name : {"a.zip", "B.ZIP", "maps.7z", "old.rar", "x.tar", "x.tar.gz", "x.TGZ", "x.tar.bz2",
                             "x.tbz2", "x.tar.xz", "x.txz", "x.tar.zst"})
        EXPECT_TRUE(is_archive_name(name)) << name;
    for (const char* name : {"map.unr", "zip", "a.zip.u", "x.gz", "x.tar.gz.part", ".7", ""})
        EXPECT_FALSE(is_archive_name(name)) << name;
}

}  // namespace
}  // namespace corvane::scan
