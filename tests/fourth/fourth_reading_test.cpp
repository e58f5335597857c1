// The reading of the fourth and fifth generations: sound packages of each layout, versioned and
// unversioned, split into a .uexp or not; every kind of finding with its exact text; the search
// over layouts for unversioned packages; and the first bytes that tell the generations apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "package/package_stream.h"
#include "fourth/package_reading.h"
#include "third/third_reading.h"
#include "fixtures/package_builder_fourth.h"

namespace corvane::fourth {
namespace {

using fixtures::Bytes;
using fixtures::NameRef;
using fixtures::UassetBuilder;
using fixtures::UassetExport;
using fixtures::UassetFiles;
using fixtures::UassetImport;

// The reading of the package, with its .uexp when it has one.
FourthReading read(const UassetFiles& files, std::optional<EngineRelease> engine = std::nullopt) {
    ReadSettings settings;
    settings.uexp.state = Companion::State::missing;
    if (files.uexp) settings.uexp = {Companion::State::present, files.uexp->size()};
    settings.engine_version = engine;
    package::PackageStream stream{std::span<const unsigned char>(files.uasset)};
    return read_fourth_generation(stream, files.uasset.size(), settings);
}

std::string text_of(const deep::DeepReport& report) {
    std::string text;
    for (const deep::Finding& finding : report.findings) text += finding_text(finding) + "\n";
    return text;
}

struct Layout {
    const char* name;
    std::int32_t legacy, ue4, ue5;
    bool editor;
    bool split;
};

const Layout layouts[] = {
    {"legacy4_482", -4, 482, 0, true, false},      {"legacy6_504", -6, 504, 0, false, true},
    {"legacy6_504_editor", -6, 504, 0, true, false}, {"legacy7_508", -7, 508, 0, false, true},
    {"legacy7_517", -7, 517, 0, false, true},      {"legacy7_517_editor", -7, 517, 0, true, false},
    {"legacy7_518_editor", -7, 518, 0, true, false}, {"legacy7_522", -7, 522, 0, false, true},
    {"legacy7_522_editor", -7, 522, 0, true, false}, {"legacy8_1004", -8, 522, 1004, false, true},
    {"legacy8_1008", -8, 522, 1008, false, true},  {"legacy8_1009", -8, 522, 1009, false, false},
    {"legacy8_1012", -8, 522, 1012, false, true},  {"legacy9_1013", -9, 522, 1013, true, false},
    {"legacy9_1015", -9, 522, 1015, false, true},  {"legacy9_1016", -9, 522, 1016, false, true},
    {"legacy9_1017", -9, 522, 1017, true, true},   {"legacy9_1018", -9, 522, 1018, false, true},
    {"legacy3_342", -3, 342, 0, true, false},      {"legacy2_342", -2, 342, 0, true, false},
    {"legacy5_401", -5, 401, 0, true, false},
};

UassetBuilder sound(const Layout& l) {
    UassetBuilder builder;
    builder.legacy(l.legacy).ue4(l.ue4).ue5(l.ue5).editor_data(l.editor).split(l.split).custom_versions(2);
    builder.typical_content();
    return builder;
}

class SoundUasset : public ::testing::TestWithParam<Layout> {};

TEST_P(SoundUasset, HasNoFindings) {
    const Layout& l = GetParam();
    const FourthReading reading = read(sound(l).build());
    EXPECT_EQ(text_of(reading.report), "");
    EXPECT_FALSE(reading.facts.unversioned);
    ASSERT_TRUE(reading.facts.layout);
    EXPECT_EQ(reading.facts.layout->ue4, l.ue4);
    EXPECT_EQ(reading.facts.split, l.split);
    EXPECT_EQ(reading.facts.generation(), l.ue5 > 0 ? 5 : 4);
    EXPECT_EQ(reading.facts.saved_by, l.ue4 >= 336 ? (l.ue5 > 0 ? "5.4.2-18319896+++UE5+Release-5.4"
                                                                 : "4.27.2-18319896+++UE4+Release-4.27")
                                                   : "18319896");
}

INSTANTIATE_TEST_SUITE_P(EachLayout, SoundUasset, ::testing::ValuesIn(layouts),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Unversioned, each package is read as the layout it was written in, or one that lays it out alike.
struct UnversionedCase {
    const char* name;
    std::int32_t legacy, ue4, ue5;
    bool editor;
    const char* note;
    std::int32_t read_as_ue5 = -1;  // when another layout, which reads it alike, is taken
};

class UnversionedUasset : public ::testing::TestWithParam<UnversionedCase> {};

TEST_P(UnversionedUasset, IsReadAsTheLayoutItWasWrittenIn) {
    const UnversionedCase& c = GetParam();
    UassetBuilder builder;
    builder.legacy(c.legacy).ue4(c.ue4).ue5(c.ue5).editor_data(c.editor).split().unversioned().typical_content();
    const FourthReading reading = read(builder.build());
    EXPECT_EQ(text_of(reading.report), "");
    EXPECT_TRUE(reading.facts.unversioned);
    EXPECT_EQ(reading.facts.layout_note, c.note);
    ASSERT_TRUE(reading.facts.layout);
    EXPECT_EQ(reading.facts.layout->ue5, c.read_as_ue5 >= 0 ? c.read_as_ue5 : c.ue5);
}

INSTANTIATE_TEST_SUITE_P(
    EachLayout, UnversionedUasset,
    ::testing::Values(
        UnversionedCase{"cooked_427", -7, 522, 0, false,
                        "read as 4.27, the only layout under which its tables fit (4.19 to 4.26 lay it out alike)"},
        UnversionedCase{"editor_427", -7, 522, 0, true,
                        "read as 4.27, the only layout under which its tables fit (4.26 lays it out alike)"},
        UnversionedCase{"editor_425", -7, 518, 0, true,
                        "read as 4.25, the only layout under which its tables fit (4.24 lays it out alike)"},
        UnversionedCase{"cooked_415", -7, 510, 0, false, "read as 4.15, the only layout under which its tables fit"},
        UnversionedCase{"cooked_414", -7, 508, 0, false, "read as 4.14, the only layout under which its tables fit"},
        UnversionedCase{"cooked_412", -6, 504, 0, false, "read as 4.12, the only layout under which its tables fit"},
        UnversionedCase{"cooked_50", -8, 522, 1004, false, "read as 5.0, the only layout under which its tables fit"},
        UnversionedCase{"cooked_51", -8, 522, 1008, false, "read as 5.1, the only layout under which its tables fit"},
        UnversionedCase{"cooked_54", -9, 522, 1012, false,
                        "read as 5.5, the only layout under which its tables fit (5.4 lays it out alike)", 1013},
        UnversionedCase{"cooked_56", -9, 522, 1017, false, "read as 5.6, the only layout under which its tables fit"},
        UnversionedCase{"cooked_57", -9, 522, 1018, false, "read as 5.7, the only layout under which its tables fit"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(UnversionedUasset, ThatFitsNoLayoutGetsOnlyWhatEveryLayoutFinds) {
    UassetBuilder builder;
    builder.legacy(-7).ue4(522).split().unversioned().typical_content();
    UassetFiles files = builder.build();
    files.uexp.reset();
    // Cut inside the name table: every layout finds the names run past the end at their start.
    files.uasset.resize(static_cast<std::size_t>(builder.field_offset("NameOffset")) + 200);
    const FourthReading reading = read(files);
    EXPECT_EQ(reading.facts.layout_note,
              "its tables fit none of the layouts known: only what every one of them finds is reported");
    EXPECT_FALSE(reading.facts.layout);
}

// A file is read through a buffer of 128 KiB, whose end falls inside entries; bytes in memory
// are at hand whole. Faults after many sound entries, each past the first buffers, are found
// alike either way, sound entries across a buffer's end are passed.
TEST(UassetThroughAFile, FindsWhatTheSameBytesInMemoryGive) {
    UassetBuilder builder;
    builder.legacy(-7).ue4(522).editor_data(false).split().many_entries(20000, 8000, 8000);
    builder.name(std::string("zero\0inside", 11)).name("AfterTheFault");
    builder.import({.class_package = {900000}, .outer = -1});
    UassetExport late;
    late.outer = 9000;
    late.booleans[0] = 2;
    builder.export_object(late);
    std::vector<std::vector<std::int32_t>> depends(8001);
    depends[7000] = {-3, 9001};
    builder.depends(depends);
    const UassetFiles files = builder.build();
    const std::string from_memory = text_of(read(files).report);
    // Where each lies depends on the names' lengths, which the builder draws in an order that
    // compilers choose: the texts are compared without it.
    EXPECT_EQ(std::regex_replace(from_memory, std::regex(" at 0x[0-9A-F]{8}"), ""),
              "  names[20000].Name: name of 12 bytes has a zero before its end\n"
              "  imports[8000].ClassPackage: name index 900000 outside the name table (20002 names)\n"
              "  exports[8000].Outer: object reference 9000 outside the export table (8001 exports)\n"
              "  exports[8000].bForcedExport: boolean 2 is neither 0 nor 1\n"
              "  depends[7000].Reference: object reference 9001 outside the export table (8001 exports)\n");

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(files.uasset.data(), 1, files.uasset.size(), file), files.uasset.size());
    std::rewind(file);
    ReadSettings settings;
    settings.uexp = {Companion::State::present, files.uexp->size()};
    package::PackageStream stream(file);
    const FourthReading through_file = read_fourth_generation(stream, files.uasset.size(), settings);
    std::fclose(file);
    EXPECT_EQ(text_of(through_file.report), from_memory);
}

// The word after the tag, told apart as the generations write it.
TEST(PackageStart, TellsTheGenerationsApart) {
    using third::Generation;
    struct Case {
        std::uint32_t word;
        Generation generation;
    };
    const Case cases[] = {
        {0xFFFFFFF9u, Generation::fourth_or_fifth},  // -7
        {0xFFFFFFF7u, Generation::fourth_or_fifth},  // -9
        {0xFFFFF000u, Generation::fourth_or_fifth},  // the lowest word with the top 20 bits set
        {(32995u << 16) | 863u, Generation::third},  // a licensee version with its top bit set
        {(0xFFFFu << 16) | 0x0EFFu, Generation::third},
        {868u, Generation::third},
        {(29u << 16) | 128u, Generation::first_or_second},
        {0x9E2A83C1u, Generation::fully_compressed},
        {0x00020000u, Generation::fully_compressed},
        {0x00010000u, Generation::fully_compressed},
    };
    for (const Case& c : cases) {
        const unsigned char bytes[8] = {0xC1, 0x83, 0x2A, 0x9E, static_cast<unsigned char>(c.word),
                                        static_cast<unsigned char>(c.word >> 8), static_cast<unsigned char>(c.word >> 16),
                                        static_cast<unsigned char>(c.word >> 24)};
        EXPECT_EQ(third::generation_of(bytes), c.generation) << std::hex << c.word;
    }
}

}  // namespace
}  // namespace corvane::fourth
