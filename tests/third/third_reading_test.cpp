// The third generation's reading: sound packages of every layout read without a finding, one
// fault of each kind found at its place with its value and bound, the licensees' layouts and
// later versions noted, compressed packages decoded block by block, and hostile counts and
// damaged chunks costing nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deep/deep_report.h"
#include "tests/third/third_fixtures.h"
#include "third/byte_range.h"
#include "third/third_reading.h"

namespace corvane::third {
namespace {

using namespace testing;

// Reads a package held in memory. The range is a named local because it has to last for the whole
// reading; left out, limits takes the defaults of ReadingLimits.
ThirdReading read(const Bytes& bytes, ReadingLimits limits = {}) {
    MemoryRange range(bytes);
    return read_third_generation(range, limits);
}

// Renders the findings as text in the order they were reported, so that one comparison of vectors
// checks the place, the value, the bound and the order together.
std::vector<std::string> messages(const ThirdReading& reading) {
    std::vector<std::string> out;
    for (const deep::Finding& f : reading.report.findings) out.push_back(deep::finding_message(f));
    return out;
}

TEST(ThirdReading, SoundPackagesOfEveryLayoutHaveNoFinding) {
    // Each version where a field comes or goes, and the versions of the games that matter most.
    for (const int version_number : {178, 195, 220, 245, 247, 249, 269, 277, 322, 334, 343, 369, 415, 475, 482,
                                        512, 516, 542, 543, 584, 623, 684, 767, 845, 867, 868}) {
        // The list holds ints, while the builder takes a 16-bit version.
        const auto version = static_cast<std::uint16_t>(version_number);
        const ThirdReading r = read(sound_third_package(version).build());
        // The first message is looked up behind an emptiness check, since the count and the list
        // of findings are separate members and the failure text must not index an empty list.
        EXPECT_EQ(r.report.finding_count, 0u) << version << ": " << (messages(r).empty() ? "" : messages(r)[0]);
        EXPECT_TRUE(r.notes.empty()) << version;
        EXPECT_EQ(r.facts.file_version, version);
        // The engine version is an optional fact: absent in versions 178, 195 and 220, present
        // from 245 on.
        EXPECT_EQ(r.facts.engine_version.has_value(), version >= 245) << version;
        EXPECT_EQ(r.facts.compression, Method::none);
    }
}

// A package and the complete list of messages its reading must give, in order. An empty list
// states that the package is sound, as for the UTF-16 name, whose length of -3 means three 16-bit
// units with the closing zero included.
struct FaultCase {
    const char* name;
    Bytes bytes;
    std::vector<std::string> messages;
};
// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside the
// type. Without it a failure would print the package's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The leading colons are needed: inside corvane::third a plain testing names the fixtures'
// namespace, not GoogleTest's.
class OneFault : public ::testing::TestWithParam<FaultCase> {};

// References count from 1 in both directions: 5 is exports[4], -1 is imports[0]. In outer_cycle
// exports[3] points to 5 and exports[4] back to 4, which is exports[3] again, hence two steps.
// Places follow from the table starts: exports[3] lies at 0x143 + 3 * 68 = 0x20F, and its
// SerialOffset 36 bytes further, at 0x233.
TEST_P(OneFault, IsFoundWhereItIsWithItsValueAndBound) {
    const FaultCase& c = GetParam();
    // The whole list is compared, so a fault that sets off further findings has to name them too.
    // A names table moved to offset 20 also costs imports[1] its ClassName, which shows up as a
    // finding on exports[0]. A header size of 200 gives one finding for each of the four tables,
    // at the first entry that does not fit, not one for each entry.
    EXPECT_EQ(messages(read(c.bytes)), c.messages);
}

// File version 868: a summary of 129 bytes, names from 0x81, imports from 0x10B (28 bytes each),
// exports from 0x143 (68 bytes each), then the depends map and the objects' data.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OneFault,
    ::testing::Values(
        FaultCase{"name_index", with_import(868, {.class_package = 9, .class_name = 2, .object_name = 1}),
                  {"imports[2].ClassPackage at 0x00000143: name index 9 outside the name table (7 names)"}},
        FaultCase{"name_number",
                  with_import(868, {.class_package = 0, .class_name = 2, .object_name = 1, .object_number = -2}),
                  {"imports[2].ObjectName at 0x0000015B: name number -2 is negative"}},
        FaultCase{"object_index", with_import(868, {.class_package = 0, .class_name = 2, .outer = 7, .object_name = 1}),
                  {"imports[2].Outer at 0x00000153: object reference 7 outside the export table (3 exports)"}},
        FaultCase{"class_import", with_export(868, {.class_ref = -1, .object_name = 5}),
                  {"exports[3].Class at 0x0000020F: class reference -1 is imports[0], whose ClassName is not "
                   "\"Class\""}},
        FaultCase{"class_export", with_export(868, {.class_ref = 1, .object_name = 5}),
                  {"exports[3].Class at 0x0000020F: class reference 1 is exports[0], whose own Class is not 0"}},
        FaultCase{"class_later_export",
                  sound_third_package(868)
                      .export_object({.class_ref = 5, .object_name = 5})
                      .export_object({.class_ref = -1, .object_name = 5})
                      .build(),
                  {"exports[3].Class at 0x0000020F: class reference 5 is exports[4], whose own Class is not 0",
                   "exports[4].Class at 0x00000253: class reference -1 is imports[0], whose ClassName is not "
                   "\"Class\""}},
        FaultCase{"outer_cycle",
                  sound_third_package(868)
                      .export_object({.class_ref = 2, .outer = 5, .object_name = 5})
                      .export_object({.class_ref = 2, .outer = 4, .object_name = 5})
                      .build(),
                  {"exports[3].Outer at 0x00000217: outer reference 5: following Outer references comes back here "
                   "after 2 steps"}},
        FaultCase{"serial_size", with_export(868, {.class_ref = 2, .object_name = 5, .serial_size = -4}),
                  {"exports[3].SerialSize at 0x0000022F: SerialSize -4 is negative"}},
        FaultCase{"serial_offset",
                  with_export(868, {.class_ref = 2, .object_name = 5, .serial_size = 4, .serial_offset = -1}),
                  {"exports[3].SerialOffset at 0x00000233: SerialOffset -1 is negative"}},
        FaultCase{"serial_past_end",
                  with_export(868, {.class_ref = 2, .object_name = 5, .serial_size = 4, .serial_offset = 100000}),
                  {"exports[3].SerialOffset at 0x00000233: data ends at 0x000186A4, past the end of the file (639 "
                   "bytes)"}},
        FaultCase{"serial_inside_header",
                  with_export(868, {.class_ref = 2, .object_name = 5, .serial_size = 4, .serial_offset = 140}),
                  {"exports[3].SerialOffset at 0x00000233: data at 0x0000008C starts inside the header, which ends "
                   "at 0x00000263 (TotalHeaderSize)"}},
        FaultCase{"net_object_counts", with_export(868, {.class_ref = 2, .object_name = 5, .net_object_counts = {1, 2}}),
                  {"exports[3].NetObjectCounts at 0x0000023B: NetObjectCounts has 2 entries, more than the 1 "
                   "generations"}},
        FaultCase{"generation", sound_third_package(868).last_generation(2, 7).build(),
                  {"generations[0].ExportCount at 0x00000059: the last generation has 2 exports, the header 3"}},
        FaultCase{"no_generations", with_field(868, "GenerationCount", 0),
                  {"generations at 0x00000055: GenerationCount is 0, at least 1 expected"}},
        FaultCase{"header_size_small", with_field(868, "TotalHeaderSize", 100),
                  {"header.TotalHeaderSize at 0x00000008: TotalHeaderSize 100 is smaller than the summary (129 "
                   "bytes)"}},
        FaultCase{"header_size_large", with_field(868, "TotalHeaderSize", 100000),
                  {"header.TotalHeaderSize at 0x00000008: TotalHeaderSize 0x000186A0 is past the end of the file "
                   "(567 bytes)"}},
        FaultCase{"outside_header", with_field(868, "TotalHeaderSize", 200),
                  {"names[3] at 0x000000B7: ends at 0x000000CB, past the end of the header at 0x000000C8 "
                   "(TotalHeaderSize)",
                   "imports[0] at 0x0000010B: ends at 0x00000127, past the end of the header at 0x000000C8 "
                   "(TotalHeaderSize)",
                   "exports[0] at 0x00000143: ends at 0x00000187, past the end of the header at 0x000000C8 "
                   "(TotalHeaderSize)",
                   "depends[0] at 0x0000020F: ends at 0x00000213, past the end of the header at 0x000000C8 "
                   "(TotalHeaderSize)"}},
        FaultCase{"table_outside_file", with_field(868, "ExportOffset", 100000),
                  {"exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)"}},
        FaultCase{"table_overlaps", with_field(868, "NameOffset", 20),
                  {"names at 0x0000001D: the table at 0x00000014 starts inside the header",
                   "names[0].Name at 0x00000014: name length 0 is not positive",
                   "names[1].Name at 0x00000020: runs past the end of the file (567 bytes)",
                   "exports[0].Class at 0x00000143: class reference -2 is imports[1], whose ClassName is not "
                   "\"Class\""}},
        FaultCase{"name_malformed",
                  sound_third_package(868).raw_name({4, 0, 0, 0, 'a', 0, 'b', 0}).raw_name({3, 0, 0, 0, 'a', 'b', 'c'}).build(),
                  {"names[7].Name at 0x0000010B: name of 4 bytes has a zero before its end",
                   "names[8].Name at 0x0000011B: name of 3 bytes does not end with a zero"}},
        FaultCase{"utf16_name_sound",
                  sound_third_package(868).raw_name({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 0, 0}).build(), {}}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST(ThirdReading, HostileCountsCostNothing) {
    // All three tables claim 2^31 - 1 entries in a file of 567 bytes. The test would run out of
    // memory or time if the reading reserved or looped by the stated count instead of stopping
    // where the bytes end.
    const Bytes bytes = sound_third_package(868)
                            .set("NameCount", 0x7FFFFFFF)
                            .set("ExportCount", 0x7FFFFFFF)
                            .set("ImportCount", 0x7FFFFFFF)
                            .build();
    const ThirdReading r = read(bytes);
    EXPECT_GT(r.report.finding_count, 0u);
    // The generations start at 0x59 and take 12 bytes each, so entry 39 starts at 89 + 468 = 557.
    // Its third field, at 565 (0x235), would need four bytes but has two left, and the reading
    // ends there with a single finding, whatever the count says.
    const ThirdReading generations = read(with_field(868, "GenerationCount", 0x7FFFFFFF));
    EXPECT_EQ(messages(generations),
              std::vector<std::string>{"generations[39].NetObjectCount at 0x00000235: runs past the end of the file "
                                       "(567 bytes)"});
}

TEST(ThirdReading, ALaterVersionIsReadAsTheNewestLayoutAndSaysSo) {
    // A version above 868 is no fault in itself, so it goes into the notes and leaves the findings
    // empty.
    const ThirdReading r = read(sound_third_package(900).build());
    EXPECT_EQ(r.report.finding_count, 0u);
    EXPECT_EQ(r.notes, std::vector<std::string>{"file version 900: read as file version 868, the newest "
                                                "third-generation layout known"});
}

TEST(ThirdReading, ALicenseesLayoutIsReadAsFarAsTheBaseLayoutHolds) {
    // Past PackageFlags Mass Effect 3's summary is not the base layout: nothing after it is judged.
    const ThirdReading r = read(sound_third_package(684, 194).set("NameCount", -1).build());
    EXPECT_EQ(r.report.finding_count, 0u);
    EXPECT_EQ(r.notes, std::vector<std::string>{"licensee version 194 (Mass Effect 3): its layout parts from the "
                                                "base layout after PackageFlags; read up to there"});
    // An export layout of its own: the summary and the tables before the exports are judged.
    const ThirdReading batman = read(sound_third_package(805, 101).set("ImportCount", -1).build());
    EXPECT_EQ(messages(batman).front(), "imports at 0x00000029: ImportCount -1 is negative");
}

TEST(ThirdReading, AnUnknownLicenseeIsReadAsTheBaseLayoutAndSaysSoOnce) {
    // A sound package gets no note despite its unknown licensee version: the note appears once
    // there is a finding that the foreign layout might explain.
    EXPECT_TRUE(read(sound_third_package(868, 57).build()).notes.empty());
    const ThirdReading r = read(with_field(868, "ExportOffset", 100000));
    // The same fault with and without the licensee version: the findings must be equal, and the
    // note is what differs.
    const ThirdReading licensee = read(sound_third_package(868, 57).set("ExportOffset", 100000).build());
    EXPECT_EQ(messages(licensee), messages(r));
    EXPECT_EQ(licensee.notes, std::vector<std::string>{"licensee version 57: read as the base layout"});
}

TEST(ThirdReading, EveryCutOfASoundPackageIsReadWithoutFault) {
    // Each cut ends somewhere in a field: the reading says where, and never reads past the end.
    const Bytes whole = sound_third_package(868).build();
    // The shortest cut ends just before TotalHeaderSize at offset 8, the longest lacks the last
    // byte. The uncut package is left out because it is sound and would fail the expectation of a
    // finding.
    for (std::size_t size = 8; size < whole.size(); ++size) {
        // A copy that really ends at the cut. The cast is there because iterators are moved by a
        // signed distance.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const ThirdReading r = read(cut);
        EXPECT_GT(r.report.finding_count, 0u) << size;
    }
}

}  // namespace
}  // namespace corvane::third

namespace corvane::third {
namespace {

using namespace testing;

// Does the same as read above under another name: the unnamed namespaces of one source file are a
// single namespace, so a second read with this signature would be a redefinition.
ThirdReading read_bytes(const Bytes& bytes, ReadingLimits limits = {}) {
    MemoryRange range(bytes);
    return read_third_generation(range, limits);
}

// The counterpart of messages for the tests of compressed packages, named apart for the same
// reason as read_bytes.
std::vector<std::string> messages_of(const ThirdReading& reading) {
    std::vector<std::string> out;
    for (const deep::Finding& f : reading.report.findings) out.push_back(deep::finding_message(f));
    return out;
}

TEST(CompressedPackages, SoundOnesOfEveryVersionAndMethodHaveNoFinding) {
    // The fixture compresses in blocks of 64 bytes, so both chunks of each package hold several
    // blocks and the joins between blocks are tested along with the decoding.
    for (const int version : {334, 343, 512, 584, 684, 845, 867, 868})
        for (const ThirdCompression method : {ThirdCompression::zlib, ThirdCompression::lzo}) {
            // The empty braces make an empty std::function, which the fixture tests for and skips,
            // leaving the package undamaged.
            const ThirdReading r = read_bytes(compressed(method, {}, static_cast<std::uint16_t>(version)));
            EXPECT_EQ(r.report.finding_count, 0u) << version << ": " << (r.report.findings.empty() ? "" : messages_of(r)[0]);
            // The fixtures and the reading have enumerations of their own for the method, so the
            // expected value is mapped by hand. A third method in the loop would need a branch
            // here, as it would be taken for LZO.
            EXPECT_EQ(r.facts.compression, method == ThirdCompression::zlib ? Method::zlib : Method::lzo);
            EXPECT_TRUE(r.notes.empty());
        }
}

TEST(CompressedPackages, TheTablesAreReadFromTheUncompressedImage) {
    ThirdPackageBuilder builder = sound_third_package(868);
    // The same fault as the name_index case of the uncompressed packages, and the same message is
    // expected: 0x143 is an offset in the decoded image, not in the compressed file.
    builder.import_object({.class_package = 9});
    builder.compress(ThirdCompression::lzo, 64);
    const ThirdReading r = read_bytes(builder.build());
    EXPECT_EQ(messages_of(r), std::vector<std::string>{
                                  "imports[2].ClassPackage at 0x00000143: name index 9 outside the name table (7 names)"});
    // Where a table runs past the image's end, the bound is the uncompressed package's size.
    ThirdPackageBuilder cut = sound_third_package(868);
    // The sound package has two imports. With a count of 100, imports[2] and those after it are
    // read from the bytes of the exports, which may give findings of their own, so the test looks
    // at the last message. Entry 10 starts at 267 + 280 = 547, and its ObjectName, 20 bytes in,
    // starts at 567, exactly where the image ends.
    cut.set("ImportCount", 100).compress(ThirdCompression::zlib, 64);
    EXPECT_EQ(messages_of(read_bytes(cut.build())).back(),
              "imports[10].ObjectName at 0x00000237: runs past the end of the uncompressed package (567 bytes)");
}

TEST(CompressedPackages, APackageCompressedWholeIsReadAsThePackageInside) {
    for (const ThirdCompression method : {ThirdCompression::zlib, ThirdCompression::lzo}) {
        // Here the finished package is compressed as one, its summary included, unlike compress(),
        // which leaves the summary readable. The facts must come from the package inside: its
        // version, and the flag that it was wrapped.
        const ThirdReading sound = read_bytes(sound_third_package(868).compress_whole(method).build());
        EXPECT_EQ(sound.report.finding_count, 0u);
        EXPECT_TRUE(sound.facts.fully_compressed);
        EXPECT_EQ(sound.facts.file_version, 868);
        // The wrapped package keeps its own offsets: the finding names 0x25 as it would without
        // the wrapping, and just the bound is worded as the uncompressed package's size.
        const ThirdReading faulty =
            read_bytes(sound_third_package(868).set("ExportOffset", 100000).compress_whole(method).build());
        EXPECT_EQ(messages_of(faulty), std::vector<std::string>{"exports at 0x00000025: ExportOffset 0x000186A0 is at "
                                                                "or past the end of the uncompressed package (567 bytes)"});
    }
}

// A change made to a sound compressed package and the complete list of messages it must lead to.
struct Damage {
    const char* name;
    ThirdCompression method;
    // Runs on the finished bytes, after the builder has filled in sizes and offsets, so nothing
    // corrects the damage. The layout tells it where the chunk table, the chunks and the summary's
    // fields ended up.
    std::function<void(Bytes&, const ThirdLayout&)> damage;
    std::vector<std::string> messages;
};
// Prints the name, as for FaultCase; the function member has no readable form.
void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class DamagedChunks : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedChunks, GiveTheirFindings) {
    const Damage& c = GetParam();
    // compressed() adds an export with 300 bytes of data, which makes the image 567 + 68 + 4 + 300
    // = 939 bytes. Chunk 0 holds 0x81 to 0x263, 482 bytes in 8 blocks; chunk 1 the remaining 328
    // in 6. Changing that export, the block size or the default version moves the places and sizes
    // in the messages below.
    EXPECT_EQ(messages_of(read_bytes(compressed(c.method, c.damage))), c.messages);
}

// The sound package in blocks of 64 bytes: chunk 0 of 8 blocks (the header's tables), chunk 1
// of 6 (the objects' data); the chunk table at 0x75, chunk 0 at 0xA1 in the file.
const auto entry = [](std::size_t chunk, std::size_t field, std::uint32_t value) {
    // Sets a field of a chunk table entry: 0 UncompressedOffset, 1 UncompressedSize, 2
    // CompressedOffset, 3 CompressedSize. Thus entry(1, 2, ...) writes at 0x75 + 16 + 8 = 0x8D.
    // The captures are copies because the returned lambda outlives this call's parameters.
    return [=](Bytes& bytes, const ThirdLayout& layout) { put32_at(bytes, layout.chunk_table_at + 16 * chunk + 4 * field, value); };
};
const auto header = [](std::size_t chunk, std::size_t at, std::uint32_t value) {
    // Sets a 32-bit value in a chunk's own header, at a byte offset: 0 the tag, 4 BlockSize, 8
    // CompressedSize, 12 UncompressedSize, and from 16 on 8 bytes per block, compressed size
    // first. Thus header(1, 16, ...) changes the compressed size of chunk 1's first block.
    return [=](Bytes& bytes, const ThirdLayout& layout) { put32_at(bytes, layout.chunks[chunk].compressed_offset + at, value); };
};

// Blocks are numbered through the chunks: block 2 of chunk 1 is blocks[10], after the 8 of chunk
// 0. Ends are start plus size: chunk 1 takes 433 bytes in the file, so moved to 100000 it ends at
// 0x18851. With the entries swapped, the file's bytes before the first chunk end at 0x1B2: its
// data starts at 0x1D2, less the 32 bytes of chunk table that the uncompressed package does not
// have. A broken block in the tables is expected alone, with no findings from the tables
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedChunks,
    ::testing::Values(
        Damage{"flipped_zlib_byte", ThirdCompression::zlib,
               [](Bytes& b, const ThirdLayout& l) { b[block_data_at(b, l, 1, 2) + 3] ^= 0x5A; },
               {"blocks[10] at 0x00000292: does not decompress (zlib error -3)"}},
        Damage{"flipped_zlib_byte_in_the_tables", ThirdCompression::zlib,
               [](Bytes& b, const ThirdLayout& l) { b[block_data_at(b, l, 0, 1) + 3] ^= 0x5A; },
               {"blocks[1] at 0x0000011E: does not decompress (zlib error -3)"}},
        Damage{"flipped_lzo_byte", ThirdCompression::lzo,
               [](Bytes& b, const ThirdLayout& l) { b[block_data_at(b, l, 1, 2)] ^= 0xFF; },
               {"blocks[10] at 0x00000318: does not decompress (LZO error -5)"}},
        Damage{"truncated_chunk", ThirdCompression::zlib,
               [](Bytes& b, const ThirdLayout& l) { b.resize(l.chunks[1].compressed_offset + 40); },
               {"chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00000383, past the end of the file "
                "(506 bytes)"}},
        Damage{"chunk_outside_file", ThirdCompression::zlib, entry(1, 2, 100000),
               {"chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00018851, past the end of the file "
                "(899 bytes)"}},
        Damage{"chunk_inside_summary", ThirdCompression::zlib, entry(1, 2, 20),
               {"chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x00000014 starts inside the summary "
                "(161 bytes)"}},
        Damage{"chunks_overlap", ThirdCompression::zlib, entry(1, 2, 0xA5),
               {"chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x000000A5 shares bytes with that of "
                "chunks[0], which ends at 0x000001D2"}},
        Damage{"chunks_out_of_order", ThirdCompression::zlib,
               [](Bytes& b, const ThirdLayout& l) {
                   // The chunks' entries swapped: the second's data comes first in the file.
                   for (std::size_t k = 0; k < 16; ++k) std::swap(b[l.chunk_table_at + k], b[l.chunk_table_at + 16 + k]);
               },
               {"chunks[0].UncompressedOffset at 0x00000075: starts at 0x00000263 of the uncompressed package, where "
                "the file's bytes before it end at 0x000001B2",
                "chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x000000A1 comes before that of "
                "chunks[0] at 0x000001D2",
                "chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000081 of the uncompressed package, where "
                "chunks[0] ends at 0x000003AB"}},
        Damage{"chunks_not_contiguous", ThirdCompression::zlib, entry(1, 0, 0x267),
               {"chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000267 of the uncompressed package, where "
                "chunks[0] ends at 0x00000263"}},
        Damage{"chunk_value_negative", ThirdCompression::zlib, entry(0, 1, 0xFFFFFFFF),
               {"chunks[0].UncompressedSize at 0x00000079: UncompressedSize -1 is negative",
                "chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000263 of the uncompressed package, where "
                "chunks[0] ends at 0x00000080"}},
        Damage{"chunk_tag", ThirdCompression::zlib, header(1, 0, 0x12345678),
               {"chunks[1].Tag at 0x000001D2: tag 0x12345678 is not the package tag 0x9E2A83C1"}},
        Damage{"block_size", ThirdCompression::zlib, header(1, 4, 0),
               {"chunks[1].BlockSize at 0x000001D6: BlockSize 0 is not positive"}},
        Damage{"header_total", ThirdCompression::zlib, header(1, 12, 329),
               {"chunks[1].UncompressedSize at 0x000001DE: UncompressedSize 329 in the chunk's header, 328 in the "
                "chunk table",
                "chunks[1].UncompressedSize at 0x000001DE: the blocks hold 328 uncompressed bytes, the chunk's header "
                "329"}},
        Damage{"compressed_total", ThirdCompression::zlib, header(1, 8, 10),
               {"chunks[1].CompressedSize at 0x000001DA: the blocks hold 369 compressed bytes, more than the chunk's "
                "header's 10"}},
        Damage{"block_over_block_size", ThirdCompression::zlib,
               [](Bytes& b, const ThirdLayout& l) {
                   // One byte too many for this block and, on the next line, one too few for its
                   // neighbour: 65 + 63 is still 128, so the chunk's total stays 328 and no
                   // finding about the total joins those about the blocks.
                   put32_at(b, l.chunks[1].compressed_offset + 16 + 4, 65);
                   // The second block's uncompressed size: 16 bytes of header, 8 for the first
                   // block's pair, 4 for this block's compressed size.
                   put32_at(b, l.chunks[1].compressed_offset + 16 + 12, 63);
               },
               {"blocks[8].UncompressedSize at 0x000001E6: UncompressedSize 65 is more than the chunk's BlockSize 64",
                "blocks[8] at 0x00000212: decompresses to 64 bytes, 65 stated",
                "blocks[9] at 0x00000247: decompresses to 64 bytes, 63 stated"}},
        Damage{"block_past_chunk", ThirdCompression::zlib, header(1, 16, 5000),
               {"blocks[8].CompressedSize at 0x000001E2: compressed data ends at 0x0000159A, past the end of its "
                "chunk at 0x00000383"}},
        Damage{"compression_unknown", ThirdCompression::zlib,
               [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.field_at.at("CompressionFlags"), 8); },
               {"header.CompressionFlags at 0x0000006D: CompressionFlags 8 is none of 1 (zlib), 2 (LZO) and 4 (LZX): "
                "the chunks were not read"}}),
    [](const ::testing::TestParamInfo<Damage>& param) { return std::string(param.param.name); });

TEST(CompressedPackages, LzxBlocksAreNotDecodedAndTheNoteSaysSo) {
    // The blocks stay zlib data and just the flag says LZX. That is enough, since the test expects
    // them to be left undecoded.
    const Bytes bytes = compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) {
        put32_at(b, l.field_at.at("CompressionFlags"), 4);
    });
    const ThirdReading r = read_bytes(bytes);
    EXPECT_EQ(r.report.finding_count, 0u);
    EXPECT_EQ(r.notes, std::vector<std::string>{"LZX-compressed: its blocks were not decoded (no Debian library "
                                                "exposes an LZX decoder), nor the tables read"});
    // The chunk checks need no decompression.
    const ThirdReading outside = read_bytes(compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) {
        put32_at(b, l.field_at.at("CompressionFlags"), 4);
        // CompressedOffset of chunk 1, one entry of 16 bytes and two fields into the table. It now
        // points far beyond the file's 899 bytes, which has to be found from the table alone.
        put32_at(b, l.chunk_table_at + 16 + 8, 100000);
    }));
    EXPECT_EQ(outside.report.finding_count, 1u);
}

TEST(CompressedPackages, AnImageLargerThanTheBoundIsNotDecoded) {
    ReadingLimits limits;
    // Below the 939 bytes of the image but above the 128 of the two 64-byte blocks that come
    // first, so it is the stated total that has to be held against the bound.
    limits.max_image_size = 512;
    const ThirdReading r = read_bytes(compressed(ThirdCompression::zlib), limits);
    // Reaching the bound is a limit of the reading and no fault of the package, so it gives a note
    // and no finding.
    EXPECT_EQ(r.report.finding_count, 0u);
    EXPECT_EQ(r.notes, std::vector<std::string>{"the uncompressed package of 939 bytes is larger than the bound of 512 "
                                                "bytes (--max-entry-size): its blocks were not decoded, nor the tables "
                                                "read"});
}

TEST(CompressedPackages, EveryByteFlippedOrCutGivesFindingsOrNoneButNeverMore) {
    // Each damage is read without a crash (the sanitizers' builds watch) and without a hang.
    for (const ThirdCompression method : {ThirdCompression::zlib, ThirdCompression::lzo}) {
        const Bytes sound = compressed(method);
        // Starting at 0 includes the empty file among the cuts; the longest cut lacks one byte.
        for (std::size_t at = 0; at < sound.size(); ++at) {
            Bytes flipped = sound;
            // XOR with a nonzero value changes the byte whatever it was, so no round repeats the
            // sound package.
            flipped[at] ^= 0xA5;
            // The result is dropped on purpose: whether a changed byte gives a finding depends on
            // where it lies, and the test asks just that the reading returns.
            read_bytes(flipped);
            const Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(at));
            read_bytes(cut);
        }
    }
}

}  // namespace
}  // namespace corvane::third

namespace corvane::third {
namespace {

TEST(CompressedPackages, AChunkCountOf2To31CostsNothing) {
    Bytes bytes = testing::compressed(testing::ThirdCompression::zlib);
    // compressed() does not hand out its layout, so the same package is built a second time to get
    // it. The export, the method and the block size must stay equal to those in the fixture, or
    // the field's place would not fit the bytes changed below.
    testing::ThirdLayout layout;
    testing::sound_third_package(868).export_object({.class_ref = -2, .object_name = 5, .serial_size = 300})
        .compress(testing::ThirdCompression::zlib, 64)
        .build(layout);
    // The chunk table starts at 0x75 with 16 bytes an entry, so entry 48 starts at 117 + 768 = 885
    // (0x375) and would end at 901, past the 899 bytes of the file. The reading has to stop there,
    // after 48 entries rather than 2^31 - 1.
    testing::put32_at(bytes, layout.field_at.at("CompressedChunks"), 0x7FFFFFFF);
    MemoryRange range(bytes);
    const ThirdReading r = read_third_generation(range);
    // An assertion that ends the test, because the next line takes the first finding and must not
    // do so on an empty list.
    ASSERT_EQ(r.report.findings.size(), 1u);
    EXPECT_EQ(deep::finding_message(r.report.findings[0]),
              "chunks[48].UncompressedOffset at 0x00000375: runs past the end of the file (899 bytes)");
}

}  // namespace
}  // namespace corvane::third
