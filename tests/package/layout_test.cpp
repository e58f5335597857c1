// The layouts as data: which generation a file version belongs to, and the sizes that the
// readings derive from the entries' fields.
#include <gtest/gtest.h>

#include "package/layout.h"

namespace corvane::package {
namespace {

TEST(Layout, EachFileVersionFindsItsGeneration) {
    struct Case {
        std::uint16_t file_version;
        const GenerationLayout* layout;
    };
    const Case cases[] = {
        {0, nullptr},         {60, nullptr},           {61, &first_generation},  {67, &first_generation},
        {68, &second_generation}, {177, &second_generation}, {178, nullptr}, {0xFFFF, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(layout_of(c.file_version), c.layout) << c.file_version;
}

TEST(Layout, HeadersEndWhereTheirLastFieldEnds) {
    EXPECT_EQ(first_generation.header_size, header_field::heritage_offset.offset + 4);
    EXPECT_EQ(second_generation.header_size, header_field::generation_count.offset + 4);
    EXPECT_EQ(largest_header_size(), 56u);
    EXPECT_TRUE(first_generation.heritage && !first_generation.generation_count);
    EXPECT_TRUE(second_generation.generation_count && !second_generation.heritage);
}

TEST(Layout, EntrySizesFollowFromTheFields) {
    // Every CompactIndex at its shortest, without SerialOffset; and at its longest, with it.
    EXPECT_EQ(entry_size(import_entry, 1, false), 7u);
    EXPECT_EQ(entry_size(import_entry, 5, true), 19u);
    EXPECT_EQ(entry_size(export_entry, 1, false), 12u);
    EXPECT_EQ(entry_size(export_entry, 1, true), 13u);
    EXPECT_EQ(entry_size(export_entry, 5, true), 33u);
    EXPECT_EQ(export_entry[6].name, "SerialOffset");
    EXPECT_EQ(export_entry[6].presence, Presence::with_serial_data);
}

TEST(Layout, TheVersionWordSplitsIntoFileAndLicenseeVersions) {
    const PackageVersion version = split_version(0x001D007Fu);
    EXPECT_EQ(version.file_version, 127);
    EXPECT_EQ(version.licensee, 29);
}

}  // namespace
}  // namespace corvane::package
