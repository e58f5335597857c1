// corvane-scan on packages of the fourth and fifth generations: the reading's verdict and its
// notes, a .uasset and its .uexp checked as one, a lone .uexp, containers that are not packages,
// --engine-version, and the JSON fields of the generation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/package_builder_fourth.h"
#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

using fixtures::Bytes;
using fixtures::UassetBuilder;
using fixtures::UassetFiles;
using testing::run_corvane_scan;
using testing::RunSettings;

struct Scan {
    testing::ProgramRun run;
    std::vector<std::string> lines;
};

Scan scan_in(const corvane::testing::TempDir& dir, std::vector<std::string> arguments) {
    RunSettings settings;
    settings.working_directory = dir.path().string();
    Scan scan{run_corvane_scan(arguments, settings), {}};
    std::istringstream out(scan.run.out);
    for (std::string line; std::getline(out, line);) scan.lines.push_back(line);
    return scan;
}

// Writes a package as NAME.uasset, with NAME.uexp when it is split.
void write_package(const corvane::testing::TempDir& dir, const std::string& name, const UassetFiles& files) {
    fixtures::write_file(dir.file(name + ".uasset"), files.uasset);
    if (files.uexp) fixtures::write_file(dir.file(name + ".uexp"), *files.uexp);
}

UassetBuilder cooked_427() {
    UassetBuilder builder;
    builder.legacy(-7).ue4(522).split().typical_content();
    return builder;
}

TEST(FourthGeneration, APairInAWalkIsOneVerdictUnderTheUasset) {
    corvane::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Content");
    write_package(dir, "Content/Rock", cooked_427().build());
    UassetBuilder map;
    map.legacy(-9).ue4(522).ue5(1017).split().typical_content();
    const UassetFiles level = map.build();
    fixtures::write_file(dir.file("Content/Level.umap"), level.uasset);
    fixtures::write_file(dir.file("Content/Level.uexp"), *level.uexp);
    fixtures::write_file(dir.file("Content/Lost.uexp"), *level.uexp);
    const Scan scan = scan_in(dir, {"-j", "2", "Content"});
    EXPECT_EQ(scan.run.out, "Content/Level.umap: OK\n"
                            "Content/Lost.uexp: The object data of a split package (.uexp), without its .uasset or .umap beside it\n"
                            "Content/Rock.uasset: OK\n"
                            "3 files checked, 2 passed, 1 with problems, 0 unreadable\n");
    EXPECT_EQ(scan.run.exit_status, 1);
}

TEST(FourthGeneration, ANamedUexpIsCheckedAsItsPairOnce) {
    corvane::testing::TempDir dir;
    write_package(dir, "Rock", cooked_427().build());
    const Scan scan = scan_in(dir, {"Rock.uexp", "Rock.uasset"});
    EXPECT_EQ(scan.run.out, "Rock.uasset: OK\n"
                            "1 file checked, 1 passed, 0 with problems, 0 unreadable\n"
                            "skipped: 1 duplicate\n");
}

TEST(FourthGeneration, AMissingOrShortUexpIsTheVerdict) {
    corvane::testing::TempDir dir;
    const UassetFiles files = cooked_427().build();
    fixtures::write_file(dir.file("Alone.uasset"), files.uasset);
    fixtures::write_file(dir.file("Short.uasset"), files.uasset);
    fixtures::write_file(dir.file("Short.uexp"), Bytes(files.uexp->begin(), files.uexp->begin() + 70));
    const Scan scan = scan_in(dir, {"--deep", "Alone.uasset", "Short.uasset"});
    ASSERT_EQ(files.uasset.size(), 664u);
    EXPECT_EQ(scan.run.out, R"(Alone.uasset: header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing (fourth engine generation, legacy version -7, file version 522); 1 finding
  header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing
Short.uasset: header at 0x000000CF: BulkDataStartOffset 0x000002F0 is at or past the end of the file (734 bytes) (fourth engine generation, legacy version -7, file version 522); 3 findings
  header at 0x000000CF: BulkDataStartOffset 0x000002F0 is at or past the end of the file (734 bytes)
  exports[1].SerialOffset at 0x0000023C: data ends at 0x000002F0, past the end of the package and its .uexp (734 bytes)
  header.TotalHeaderSize at 0x00000018: the .uexp holds 70 bytes, the exports' data needs 88
2 files checked, 0 passed, 2 with problems, 0 unreadable, 2 with findings
)");
}

TEST(FourthGeneration, ContainersAndPakFilesAreNamedForWhatTheyAre) {
    corvane::testing::TempDir dir;
    fixtures::write_file(dir.file("global.utoc"), Bytes(64, 0x2D));
    fixtures::write_file(dir.file("global.ucas"), Bytes(64, 0x11));
    fixtures::write_file(dir.file("Game-WindowsNoEditor.pak"), Bytes(64, 0));
    const Scan scan = scan_in(dir, {"."});
    EXPECT_EQ(scan.run.out,
              "./Game-WindowsNoEditor.pak: A .pak file, an archive of packages, not a package: this check does not read it\n"
              "./global.ucas: An IoStore container's data (.ucas), not a package: this check does not read containers\n"
              "./global.utoc: An IoStore container's table of contents (.utoc), not a package: this check does not read containers\n"
              "3 files checked, 0 passed, 3 with problems, 0 unreadable\n");
}

TEST(FourthGeneration, UnversionedPackagesSayWhichLayoutTheyWereReadAs) {
    corvane::testing::TempDir dir;
    UassetBuilder ue5;
    ue5.legacy(-8).ue4(522).ue5(1009).split().unversioned().typical_content();
    write_package(dir, "Tree", ue5.build());
    const Scan searched = scan_in(dir, {"Tree.uasset"});
    EXPECT_EQ(searched.lines.at(0), "Tree.uasset: OK (fifth engine generation, legacy version -8, unversioned: read as "
                                    "5.3, the only layout under which its tables fit (5.2 lays it out alike))");
    EXPECT_EQ(searched.run.exit_status, 0);
    const Scan told = scan_in(dir, {"--engine-version=5.2", "Tree.uasset"});
    EXPECT_EQ(told.lines.at(0),
              "Tree.uasset: OK (fifth engine generation, legacy version -8, unversioned: read as 5.2, as --engine-version says)");
    const Scan wrong = scan_in(dir, {"--engine-version=4.2", "Tree.uasset"});
    EXPECT_EQ(wrong.run.exit_status, 2);
    EXPECT_TRUE(wrong.run.err.starts_with("corvane-scan: unknown engine version '4.2' (5.7, 5.6, 5.5,")) << wrong.run.err;
}

TEST(FourthGeneration, JsonGivesTheGenerationAndTheSummarysFields) {
    corvane::testing::TempDir dir;
    write_package(dir, "Rock", cooked_427().build());
    const Scan scan = scan_in(dir, {"--format=json", "Rock.uasset"});
    const nlohmann::json file = nlohmann::json::parse(scan.lines.at(0));
    EXPECT_EQ(file["version"], 522);
    EXPECT_EQ(file["licensee"], 0);
    EXPECT_EQ(file["generation"], 4);
    EXPECT_EQ(file["legacy_version"], -7);
    EXPECT_TRUE(file["version_ue5"].is_null());
    EXPECT_EQ(file["unversioned"], false);
    EXPECT_EQ(file["read_as"], nlohmann::json::parse(R"({"ue4":522,"ue5":null})"));
    EXPECT_EQ(file["saved_by"], "4.27.2-18319896+++UE4+Release-4.27");
    EXPECT_EQ(file["package_flags"], 0x80000000u);
    EXPECT_EQ(file["split"], true);
    EXPECT_EQ(file["verdict"], "ok");
    EXPECT_FALSE(file.contains("note"));
}

}  // namespace
}  // namespace corvane::scan
