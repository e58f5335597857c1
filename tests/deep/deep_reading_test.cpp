// The deep reading: every kind of finding with its exact text, sound packages of each layout,
// the order of findings, and headers whose counts nothing in the file backs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "deep/deep_reading.h"
#include "tests/deep/deep_fixtures.h"
#include "fixtures/package_builder.h"
#include "tests/temp_dir.h"

namespace corvane::deep {
namespace {

using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::ExportObject;
using fixtures::ImportObject;
using fixtures::PackageBuilder;
using testing::add_exports;
using testing::add_imports;
using testing::add_names;
using testing::sound_package;
using testing::with_export;
using testing::with_import;

std::optional<DeepReport> read_deeply(const Bytes& content) {
    corvane::testing::TempDir dir;
    const std::string path = dir.write("pkg.u", content);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    std::optional<DeepReport> report;
    {
        package::PackageStream stream(file);
        report = read_package_deeply(stream, content.size());
    }
    std::fclose(file);
    return report;
}

std::string text_of(const DeepReport& report) {
    std::string text;
    for (const Finding& finding : report.findings) text += finding_text(finding) + "\n";
    return text;
}

struct SoundCase {
    std::uint32_t version_field;
    std::uint16_t file_version;
    std::uint16_t licensee;
};

class SoundPackage : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundPackage, HasNoFindings) {
    const SoundCase& c = GetParam();
    const std::optional<DeepReport> report = read_deeply(sound_package(c.version_field).build());
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(*report), "");
    EXPECT_EQ(report->finding_count, 0u);
    EXPECT_EQ(report->fault_count(), 0u);
    EXPECT_EQ(report->file_version, c.file_version);
    EXPECT_EQ(report->licensee, c.licensee);
    EXPECT_EQ(report->read_as_base_layout(), c.licensee != 0);
}

INSTANTIATE_TEST_SUITE_P(EachLayout, SoundPackage,
                         ::testing::Values(SoundCase{63, 63, 0}, SoundCase{64, 64, 0}, SoundCase{67, 67, 0},
                                           SoundCase{68, 68, 0}, SoundCase{(29u << 16) | 128u, 128, 29}));

// One or two fixtures per kind, with the exact text of what they find.
struct FindingCase {
    const char* name;
    std::function<Bytes()> package;
    const char* text;
};

void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.name; }

class Findings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(Findings, AreReportedWithTheirPlaceValueAndBound) {
    const std::optional<DeepReport> report = read_deeply(GetParam().package());
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(*report), GetParam().text);
    EXPECT_EQ(report->finding_count, report->findings.size());
}

const FindingCase finding_cases[] = {
    {"VersionBelowTheCoveredOnes", [] { return sound_package(60).build(); },
     "  header at 0x00000004: file version 60 is not covered (61 to 177): nothing else was read\n"},
    {"VersionOfALaterEngine", [] { return sound_package(868).build(); },
     "  header at 0x00000004: file version 868 is not covered (61 to 177): nothing else was read\n"},

    {"HeaderCutShort", [] { return sound_package(68).truncate_to(50).build(); },
     "  header at 0x00000000: the header needs 56 bytes, the file has 50\n"},
    {"NegativeCount", [] { return sound_package(68).name_count(0xFFFFFFFBu).build(); },
     // Without names every name reference is outside, and import 1 cannot be the class that
     // export 0 takes it for.
     "  names at 0x0000000C: NameCount -5 is negative\n"
     "  imports[0].ClassPackage at 0x000000CA: name index 0 outside the name table (0 names)\n"
     "  imports[0].ClassName at 0x000000CB: name index 3 outside the name table (0 names)\n"
     "  imports[0].ObjectName at 0x000000D0: name index 1 outside the name table (0 names)\n"
     "  imports[1].ClassPackage at 0x000000D1: name index 0 outside the name table (0 names)\n"
     "  imports[1].ClassName at 0x000000D2: name index 2 outside the name table (0 names)\n"
     "  imports[1].ObjectName at 0x000000D7: name index 4 outside the name table (0 names)\n"
     "  exports[0].Class at 0x00000097: class reference -2 is imports[1], whose ClassName is not \"Class\"\n"
     "  exports[0].ObjectName at 0x0000009D: name index 5 outside the name table (0 names)\n"
     "  exports[1].ObjectName at 0x000000AE: name index 6 outside the name table (0 names)\n"
     "  exports[2].ObjectName at 0x000000BF: name index 4 outside the name table (0 names)\n"},
    {"NegativeOffset", [] { return sound_package(68).import_offset(0x80000000u).build(); },
     "  imports at 0x00000020: ImportOffset -2147483648 is negative\n"},
    {"TableStartsPastTheEnd", [] { return sound_package(64).export_offset(0x100000).build(); },
     "  exports at 0x00000018: ExportOffset 0x00100000 is at or past the end of the file (240 bytes)\n"},
    {"EntriesRunPastTheEnd",
     [] { return PackageBuilder().version(68).current_generation().name("Core").import_object({}).import_count(2).build(); },
     "  imports[1].ClassPackage at 0x00000051: runs past the end of the file (81 bytes)\n"},
    {"EntryCutInsideAField",
     [] { return PackageBuilder().version(68).current_generation().name("Core").import_object({}).truncate_to(78).build(); },
     "  imports[0].Package at 0x0000004C: runs past the end of the file (78 bytes)\n"},
    {"GenerationsRunPastTheEnd", [] { return sound_package(68).generation_count(40).build(); },
     "  generations[23].NameCount at 0x000000F4: runs past the end of the file (244 bytes)\n"},
    {"NameRunsPastTheEnd",
     [] {
         return PackageBuilder().version(68).current_generation().name("Core").name_with_length(compact_index(60), {})
             .build();
     },
     "  names[1].Name at 0x0000004A: runs past the end of the file (79 bytes)\n"},

    {"HeritageStartsInsideTheHeader", [] { return sound_package(64).heritage_offset(36).build(); },
     "  heritage at 0x00000028: the table at 0x00000024 starts inside the header\n"},
    {"TablesShareBytes", [] { return sound_package(64).heritage_offset(60).build(); },
     "  names at 0x00000010: the table at 0x0000003C shares bytes with the heritage table at 0x0000003C\n"},

    {"NoGenerations", [] { return sound_package(68).generation_count(0).build(); },
     "  generations at 0x00000034: GenerationCount is 0, at least 1 expected\n"},
    {"LastGenerationDiffers",
     [] {
         PackageBuilder builder = PackageBuilder().version(69).generation(3, 7).generation(2, 6);
         add_names(builder);
         add_exports(builder);
         add_imports(builder);
         return builder.build();
     },
     "  generations[1].ExportCount at 0x00000040: the last generation has 2 exports, the header 3\n"
     "  generations[1].NameCount at 0x00000044: the last generation has 6 names, the header 7\n"},

    {"NameLengthZero",
     [] { return PackageBuilder().version(64).name("Core").name_with_length(compact_index(0), {}).name("X").build(); },
     "  names[1].Name at 0x00000036: name length 0 is not positive\n"},
    {"Utf16NameWithZeroInside",
     [] { return PackageBuilder().version(64).name_with_length(compact_index(-3), {'a', 'b', 0}).build(); },
     "  names[0].Name at 0x0000002C: UTF-16 name of 3 characters has a zero before its end\n"},
    {"Utf16NameWithoutFinalZero",
     [] { return PackageBuilder().version(68).current_generation().name("Core").name_with_length(compact_index(-2), {'a', 0, 'b', 0}).build(); },
     "  names[1].Name at 0x0000004A: UTF-16 name of 2 characters does not end with a zero\n"},
    {"Utf16NamePastTheEnd",
     [] { return PackageBuilder().version(68).current_generation().name("Core").name_with_length(compact_index(-40), {'a', 0}).build(); },
     "  names[1].Name at 0x0000004A: runs past the end of the file (81 bytes)\n"},
    {"Utf16NameTooLong",
     [] { return PackageBuilder().version(68).current_generation().name("Core").utf16_name(std::u16string(64, u'N')).name("X").build(); },
     "  names[1].Name at 0x0000004A: name of 64 characters, more than 63\n"},
    {"NameWithoutFinalZero",
     [] { return PackageBuilder().version(68).current_generation().name_with_length(compact_index(3), {'a', 'b', 'c'}).build(); },
     "  names[0].Name at 0x00000040: name of 3 bytes does not end with a zero\n"},
    {"NameWithZeroInside",
     [] { return PackageBuilder().version(68).current_generation().name_with_length(compact_index(4), {'a', 0, 'b', 0}).build(); },
     "  names[0].Name at 0x00000040: name of 4 bytes has a zero before its end\n"},

    {"NameTooLong",
     [] { return PackageBuilder().version(68).current_generation().name("Core").name(std::string(64, 'N')).name("X").build(); },
     "  names[1].Name at 0x0000004A: name of 64 characters, more than 63\n"},
    {"ZeroTerminatedNameTooLong",
     [] { return PackageBuilder().version(62).name(std::string(100, 'N')).build(); },
     "  names[0].Name at 0x0000002C: name of 100 characters, more than 63\n"},

    {"ExportNameIndex", [] { return with_export(68, {.object_name = 5120}); },
     "  exports[3].ObjectName at 0x000000D0: name index 5120 outside the name table (7 names)\n"},
    {"ImportNameIndex", [] { return with_import(68, {.class_package = -1, .class_name = 7, .object_name = 2}); },
     "  imports[2].ClassPackage at 0x000000D8: name index -1 outside the name table (7 names)\n"
     "  imports[2].ClassName at 0x000000D9: name index 7 outside the name table (7 names)\n"},

    {"ExportObjectIndex", [] { return with_export(68, {.super_ref = 5, .package = -3}); },
     "  exports[3].Super at 0x000000CB: object reference 5 outside the export table (4 exports)\n"
     "  exports[3].Package at 0x000000CC: object reference -3 outside the import table (2 imports)\n"},
    {"ImportObjectIndex", [] { return with_import(68, {.package = 4}); },
     "  imports[2].Package at 0x000000DA: object reference 4 outside the export table (3 exports)\n"},

    {"ClassIsAnImportThatIsNoClass", [] { return with_export(68, {.class_ref = -1}); },
     "  exports[3].Class at 0x000000CA: class reference -1 is imports[0], whose ClassName is not \"Class\"\n"},
    {"ClassIsAnExportThatIsNoClass", [] { return with_export(68, {.class_ref = 1}); },
     "  exports[3].Class at 0x000000CA: class reference 1 is exports[0], whose own Class is not 0\n"},

    {"OuterCycle",
     [] {
         PackageBuilder builder = sound_package(68);
         // 3 -> 4 -> 5 -> 3, and 6 into that cycle; 7 is its own outer.
         builder.export_object({.package = 5}).export_object({.package = 6}).export_object({.package = 4});
         builder.export_object({.package = 4}).export_object({.package = 8});
         return builder.build();
     },
     "  exports[3].Package at 0x000000CC: outer reference 5: following Package references comes back here after 3 steps\n"
     "  exports[7].Package at 0x000000FC: outer reference 8: following Package references comes back here after 1 step\n"},

    {"OuterCycleAfterOutersOfEarlierExports",
     [] {
         PackageBuilder builder = sound_package(68);
         // Up to 15 each export's outer is the one before. From 16, the first whose outer comes
         // after it: 16 -> 18 -> 15, and 17 -> 20 -> 19 -> 20.
         for (std::int32_t index = 3; index < 16; ++index) builder.export_object({.package = index});
         builder.export_object({.package = 19}).export_object({.package = 21}).export_object({.package = 16});
         builder.export_object({.package = 21}).export_object({.package = 20});
         return builder.build();
     },
     "  exports[19].Package at 0x0000018C: outer reference 21: following Package references comes back here after 2 steps\n"},

    {"OuterCycleAmongExportsWithoutOuters",
     [] {
         PackageBuilder builder = sound_package(68);
         // 70 -> 150 -> 130 -> 70, and 190 into that cycle, among exports whose outer is none,
         // an import or an earlier export; the outers are kept from 10 (10 -> 12) on, so the
         // cycle's kept outers lie in three words of 64 exports and far from their indexes.
         for (std::int32_t index = 3; index < 200; ++index) {
             const std::int32_t package = index == 10    ? 13
                                          : index == 70  ? 151
                                          : index == 150 ? 131
                                          : index == 130 ? 71
                                          : index == 190 ? 151
                                          : index % 5 == 0 ? -1
                                          : index % 7 == 0 ? index
                                                           : 0;
             builder.export_object({.package = package});
         }
         return builder.build();
     },
     "  exports[70].Package at 0x000003F0: outer reference 151: following Package references comes back here after 3 steps\n"},

    {"SerialSizeNegative", [] { return with_export(68, {.serial_size = -5}); },
     "  exports[3].SerialSize at 0x000000D5: SerialSize -5 is negative\n"},
    {"SerialOffsetNegative", [] { return with_export(68, {.serial_size = 4, .serial_offset = -1}); },
     "  exports[3].SerialOffset at 0x000000D6: SerialOffset -1 is negative\n"},
    {"SerialDataPastTheEnd", [] { return with_export(68, {.serial_size = 100, .serial_offset = 250}); },
     "  exports[3].SerialOffset at 0x000000D7: data ends at 0x0000015E, past the end of the file (259 bytes)\n"},

    {"SerialDataOverlapsTheHeader", [] { return with_export(68, {.serial_size = 8, .serial_offset = 50}); },
     "  exports[3].SerialOffset at 0x000000D6: data at 0x00000032 shares bytes with the header at 0x00000000\n"},
    {"SerialDataOverlapsTwoTables", [] { return with_export(64, {.serial_size = 20, .serial_offset = 200}); },
     "  exports[3].SerialOffset at 0x000000D2: data at 0x000000C8 shares bytes with the import table at 0x000000D4\n"
     "  exports[3].SerialOffset at 0x000000D2: data at 0x000000C8 shares bytes with the export table at 0x00000093\n"},
};

INSTANTIATE_TEST_SUITE_P(EachKind, Findings, ::testing::ValuesIn(finding_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Long tables are read eight entries at a time where the buffer holds them, and the entries
// left over one by one: a fault is found alike in every place of a block and after the blocks.
// Each fault goes into one of 24 exports (or imports) added to the sound package, all the others
// sound, at every index those take.
struct EntryFault {
    const char* name;
    ExportObject fault_export;
    ImportObject fault_import;
    bool in_imports;
    std::vector<std::tuple<Kind, std::string, std::int64_t>> expected;  // kind, field, value
    bool import_is_no_class = false;  // and the export that names it as a class has a finding
};

void PrintTo(const EntryFault& c, std::ostream* out) { *out << c.name; }

class FaultInABlock : public ::testing::TestWithParam<EntryFault> {};

TEST_P(FaultInABlock, IsFoundAtEveryIndex) {
    using testing::Name;
    constexpr int added = 24;
    const EntryFault& c = GetParam();
    const ExportObject sound_export{.class_ref = -2, .object_name = Name::my_texture};
    const ImportObject sound_import{.class_package = Name::core, .class_name = Name::class_name, .package = -1,
                                    .object_name = Name::texture};
    for (int at = 0; at < added; ++at) {
        PackageBuilder builder = sound_package(68);
        for (int i = 0; i < added; ++i) {
            if (c.in_imports)
                builder.import_object(i == at ? c.fault_import : sound_import);
            else
                builder.export_object(i == at ? c.fault_export : sound_export);
        }
        // The import at this index is named as a class by one more export, exports[3].
        const std::int32_t naming_class = -(2 + at) - 1;
        if (c.in_imports) builder.export_object({.class_ref = naming_class, .object_name = Name::my_texture});
        const std::optional<DeepReport> report = read_deeply(builder.build());
        ASSERT_TRUE(report);
        const std::uint32_t index = static_cast<std::uint32_t>((c.in_imports ? 2 : 3) + at);
        std::vector<std::tuple<Kind, std::string, std::int64_t>> found;
        for (const Finding& finding : report->findings) {
            const bool at_index = finding.table == (c.in_imports ? Table::imports : Table::exports) && finding.index == index;
            const bool naming_it = c.in_imports && finding.table == Table::exports && finding.index == 3u;
            ASSERT_TRUE(at_index || naming_it) << at << ": " << finding_text(finding);
            found.emplace_back(finding.kind, std::string(finding.field), finding.value);
        }
        std::vector<std::tuple<Kind, std::string, std::int64_t>> expected = c.expected;
        if (c.import_is_no_class) expected.emplace_back(Kind::class_not_class, "Class", naming_class);
        EXPECT_EQ(found, expected) << "at " << at;
    }
}

const EntryFault entry_faults[] = {
    {"ExportNameIndex", {.class_ref = -2, .object_name = 5120}, {}, false, {{Kind::name_index, "ObjectName", 5120}}},
    {"ExportObjectIndexes", {.class_ref = 90, .super_ref = -30, .package = 5000}, {}, false,
     {{Kind::object_index, "Class", 90}, {Kind::object_index, "Super", -30}, {Kind::object_index, "Package", 5000}}},
    {"ClassIsAnImportThatIsNoClass", {.class_ref = -1}, {}, false, {{Kind::class_not_class, "Class", -1}}},
    {"ClassIsAnExportThatIsNoClass", {.class_ref = 1}, {}, false, {{Kind::class_not_class, "Class", 1}}},
    {"SerialSizeNegative", {.class_ref = -2, .serial_size = -5}, {}, false, {{Kind::serial_outside_file, "SerialSize", -5}}},
    {"SerialOffsetNegative", {.class_ref = -2, .serial_size = 4, .serial_offset = -1}, {}, false,
     {{Kind::serial_outside_file, "SerialOffset", -1}}},
    {"SerialDataPastTheEnd", {.class_ref = -2, .serial_size = 100, .serial_offset = 0x7FFFFF00}, {}, false,
     {{Kind::serial_outside_file, "SerialOffset", 0x7FFFFF00 + 100}}},
    {"SerialDataOverlapsTheHeader", {.class_ref = -2, .serial_size = 8, .serial_offset = 50}, {}, false,
     {{Kind::serial_overlaps_table, "SerialOffset", 50}}},
    {"ImportNameIndexes", {}, {.class_package = -1, .class_name = 7, .package = -1, .object_name = 900}, true,
     {{Kind::name_index, "ClassPackage", -1}, {Kind::name_index, "ClassName", 7}, {Kind::name_index, "ObjectName", 900}},
     true},
    {"ImportObjectIndex", {}, {.class_package = 0, .class_name = 2, .package = 4000, .object_name = 4}, true,
     {{Kind::object_index, "Package", 4000}}},
    {"ImportThatIsNoClass", {}, {.class_package = 0, .class_name = 3, .package = -1, .object_name = 4}, true, {}, true},
};

INSTANTIATE_TEST_SUITE_P(EachPlace, FaultInABlock, ::testing::ValuesIn(entry_faults),
                         [](const auto& test) { return std::string(test.param.name); });

// Header and table extents first, then names, imports and exports by entry, and within an entry
// by field in layout order, whatever order the reading meets them in.
TEST(DeepReading, ListsFindingsInTableEntryAndFieldOrder) {
    PackageBuilder builder = PackageBuilder().version(68).generation(9, 9);
    builder.name("Core").name(std::string(70, 'L')).name("Class");
    builder.export_object({.class_ref = 2, .super_ref = 9, .package = 2, .object_name = 3, .serial_size = -1});
    builder.export_object({.class_ref = 7, .package = 1, .object_name = -4});
    builder.import_object({.class_package = 5, .class_name = 2, .package = 6, .object_name = 8});
    builder.import_offset(20);
    const std::optional<DeepReport> report = read_deeply(builder.build());
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(*report),
              "  generations[0].ExportCount at 0x00000038: the last generation has 9 exports, the header 2\n"
              "  generations[0].NameCount at 0x0000003C: the last generation has 9 names, the header 3\n"
              "  imports at 0x00000020: the table at 0x00000014 starts inside the header\n"
              "  names[1].Name at 0x0000004A: name of 70 characters, more than 63\n"
              "  imports[0].Package at 0x00000016: object reference 10616832 outside the export table (2 exports)\n"
              "  exports[0].Class at 0x000000A2: class reference 2 is exports[1], whose own Class is not 0\n"
              "  exports[0].Super at 0x000000A3: object reference 9 outside the export table (2 exports)\n"
              "  exports[0].Package at 0x000000A4: outer reference 2: following Package references comes back here after 2 steps\n"
              "  exports[0].ObjectName at 0x000000A8: name index 3 outside the name table (3 names)\n"
              "  exports[0].SerialSize at 0x000000AD: SerialSize -1 is negative\n"
              "  exports[1].Class at 0x000000AF: object reference 7 outside the export table (2 exports)\n"
              "  exports[1].ObjectName at 0x000000B5: name index -4 outside the name table (3 names)\n");
}

// SerialOffset follows every SerialSize but 0 (a negative one included): exports without data
// of each form of 0, with a negative size and its offset, and with data, read in step through
// tables small enough for one walk, as large as a block or two, and large enough for the
// guessed walks. Only the negative sizes are found; an entry read out of step would take the
// offset 1000 for the next export's Class.
TEST(DeepReading, ReadsSerialOffsetAfterEverySerialSizeButZero) {
    using testing::Name;
    const Bytes one_thousand = compact_index(1000);
    for (const int exports : {4, 16, 1600}) {
        PackageBuilder builder = sound_package(68);
        std::string expected;
        for (int i = 0; i < exports; ++i) {
            const Bytes texture_class = compact_index(-2), none = compact_index(0), name = compact_index(Name::my_texture);
            switch (i % 4) {
                case 0: builder.export_entry(texture_class, none, name, compact_index(0), {}); break;
                case 1: builder.export_entry(texture_class, none, name, fixtures::bytes({0x80}), {}); break;
                case 2: builder.export_entry(texture_class, none, name, compact_index(-5), one_thousand); break;
                case 3: builder.export_object({.class_ref = -2, .object_name = Name::my_texture, .serial_size = 4}); break;
            }
        }
        const std::optional<DeepReport> report = read_deeply(builder.build());
        ASSERT_TRUE(report);
        std::size_t negative = 0;
        for (const Finding& finding : report->findings) {
            EXPECT_EQ(finding.cause, Cause::serial_size_negative) << exports << ": " << finding_text(finding);
            EXPECT_EQ(finding.index, std::uint32_t(3 + 4 * negative + 2)) << exports;
            ++negative;
        }
        EXPECT_EQ(negative, static_cast<std::size_t>(exports / 4)) << exports;
    }
}

// Short names are tested for zeros 16 bytes at a time below 32 characters, a word at a time
// from there: a sound name of each length on both sides of those bounds reads without a finding,
// and one with a zero in place of its last character is found, wherever the test looks.
TEST(DeepReading, FindsAZeroInsideShortNamesOfEveryLength) {
    for (const int characters : {1, 2, 15, 16, 17, 30, 31, 32, 33, 47, 48, 62}) {
        std::string sound(static_cast<std::size_t>(characters), 'N');
        Bytes broken(sound.begin(), sound.end());
        broken.back() = 0;
        broken.push_back(0);
        PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core").name(sound);
        builder.name_with_length(compact_index(characters + 1), broken);
        for (int more = 0; more < 8; ++more) builder.name("Padding");
        const std::optional<DeepReport> report = read_deeply(builder.build());
        ASSERT_TRUE(report);
        char expected[120];
        std::snprintf(expected, sizeof expected, "  names[2].Name at 0x%08X: name of %d bytes has a zero before its end\n",
                      0x4A + characters + 6, characters + 1);
        EXPECT_EQ(text_of(*report), expected) << characters << " characters";
    }
}

// From file version 64 a negative length is a name of UTF-16 characters, which some games write
// in sound packages: read as any other name, "Class" among them, whatever the layout, and
// however many (enough of them here that characters fall across the stream's buffer ends).
TEST(DeepReading, ReadsUtf16NamesAsTheEngineDoes) {
    for (const std::uint32_t version : {64u, 68u, 156u | 36u << 16})
    for (const int more_names : {0, 9000}) {
        PackageBuilder builder;
        builder.version(version);
        if ((version & 0xFFFFu) > 67)
            builder.current_generation();
        else
            builder.heritage_entries(1);
        builder.utf16_name(u"Core").utf16_name(u"Engine").utf16_name(u"CLASS").utf16_name(u"Package");
        builder.utf16_name(u"Texture").name("MyTexture").utf16_name(u"DM-FullHouse1\u00e9");
        for (int i = 0; i < more_names; ++i) builder.utf16_name(std::u16string(static_cast<std::size_t>(1 + i % 40), u'\u0441'));
        testing::add_exports(builder);
        testing::add_imports(builder);
        const std::optional<DeepReport> report = read_deeply(builder.build());
        ASSERT_TRUE(report);
        EXPECT_EQ(text_of(*report), "") << version << ", " << more_names;
    }
}

TEST(DeepReading, ComparesClassNamesWithoutRegardToCase) {
    PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core").name("CLASS").name("X");
    builder.import_object({.class_package = 0, .class_name = 1, .object_name = 2});
    builder.export_object({.class_ref = -1, .object_name = 2});
    const std::optional<DeepReport> report = read_deeply(builder.build());
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(*report), "");
}

// A package that holds "Class" more often than the few names compared directly: each import of
// a class is still one, whichever "Class" it names.
TEST(DeepReading, FindsClassesAmongManyNamesCalledClass) {
    PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core").name("Object");
    for (int i = 0; i < 6; ++i) builder.name("Class");
    for (int i = 0; i < 6; ++i) builder.import_object({.class_package = 0, .class_name = 2 + i, .object_name = 1});
    builder.import_object({.class_package = 0, .class_name = 1, .object_name = 1});
    for (int i = 1; i <= 7; ++i) builder.export_object({.class_ref = -i, .object_name = 1});
    const std::optional<DeepReport> report = read_deeply(builder.build());
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(*report),
              "  exports[6].Class at 0x000000E0: class reference -7 is imports[6], whose ClassName is not \"Class\"\n");
}

TEST(DeepReading, ReadsNothingOfAFileWithoutTheSignature) {
    EXPECT_FALSE(read_deeply(sound_package(68).signature(0x12345678u).build()));
    EXPECT_FALSE(read_deeply({0xC1, 0x83, 0x2A}));
    EXPECT_FALSE(read_deeply({}));
}

TEST(DeepReading, TellsAFileThatEndsBeforeItsVersion) {
    const std::optional<DeepReport> report = read_deeply({0xC1, 0x83, 0x2A, 0x9E, 0x44});
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->version_known);
    EXPECT_EQ(text_of(*report), "  header at 0x00000000: the header needs 44 bytes, the file has 5\n");
    EXPECT_EQ(report->fault_count(), 1u);
}

TEST(DeepReading, CountsAnUncoveredVersionAsInformationOnly) {
    const std::optional<DeepReport> report = read_deeply(sound_package(868).build());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->finding_count, 1u);
    EXPECT_EQ(report->fault_count(), 0u);
    EXPECT_EQ(report->findings.front().kind, Kind::version_not_covered);
}

// Places and numbers as the JSON form gives them, for one finding of each shape.
TEST(DeepReading, GivesEachFindingItsTablePlaceValueAndBound) {
    const std::optional<DeepReport> report = read_deeply(with_export(68, {.super_ref = 5}));
    ASSERT_TRUE(report);
    ASSERT_EQ(report->findings.size(), 1u);
    const Finding& entry = report->findings.front();
    EXPECT_EQ(entry.kind, Kind::object_index);
    EXPECT_EQ(entry.table, Table::exports);
    EXPECT_EQ(entry.index, 3u);
    EXPECT_EQ(entry.field, "Super");
    EXPECT_EQ(entry.offset, 0xCBu);
    EXPECT_EQ(entry.value, 5);
    EXPECT_EQ(entry.bound, 4);

    const std::optional<DeepReport> table = read_deeply(sound_package(68).name_count(0xFFFFFFFFu).build());
    ASSERT_TRUE(table);
    const Finding& whole = table->findings.front();
    EXPECT_EQ(whole.kind, Kind::table_outside_file);
    EXPECT_EQ(whole.table, Table::names);
    EXPECT_FALSE(whole.index);
    EXPECT_EQ(whole.field, "");
    EXPECT_EQ(whole.offset, 12u);
    EXPECT_EQ(whole.value, -1);
}

// More findings than are kept: the first ones in order, and the count of all.
TEST(DeepReading, KeepsTheFirstFindingsAndCountsTheRest) {
    PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core");
    for (int i = 0; i < 6000; ++i) builder.import_object({.class_package = 1, .class_name = 1});
    const std::optional<DeepReport> report = read_deeply(builder.build());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->finding_count, 12000u);
    ASSERT_EQ(report->findings.size(), kept_findings);
    EXPECT_EQ(report->left_out(), 2000u);
    EXPECT_EQ(report->findings.back().index, 4999u);
    EXPECT_EQ(report->findings.back().field, "ClassName");
}

// A Class that names a later export is judged once the export table is read; its findings
// still take their places among the first ones kept, by entry and field. Every tenth export of
// 12,000 naming the next one leaves few such findings; every one of them more than the reading
// notes aside, so that it reads the table again for them. (The table crosses the end of the
// stream's buffer.)
TEST(DeepReading, KeepsFindingsJudgedAfterTheExportTableInTheirPlaces) {
    for (const int every : {10, 1}) {
        PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core").name("Class");
        builder.import_object({.class_package = 0, .class_name = 1, .object_name = 0});
        std::vector<std::pair<std::uint32_t, std::string>> expected;
        for (int i = 0; i < 12'000; ++i) {
            // Export i + 1's own Class is not 0, so it is no class.
            const bool names_next = i % every == 0 && i + 1 < 12'000;
            builder.export_object({.class_ref = names_next ? i + 2 : -1, .super_ref = 99'999, .object_name = 0});
            if (names_next) expected.emplace_back(i, "Class");
            expected.emplace_back(i, "Super");
        }
        const std::optional<DeepReport> report = read_deeply(builder.build());
        ASSERT_TRUE(report);
        EXPECT_EQ(report->finding_count, expected.size()) << every;
        ASSERT_EQ(report->findings.size(), kept_findings) << every;
        for (std::size_t k = 0; k < kept_findings; ++k) {
            const Finding& finding = report->findings[k];
            ASSERT_EQ(finding.index, expected[k].first) << every << " " << k;
            ASSERT_EQ(finding.field, expected[k].second) << every << " " << k;
            ASSERT_EQ(finding.kind, expected[k].second == "Class" ? Kind::class_not_class : Kind::object_index);
        }
    }
}

// A Class that names an import is no class unless the import's ClassName is "Class", and one
// that names an earlier export unless that export's own Class is 0: told apart wherever they
// are, with a few imports of class "Class" and with many, and with the first export of Class 0
// late in the table.
TEST(DeepReading, TellsClassesFromOtherObjectsAmongManyEntries) {
    for (const int every : {40, 3, 1}) {
        PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core").name("Class").name("Texture");
        constexpr int imports = 100, exports = 60;
        for (int i = 0; i < imports; ++i)
            builder.import_object({.class_package = 0, .class_name = i % every == 0 ? 1 : 2, .object_name = 2});
        std::vector<std::int64_t> expected;
        for (int i = 0; i < imports; ++i) {
            builder.export_object({.class_ref = -(i + 1)});
            if (i % every != 0) expected.push_back(-(i + 1));
        }
        // Exports imports + j: of Class 0 (a class) for j = 30, 37, 44, ...; then exports naming each.
        for (int j = 0; j < exports; ++j) builder.export_object({.class_ref = j >= 30 && j % 7 == 2 ? 0 : -1});
        for (int j = 0; j < exports; ++j) {
            builder.export_object({.class_ref = imports + j + 1});
            if (!(j >= 30 && j % 7 == 2)) expected.push_back(imports + j + 1);
        }
        const std::optional<DeepReport> report = read_deeply(builder.build());
        ASSERT_TRUE(report);
        std::vector<std::int64_t> found;
        for (const Finding& finding : report->findings) {
            ASSERT_EQ(finding.kind, Kind::class_not_class) << every << ": " << finding_text(finding);
            found.push_back(finding.value);
        }
        EXPECT_EQ(found, expected) << every;
    }
}

// 64 bytes whose counts claim the most entries there can be: the reading stops where the file
// does, and keeps nothing for entries the file cannot hold.
TEST(DeepReading, ReadsAHostileHeaderOnlyAsFarAsTheFileGoes) {
    const std::optional<DeepReport> negative = read_deeply(fixtures::hostile_counts_package(69));
    ASSERT_TRUE(negative);
    EXPECT_EQ(text_of(*negative),
              "  generations at 0x00000034: GenerationCount -1 is negative\n"
              "  names at 0x0000000C: NameCount -1 is negative\n"
              "  imports at 0x0000001C: ImportCount -1 is negative\n"
              "  exports at 0x00000014: ExportCount -1 is negative\n");

    Bytes largest = fixtures::hostile_counts_package(69);
    for (const std::size_t at : {12u, 20u, 28u, 52u}) largest[at + 3] = 0x7F;  // 2^31 - 1
    const std::optional<DeepReport> report = read_deeply(largest);
    ASSERT_TRUE(report);
    EXPECT_EQ(text_of(*report),
              "  generations[1].ExportCount at 0x00000040: runs past the end of the file (64 bytes)\n"
              "  names at 0x00000010: the table at 0x0000002C starts inside the header\n"
              "  exports at 0x00000018: the table at 0x00000032 starts inside the header\n"
              "  names[0].Name at 0x0000002C: name length 0 is not positive\n"
              "  imports[1].ClassName at 0x00000040: runs past the end of the file (64 bytes)\n"
              "  exports[1].Package at 0x00000040: runs past the end of the file (64 bytes)\n");
}

}  // namespace
}  // namespace corvane::deep
