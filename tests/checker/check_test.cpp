// The package check end to end: console text, problem boxes, results and I/O failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "checker/package_check.h"
#include "run/check_boxes.h"
#include "fixtures/package_builder.h"
#include "tests/run/recording_ui.h"
#include "tests/temp_dir.h"

namespace corvane {
namespace {

using fixtures::Bytes;
using fixtures::bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;
using testing::ProcessEnded;
using testing::RecordingUi;
using testing::ShownBox;

// After check_open_file exactly one of the two optionals is set, so comparing result with 0 or -1
// also fails when the process ended instead of returning.
struct Outcome {
    std::optional<int> result;       // set when the check returned
    std::optional<int> exit_status;  // set when it ended the process
    std::string console;
    std::vector<ShownBox> boxes;
};

// Checks the package in the open file.
Outcome check_open_file(std::FILE* file, const std::string& name) {
    // Declared outside the try block, so the console text and boxes recorded before a ProcessEnded
    // throw can still be copied into the outcome.
    RecordingUi ui;
    Outcome outcome;
    {
        package::PackageStream stream(file);
        // The exception stands for the end of the process. It leaves check_package before the
        // assignment happens, so result stays empty and exit_status alone tells how the run
        // finished.
        try {
            outcome.result = check_package(stream, name, ui);
        } catch (const ProcessEnded& ended) {
            outcome.exit_status = ended.status;
        }
    }
    outcome.console = ui.console;
    outcome.boxes = ui.boxes;
    return outcome;
}

// Writes the package as a file, opens it "rb" and checks it.
Outcome check_bytes(const Bytes& content, const std::string& name = "pkg.u") {
    // Declared before the file is opened and destroyed after fclose, so the directory object
    // outlives the open file.
    testing::TempDir dir;
    const std::string path = dir.write(name, content);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // EXPECT rather than ASSERT, because gtest's fatal assertions can be used only in functions
    // that return void.
    EXPECT_NE(file, nullptr);
    // The check gets the bare name, not the temporary path, so tests can compare a box caption
    // with a fixed string such as "bad.u".
    const Outcome outcome = check_open_file(file, name);
    std::fclose(file);
    return outcome;
}

// Returns what follows the last newline, or the whole text if there is none. For a check stopped
// among the names that is the open line without its "OK"; for a report that ended in a newline it
// is empty.
std::string ends_with_name_line(const Outcome& outcome) {
    const std::size_t line = outcome.console.rfind('\n');
    return outcome.console.substr(line == std::string::npos ? 0 : line + 1);
}

// The two leading newlines are the two blank lines after the last table's line. The newline that
// ends that line itself is not part of this text.
const std::string_view ok_line = "\n\nPackage file seems to be OK!\n";

// Three names at 0x40, two exports at 0x7A and one import at 0x9C, as the example run shows.
TEST(CheckPackage, SoundPackageWritesTheFullReportAndPasses) {
    // The second argument forces the encoded length: 70000000 would fit in four bytes but is
    // written in five. The long value is the last field of the first export and the first field of
    // the second, so a wrong size for either shifts what follows.
    const Bytes five = compact_index(70000000, 5);
    const Bytes one = compact_index(1);
    // The offsets follow from the entry sizes. The header ends at 0x38 and one generation entry of
    // 8 bytes puts the names at 0x40. A name takes a length byte, its text, a zero and 4 more
    // bytes: 18 + 20 + 20 = 58, giving 0x7A. Each export has 9 bytes of compact values and 8 fixed
    // ones, so two take 34 bytes and the imports start at 0x9C.
    const Bytes content = PackageBuilder()
                              .version(68)
                              .generation_entries(1)
                              .name("Core.Object1")
                              .name("Engine.Actor12")
                              .name("Engine.Pawn123")
                              .export_entry(one, one, one, one, five)
                              .export_entry(five, one, one, one, one)
                              .import_entry(one, one, one)
                              .build();
    const Outcome outcome = check_bytes(content);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.console, R"(PackageVersion  68
NameCount       3 (offset 0x00000040)
ExportCount     2 (offset 0x0000007A)
ImportCount     1 (offset 0x0000009C)

Generation checking (0x00000038): OK
Name checking       (0x00000040): OK
Export checking     (0x0000007A): OK
Import checking     (0x0000009C): OK


Package file seems to be OK!
)");
    EXPECT_TRUE(outcome.boxes.empty());
}

struct LayoutCase {
    std::uint32_t version;
    const char* console;
};

// 63: heritage, zero-terminated names; 64 and 67: heritage, length-prefixed; 68: generation.
TEST(CheckPackage, VersionSelectsTheLayoutAndTheNameEncoding) {
    // Version 63 puts the names at 0x2C plus two heritage entries of 16 bytes, 0x4C; two
    // zero-terminated names of 9 bytes end at 0x5E. From 64 on the length byte makes them 10
    // bytes, so the exports move to 0x60. Version 68 has a longer header, 0x38, but smaller
    // entries.
    const LayoutCase cases[] = {
        {63, R"(PackageVersion  63
NameCount       2 (offset 0x0000004C)
ExportCount     1 (offset 0x0000005E)
ImportCount     1 (offset 0x0000006B)

Heritage checking   (0x0000002C): OK
Name checking       (0x0000004C): OK
Export checking     (0x0000005E): OK
Import checking     (0x0000006B): OK


Package file seems to be OK!
)"},
        {64, R"(PackageVersion  64
NameCount       2 (offset 0x0000004C)
ExportCount     1 (offset 0x00000060)
ImportCount     1 (offset 0x0000006D)

Heritage checking   (0x0000002C): OK
Name checking       (0x0000004C): OK
Export checking     (0x00000060): OK
Import checking     (0x0000006D): OK


Package file seems to be OK!
)"},
        {67, R"(PackageVersion  67
NameCount       2 (offset 0x0000004C)
ExportCount     1 (offset 0x00000060)
ImportCount     1 (offset 0x0000006D)

Heritage checking   (0x0000002C): OK
Name checking       (0x0000004C): OK
Export checking     (0x00000060): OK
Import checking     (0x0000006D): OK


Package file seems to be OK!
)"},
        {68, R"(PackageVersion  68
NameCount       2 (offset 0x00000048)
ExportCount     1 (offset 0x0000005C)
ImportCount     1 (offset 0x00000069)

Generation checking (0x00000038): OK
Name checking       (0x00000048): OK
Export checking     (0x0000005C): OK
Import checking     (0x00000069): OK


Package file seems to be OK!
)"},
    };
    for (const LayoutCase& c : cases) {
        // The count of 2 also applies to version 68, where the entries are generation entries of 8
        // bytes: 0x38 + 2 * 8 = 0x48, the name offset expected above.
        const Bytes content =
            PackageBuilder().version(c.version).heritage_entries(2).name("None").name("Core").exports(1).imports(1).build();
        const Outcome outcome = check_bytes(content);
        EXPECT_EQ(outcome.result, 0) << c.version;
        EXPECT_EQ(outcome.console, c.console) << c.version;
    }
}

// A zero-terminated name is read only up to its zero, so a length-prefixed reading of the same
// bytes must not pass: the encoding really follows the version.
TEST(CheckPackage, ZeroTerminatedNamesAreNotReadAsLengthPrefixed) {
    const Bytes content = PackageBuilder().version(63).name("None").exports(1).imports(1).build();
    EXPECT_EQ(check_bytes(content).result, 0);
    // The order of calls matters: name() runs while the version is still 63, so the bytes stay
    // zero-terminated and only the label becomes 64. Read as a compact index, 'N' and 'o' (0x4E,
    // 0x6F) give 14 + 111 * 64 = 7118, a length far beyond this small file.
    const Bytes relabelled = PackageBuilder().version(63).name("None").exports(1).imports(1).version(64).build();
    EXPECT_EQ(check_bytes(relabelled).result, -1);
}

// Low half 61 with high half 1 is 65597, compared whole: generation layout, length-prefixed names.
TEST(CheckPackage, VersionWithAHighHalfIsComparedWhole) {
    const Bytes content = PackageBuilder().version(65597).generation_entries(0).name("None").exports(1).imports(1).build();
    const Outcome outcome = check_bytes(content);
    EXPECT_EQ(outcome.result, 0);
    // 22 characters are the 14 of the word, two spaces, five digits and the newline.
    EXPECT_EQ(outcome.console.substr(0, 22), "PackageVersion  65597\n");
    // With no generation entries the table is empty, so both checks report the same offset 0x38. A
    // comparison of the low half alone would have chosen the heritage layout, whose table starts
    // at 0x2C.
    EXPECT_NE(outcome.console.find("\nGeneration checking (0x00000038): OK\nName checking       (0x00000038): OK\n"),
              std::string::npos);
}

TEST(CheckPackage, WrongSignatureWritesNothingAndShowsProblemTwo) {
    const Outcome outcome = check_bytes(PackageBuilder().signature(0x9E2A83C2u).name("A").exports(1).imports(1).build(), "bad.u");
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.console, "");
    ASSERT_EQ(outcome.boxes.size(), 1u);
    // The last field is the console text at the moment the box was shown. It is empty because the
    // signature is judged before the summary is written.
    EXPECT_EQ(outcome.boxes[0], (ShownBox{"Incorrect signature (not a real package)", "bad.u", BoxIcon::error, ""}));
}

TEST(CheckPackage, AnyOfTheSevenHeaderValuesZeroShowsProblemSixAfterTheSummary) {
    using Setter = PackageBuilder& (PackageBuilder::*)(std::uint32_t);
    // Pointers to the builder's setters let one loop cover the seven header values. A fresh
    // builder in each round means that a single value is zero at a time.
    const Setter zeroed[] = {&PackageBuilder::version,      &PackageBuilder::name_count,  &PackageBuilder::name_offset,
                             &PackageBuilder::export_count, &PackageBuilder::export_offset, &PackageBuilder::import_count,
                             &PackageBuilder::import_offset};
    for (const Setter set : zeroed) {
        PackageBuilder builder;
        // The tables are added before the setter runs, so the zero replaces a value that would
        // otherwise be valid.
        builder.name("None").exports(1).imports(1);
        (builder.*set)(0);
        const Outcome outcome = check_bytes(builder.build());
        EXPECT_EQ(outcome.result, -1);
        ASSERT_EQ(outcome.boxes.size(), 1u);
        EXPECT_EQ(outcome.boxes[0].text, "One of the package tables doesn't exist");
        EXPECT_EQ(outcome.console.substr(0, 16), "PackageVersion  ");
        // The summary's last line closes with a parenthesis and is followed by one blank line; no
        // table check has begun.
        EXPECT_TRUE(outcome.console.ends_with(")\n\n"));
        // Equal texts show both that the summary was complete when the box appeared and that
        // nothing was written after it.
        EXPECT_EQ(outcome.boxes[0].console_before, outcome.console);
    }
}

struct NameCase {
    const char* what;
    Bytes length;
    Bytes name_bytes;
    std::optional<ProblemCode> problem;  // none: the file passes
};

TEST(CheckPackage, LengthPrefixedNamesBetweenNothingAndTheLimit) {
    // 254 letters and the final zero make 255 bytes, the longest name whose bytes are still read
    // and checked. One byte more and the name is judged by the file size instead.
    const Bytes long_name = [] {
        Bytes b(254, 'n');
        b.push_back(0);
        return b;
    }();
    // A name passes when its first zero is its last byte. In "length 6, zeros at 2 and 5" the
    // final byte is zero, yet the name ends early at index 2, so it is a mismatch. Length 0 leaves
    // no room for the zero and fails too, also when written as a sign bit with magnitude 0. A
    // negative length has its own problem code.
    const NameCase cases[] = {
        {"length 0", compact_index(0), {}, problem::name_size_mismatch},
        {"sign with magnitude 0", bytes({0x80}), {}, problem::name_size_mismatch},
        {"length 1, zero byte", compact_index(1), {0}, std::nullopt},
        {"length 1, non-zero byte", compact_index(1), {'x'}, problem::name_size_mismatch},
        {"length 6, zeros at 2 and 5", compact_index(6), {'a', 'b', 0, 'c', 'd', 0}, problem::name_size_mismatch},
        {"length 4, no zero", compact_index(4), {'a', 'b', 'c', 'd'}, problem::name_size_mismatch},
        {"length 255 in a long form", compact_index(255, 5), long_name, std::nullopt},
        {"negative length", compact_index(-3), {'a', 'b', 0}, problem::negative_length},
    };
    for (const NameCase& c : cases) {
        PackageBuilder builder;
        // A good name follows the tested one, so a case that passes also shows that the walk moved
        // on to the right place.
        builder.version(69).name_with_length(c.length, c.name_bytes).name("After").exports(1).imports(1);
        const Outcome outcome = check_bytes(builder.build(), "names.u");
        if (!c.problem) {
            EXPECT_EQ(outcome.result, 0) << c.what;
            EXPECT_TRUE(outcome.console.ends_with(ok_line)) << c.what;
            continue;
        }
        EXPECT_EQ(outcome.result, -1) << c.what;
        ASSERT_EQ(outcome.boxes.size(), 1u) << c.what;
        EXPECT_EQ(outcome.boxes[0].text, problem_messages[*c.problem]) << c.what;
        EXPECT_EQ(outcome.boxes[0].caption, "names.u");
        // The line is still open because "OK" is written after the whole table has passed. With no
        // generation entries the names start right after the 56-byte header, at 0x38.
        EXPECT_EQ(ends_with_name_line(outcome), "Name checking       (0x00000038): ") << c.what;
        }
}

// A name table that is the last thing in the file, after the export and import tables.
Bytes package_ending_with_names(const Bytes& name_table, std::uint32_t name_count, std::uint32_t version = 69) {
    // The package is built once without names to learn its size, which is the offset where
    // trailing bytes will land. The same builder then points its name table there and appends the
    // raw bytes. Nothing that changes the layout may come between the two builds, or the offset
    // would no longer match.
    PackageBuilder layout;
    layout.version(version).exports(1).imports(1);
    const std::uint32_t names_at = static_cast<std::uint32_t>(layout.build().size());
    return layout.name_offset(names_at).name_count(name_count).trailing(name_table).build();
}

// Writes the length and then `left` filler bytes, with no closing zero and nothing after the name.
// The two numbers are independent, so a name can claim more than the file holds.
Bytes long_name_with_bytes_left(std::int32_t length, std::size_t left) {
    Bytes table = compact_index(length);
    table.resize(table.size() + left, 'q');
    return table;
}

TEST(CheckPackage, NamesLongerThanTheLimitAreBoundByTheFileSize) {
    // 256 is the smallest length that is not read byte by byte. The filler holds no zero, yet the
    // name passes: it needs just enough bytes after its length, and the 4 bytes that normally
    // follow a name may be missing at the end of the file.
    const Outcome fits = check_bytes(package_ending_with_names(long_name_with_bytes_left(256, 256), 1));
    EXPECT_EQ(fits.result, 0);

    const Outcome more = check_bytes(package_ending_with_names(long_name_with_bytes_left(256, 300), 1));
    EXPECT_EQ(more.result, 0);

    // One byte too few. The whole file is larger than 256 bytes, so this fails because the bound
    // is the number of bytes left after the length, not the total size that the message speaks of.
    const Outcome faked = check_bytes(package_ending_with_names(long_name_with_bytes_left(256, 255), 1));
    EXPECT_EQ(faked.result, -1);
    ASSERT_EQ(faked.boxes.size(), 1u);
    EXPECT_EQ(faked.boxes[0].text, "An index number is faked (major than total file size)");
    EXPECT_TRUE(ends_with_name_line(faked).starts_with("Name checking       (0x"));
}

// The bound comes from the open file, not from its path: here the path names another file,
// of the other outcome, by the time the check runs (as when a deploy tool renames over it).
TEST(CheckPackage, SizeBoundComesFromTheOpenFileNotItsPath) {
    const Bytes faked = package_ending_with_names(long_name_with_bytes_left(256, 255), 1);
    const Bytes fits = package_ending_with_names(long_name_with_bytes_left(256, 256), 1);
    struct SwapCase {
        const Bytes& opened;
        const Bytes& at_path_later;
        int result;
    };
    // Both directions are needed. A size taken from the path would turn each expected result into
    // the other one, while a single case could pass for another reason.
    const SwapCase cases[] = {{faked, fits, -1}, {fits, faked, 0}};
    for (const SwapCase& c : cases) {
        testing::TempDir dir;
        const std::string path = dir.write("pkg.u", c.opened);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const std::string other = dir.write("other.u", c.at_path_later);
        // Where the rename succeeds, the open stream still refers to the old file while the path
        // leads to the new one.
        const bool swapped = std::rename(other.c_str(), path.c_str()) == 0;
        if (swapped) {
            EXPECT_EQ(check_open_file(file, "pkg.u").result, c.result);
        }
        // Closed before the skip below, since GTEST_SKIP returns from the test.
        std::fclose(file);
        // Windows keeps the name of an open file: nothing can be swapped under it.
        if (!swapped) GTEST_SKIP() << "an open file's name cannot be replaced here";
    }
}

TEST(CheckPackage, ZeroTerminatedNameRunningIntoTheEndPasses) {
    // Three names are counted but there are bytes for one. The first takes "abc" up to the end of
    // the file, and the other two start beyond it, read nothing and pass.
    const Outcome outcome = check_bytes(package_ending_with_names({'a', 'b', 'c'}, 3, 60));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.console.ends_with(ok_line));
}

TEST(CheckPackage, HeritageEntriesBeyondTheEndStillPass) {
    // Heritage entries are 16 bytes, so a million of them reach some 16 million bytes past this
    // file. The check still passes, unlike a generation table cut short, which ends the process.
    const Bytes content = PackageBuilder().version(66).name("None").exports(1).imports(1).heritage_count(1000000).build();
    EXPECT_EQ(check_bytes(content).result, 0);
}

// An export without data (SerialSize 0, in any form) has no SerialOffset: texture packages end
// with such exports, and a walk that read an offset after them would run past the end of a sound
// file. Any other size, a negative one too, has one. The export table here ends the file.
TEST(CheckPackage, ExportsWithoutDataHaveNoSerialOffset) {
    const Bytes one = compact_index(1);
    struct TableCase {
        const char* what;
        // An empty second member means that no SerialOffset is written for that export.
        std::vector<std::pair<Bytes, Bytes>> sizes_and_offsets;  // of the exports, in order
        int repeat;
    };
    // The long form of 0 carries 6 + 7 + 7 + 7 = 27 payload bits in its first four bytes, all
    // zero. The 0x20 in the fifth byte then stands for 2^32, which falls out of a 32-bit value and
    // leaves 0. So the size has to be judged by its decoded value, not by its bytes. The last case
    // makes 12,000 exports, enough for a long walk.
    const TableCase cases[] = {
        {"last export without data", {{compact_index(16), compact_index(70)}, {compact_index(0), {}}}, 1},
        {"sign with magnitude 0", {{compact_index(16), compact_index(70)}, {fixtures::bytes({0x80}), {}}}, 1},
        {"a long form of 0", {{fixtures::bytes({0x40, 0x80, 0x80, 0x80, 0x20}), {}}}, 1},
        {"negative size, offset follows", {{compact_index(0), {}}, {compact_index(-3), compact_index(9000)}}, 1},
        {"many, a third without data",
         {{compact_index(300), compact_index(8192)}, {compact_index(0), {}}, {compact_index(-1), compact_index(2)}},
         4000},
    };
    for (const TableCase& c : cases) {
        PackageBuilder exports_only;
        for (int r = 0; r < c.repeat; ++r)
            for (const auto& [size, offset] : c.sizes_and_offsets) exports_only.export_entry(one, one, one, size, offset);
        const Bytes table = exports_only.build();
        // The first builder serves just to encode the exports. Their bytes are the range between
        // its export and import offsets.
        const Bytes entries(table.begin() + exports_only.layout_export_offset(), table.begin() + exports_only.layout_import_offset());
        PackageBuilder builder;
        builder.name("None").exports(1).imports(1);
        const auto count = static_cast<std::uint32_t>(c.sizes_and_offsets.size() * static_cast<std::size_t>(c.repeat));
        // The header is pointed at the copied table, which is appended last; the builder's own
        // single export stays in place unused. With nothing behind the table, one offset read too
        // many would hit the end of the file and end the process.
        builder.export_offset(builder.layout_trailing_offset()).export_count(count).trailing(entries);
        const Outcome outcome = check_bytes(builder.build());
        EXPECT_EQ(outcome.result, 0) << c.what << ": " << outcome.console;
        EXPECT_TRUE(outcome.console.ends_with(ok_line)) << c.what;
        EXPECT_TRUE(outcome.boxes.empty()) << c.what;
    }
}

struct FailureCase {
    const char* what;
    Bytes content;
    std::string console_ending;  // the line left open when the process ended
};

TEST(CheckPackage, ReadsRunningPastTheEndEndTheProcessWithoutAProblem) {
    // 35 bytes are one short of the 36 read before the signature is judged, so the end of the file
    // comes first. Three generation entries need bytes up to 56 + 24 = 80, and the cut leaves 70.
    // 0x80000000 is negative as a signed offset: the move to the table fails before the export
    // line is begun, so the console ends with the names' "OK".
    const FailureCase cases[] = {
        {"file of 35 bytes", Bytes(35, 0), ""},
        {"generation table cut short", PackageBuilder().generation_entries(3).name("A").exports(1).imports(1).truncate_to(70).build(),
         "Generation checking (0x00000038): "},
        {"export table longer than the file", PackageBuilder().name("A").exports(2).imports(1).export_count(50).build(),
         "Export checking     (0x0000003F): "},
        {"import table longer than the file", PackageBuilder().name("A").exports(1).imports(1).import_count(2).build(),
         "Import checking     (0x0000004C): "},
        {"name table past the end", PackageBuilder().name("A").exports(1).imports(1).name_offset(5000).build(),
         "Name checking       (0x00001388): "},
        {"negative export offset", PackageBuilder().name("A").exports(1).imports(1).export_offset(0x80000000u).build(),
         "OK\n"},
    };
    for (const FailureCase& c : cases) {
        const Outcome outcome = check_bytes(c.content);
        EXPECT_EQ(outcome.exit_status, 1) << c.what;
        EXPECT_FALSE(outcome.result.has_value()) << c.what;
        ASSERT_EQ(outcome.boxes.size(), 1u) << c.what;
        EXPECT_EQ(outcome.boxes[0].caption, "I/O Error") << c.what;
        EXPECT_EQ(outcome.boxes[0].icon, BoxIcon::error);
        EXPECT_TRUE(outcome.console.ends_with(c.console_ending)) << c.what << ": " << outcome.console;
        }
    EXPECT_EQ(check_bytes(cases[1].content).boxes[0].text, "Unexpected end of file");
    // Indexes 1 and 5 depend on the order of the cases above. The expected text comes from
    // strerror because its wording differs between platforms.
    EXPECT_EQ(check_bytes(cases[5].content).boxes[0].text, std::strerror(EINVAL));
}

// Codes 0 to 8 have a message. The largest unsigned value is tried as well, since it would be -1
// if the code were compared as a signed number.
TEST(ProblemText, CodesAboveEightAreNotRecognized) {
    EXPECT_EQ(problem_text(8), "Negative sign bug used. This file is HACKED!!!");
    EXPECT_EQ(problem_text(0), problem_messages[0]);
    EXPECT_EQ(problem_text(9), "Error not recognized");
    EXPECT_EQ(problem_text(0xFFFFFFFFu), "Error not recognized");
}

// Counts that nothing in the file backs: the work must follow the file's size, not its counts.
TEST(CheckPackage, HostileCountsFinishAtOnce) {
    // No clock is used: work that followed the counts would show as a test that does not finish.
    // With version 60 the heritage and zero-terminated name tables pass without their entries
    // being present, so the export table is the first whose entries must be read, and the process
    // ends there.
    const Outcome heritage = check_bytes(fixtures::hostile_counts_package(60));
    EXPECT_EQ(heritage.exit_status, 1);
    EXPECT_EQ(heritage.console, R"(PackageVersion  60
NameCount       4294967295 (offset 0x0000002C)
ExportCount     4294967295 (offset 0x00000032)
ImportCount     4294967295 (offset 0x00000038)

Heritage checking   (0x0000002C): OK
Name checking       (0x0000002C): OK
Export checking     (0x00000032): )");

    // In the generation layout the first table is already read, so the same kind of counts stops
    // one step earlier.
    const Outcome generation = check_bytes(fixtures::hostile_counts_package(69));
    EXPECT_EQ(generation.exit_status, 1);
    EXPECT_TRUE(generation.console.ends_with("\n\nGeneration checking (0x00000038): "));
    ASSERT_EQ(generation.boxes.size(), 1u);
    EXPECT_EQ(generation.boxes[0].text, "Unexpected end of file");
}

// Billions of zero-terminated names past the end: each would read nothing and move 4 bytes.
TEST(CheckPackage, ZeroTerminatedNamesPastTheEndAreCountedNotWalked) {
    // At 4 bytes a name, 4294967295 names move the position by about 17 GB, so the sum does not
    // fit in 32 bits.
    const Outcome outcome = check_bytes(package_ending_with_names({'x', 0}, 0xFFFFFFFFu, 60));
    EXPECT_EQ(outcome.result, 0);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The verdict behind check_package: what it found, with the console text and no box.
TEST(JudgePackage, TellsEachOutcomeWithItsData) {
    struct VerdictCase {
        const char* what;
        Bytes content;
        CheckVerdict::Outcome outcome;
        ProblemCode problem;
        // Empty means that the verdict must carry no failure.
        std::string failure;  // the I/O failure's description
    };
    // The negative length has no name bytes after it, so the verdict must come from the length
    // alone. A table offset that cannot be reached has its own outcome, apart from io_failure, but
    // carries a failure description as well.
    const VerdictCase cases[] = {
        {"sound", PackageBuilder().name("None").exports(1).imports(1).build(), CheckVerdict::Outcome::passed, 0, ""},
        {"signature", PackageBuilder().signature(0).name("None").exports(1).imports(1).build(),
         CheckVerdict::Outcome::problem, problem::incorrect_signature, ""},
        {"negative length", PackageBuilder().version(69).name_with_length(compact_index(-3), {}).exports(1).imports(1).build(),
         CheckVerdict::Outcome::problem, problem::negative_length, ""},
        {"cut short", Bytes(35, 0), CheckVerdict::Outcome::io_failure, 0, "Unexpected end of file"},
        {"negative offset", PackageBuilder().name("A").exports(1).imports(1).export_offset(0x80000000u).build(),
         CheckVerdict::Outcome::table_offset_too_large, 0, std::strerror(EINVAL)},
    };
    for (const VerdictCase& c : cases) {
        testing::TempDir dir;
        const std::string path = dir.write("pkg.u", c.content);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string console;
        StringConsole sink(&console);
        // Declared outside the block because it is examined after the stream is gone and the file
        // closed.
        CheckVerdict verdict;
        {
            package::PackageStream stream(file);
            verdict = judge_package(stream, sink);
        }
        std::fclose(file);
        EXPECT_EQ(verdict.outcome, c.outcome) << c.what;
        EXPECT_EQ(verdict.problem, c.problem) << c.what;
        EXPECT_EQ(verdict.failure.has_value(), !c.failure.empty()) << c.what;
        // The guard keeps a failed expectation above from turning into access to an empty
        // optional.
        if (verdict.failure) {
            EXPECT_EQ(verdict.failure->description(), c.failure) << c.what;
        }
        // The same bytes go through check_package, so both ways of running the check must write
        // identical console text.
        EXPECT_EQ(console, check_bytes(c.content).console) << c.what;
    }
}

// A name's problem comes with the name's index and the offset of its entry, wherever the check
// meets it: in the loop over the names the buffer holds, on a name that loop leaves, across a
// refill, and in the 6000th name. Other outcomes have no place.
TEST(JudgePackage, TellsWhichNameHasTheProblem) {
    struct PlaceCase {
        const char* what;
        Bytes length;
        Bytes name;
        ProblemCode problem;
    };
    // The claim of 100000 must exceed what is left wherever the name stands. The worst place is
    // index 0, followed by 5999 names "After" of 11 bytes each, about 66,000 bytes, plus the small
    // export and import tables.
    const PlaceCase cases[] = {
        {"zero inside", compact_index(5), {'a', 0, 'b', 'c', 0}, problem::name_size_mismatch},
        {"length 0", compact_index(0), {}, problem::name_size_mismatch},
        {"negative", compact_index(-7), {}, problem::negative_length},
        {"longer than the file", compact_index(100000), {}, problem::faked_index},
    };
    for (const PlaceCase& c : cases) {
        for (const std::uint32_t at : {0u, 1u, 2999u, 3000u, 5999u}) {
            PackageBuilder builder;
            builder.version(69).generation_entries(1);
            // Text lengths run from 1 to 40, so entries start at uneven offsets and a flawed one
            // can fall anywhere in a buffer.
            for (std::uint32_t i = 0; i < at; ++i) builder.name(std::string(1 + i * 7 % 40, 'n'));
            // Must be taken before the flawed name is added: the end of the names so far is where
            // its entry will begin.
            const std::uint32_t entry_offset = builder.layout_export_offset();
            builder.name_with_length(c.length, c.name);
            for (std::uint32_t i = at + 1; i < 6000; ++i) builder.name("After");
            package::PackageStream stream(builder.exports(1).imports(1).build());
            std::string console;
            StringConsole sink(&console);
            const CheckVerdict verdict = judge_package(stream, sink);
            EXPECT_EQ(verdict.problem, c.problem) << c.what << " at " << at;
            // Fatal, because the next two checks look inside the optional.
            ASSERT_TRUE(verdict.place.has_value()) << c.what << " at " << at;
            EXPECT_EQ(verdict.place->name_index, at) << c.what;
            EXPECT_EQ(verdict.place->offset, entry_offset) << c.what << " at " << at;
        }
    }
    package::PackageStream signature(PackageBuilder().signature(0).name("None").exports(1).imports(1).build());
    std::string console;
    StringConsole sink(&console);
    EXPECT_FALSE(judge_package(signature, sink).place.has_value());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The verdict carries the header's bytes as far as the check read them, for the readings after it.
TEST(JudgePackage, CarriesTheHeaderBytesItRead) {
    struct HeaderCase {
        const char* what;
        Bytes content;
        std::size_t length;
        std::optional<std::uint16_t> file_version;
    };
    // A wrong signature stops the reading after 36 bytes. A good one lets the rest of the header
    // be read, 8 bytes more in the heritage layout and 20 more in the generation layout, giving 44
    // and 56. The version stays empty without the signature, even though its bytes may have been
    // read.
    const HeaderCase cases[] = {
        {"generation layout", PackageBuilder().version(68).name("None").exports(1).imports(1).build(), 56, 68},
        {"heritage layout", PackageBuilder().version(67).name("None").exports(1).imports(1).build(), 44, 67},
        {"no signature", PackageBuilder().signature(0).name("None").exports(1).imports(1).build(), 36, std::nullopt},
        {"cut in the header", Bytes(20, 0xC1), 20, std::nullopt},
    };
    for (const HeaderCase& c : cases) {
        package::PackageStream stream(std::span<const unsigned char>(c.content.data(), c.content.size()));
        StringConsole sink;
        const CheckVerdict verdict = judge_package(stream, sink);
        EXPECT_EQ(verdict.header.length, c.length) << c.what;
        // The expected length does not exceed the content's size in any case above, so the
        // compared range stays inside it.
        EXPECT_TRUE(std::equal(c.content.begin(), c.content.begin() + static_cast<std::ptrdiff_t>(c.length),
                               verdict.header.bytes.begin()))
            << c.what;
        const std::optional<package::PackageVersion> version = verdict.header.version();
        EXPECT_EQ(version.has_value(), c.file_version.has_value()) << c.what;
        if (version && c.file_version) {
            EXPECT_EQ(version->file_version, *c.file_version) << c.what;
        }
    }
}

}  // namespace
}  // namespace corvane
