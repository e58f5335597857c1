// corvane-scan on packages of the fourth and fifth generations: the reading's verdict and its
// notes, a .uasset and its .uexp checked as one, a lone .uexp, containers that are not packages,
// --engine-version, and the JSON fields of the generation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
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

// One run of the program: what it returned, and its standard output cut into lines so a test can
// compare one line and leave the rest alone. Standard error is not split and stays in `run.err`.
struct Scan {
    testing::ProgramRun run;
    std::vector<std::string> lines;
};

// Runs corvane-scan with the temporary folder as its working directory. Arguments can therefore be
// relative paths, and the program prints those same short paths back, which lets the tests hold
// whole outputs as fixed text that does not change with the folder's name.
Scan scan_in(const corvane::testing::TempDir& dir, std::vector<std::string> arguments) {
    RunSettings settings;
    settings.working_directory = dir.path().string();
    // Aggregate initialisation in member order: the finished run first, then an empty `lines`,
    // which the loop below fills from the copy of the output already stored in `scan.run`.
    Scan scan{run_corvane_scan(arguments, settings), {}};
    std::istringstream out(scan.run.out);
    // getline drops each newline and gives no extra element for the last one, so "a\nb\n" becomes
    // two lines. Empty output leaves `lines` empty, which is why tests reach it with at(0), which
    // throws, or check its size first.
    for (std::string line; std::getline(out, line);) scan.lines.push_back(line);
    return scan;
}

// Writes a package as NAME.uasset, with NAME.uexp when it is split.
void write_package(const corvane::testing::TempDir& dir, const std::string& name, const UassetFiles& files) {
    // The header half goes under `.uasset` whatever the package is. A test that wants a `.umap`
    // has to write its two files itself.
    fixtures::write_file(dir.file(name + ".uasset"), files.uasset);
    // `uexp` is an optional that is empty for a package that is not split. Writing nothing in that
    // case matters: a test can reset it to get a package whose second file is missing from the
    // folder.
    if (files.uexp) fixtures::write_file(dir.file(name + ".uexp"), *files.uexp);
}

// The split package that most tests here start from. Its header is 664 bytes and its two exports'
// data takes 88 more in the `.uexp`, 64 for the first and 24 for the second, so offsets in the
// pair run to 664 + 88 = 752 (0x2F0). The builder is returned rather than the bytes, and each
// caller runs build() on its own copy.
UassetBuilder cooked_427() {
    UassetBuilder builder;
    builder.legacy(-7).ue4(522).split().typical_content();
    return builder;
}

// Walks a folder holding five files and expects three verdicts. The two complete pairs count once
// each, under the `.uasset` or `.umap`, and their `.uexp` files get neither a line nor a place in
// the totals; the `.uexp` without a partner gets a line of its own.
TEST(FourthGeneration, APairInAWalkIsOneVerdictUnderTheUasset) {
    corvane::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Content");
    write_package(dir, "Content/Rock", cooked_427().build());
    UassetBuilder map;
    // The second pair is of the fifth generation, so the walk covers both generations and both
    // header extensions in one run.
    map.legacy(-9).ue4(522).ue5(1017).split().typical_content();
    const UassetFiles level = map.build();
    // Written by hand because write_package would name the header `.uasset`. Dereferencing
    // `level.uexp` on the next line relies on the split() above, without which the optional would
    // be empty.
    fixtures::write_file(dir.file("Content/Level.umap"), level.uasset);
    fixtures::write_file(dir.file("Content/Level.uexp"), *level.uexp);
    // The same bytes as the good `Level.uexp`. Since the content is identical, what makes this
    // file a problem is that no `.uasset` or `.umap` called Lost lies beside it.
    fixtures::write_file(dir.file("Content/Lost.uexp"), *level.uexp);
    const Scan scan = scan_in(dir, {"-j", "2", "Content"});
    // The lines are expected in path order, not in the order the files were written, and must stay
    // so with `-j 2`. A package that passes and states its versions gets a bare OK, with no note
    // in brackets.
    EXPECT_EQ(scan.run.out, "Content/Level.umap: OK\n"
                            "Content/Lost.uexp: The object data of a split package (.uexp), without its .uasset or .umap beside it\n"
                            "Content/Rock.uasset: OK\n"
                            "3 files checked, 2 passed, 1 with problems, 0 unreadable\n");
    // One file with a problem is enough for status 1, even though the other two passed.
    EXPECT_EQ(scan.run.exit_status, 1);
}

// Naming the `.uexp` stands for naming the pair, so the two arguments below lead to the same
// package.
TEST(FourthGeneration, ANamedUexpIsCheckedAsItsPairOnce) {
    corvane::testing::TempDir dir;
    write_package(dir, "Rock", cooked_427().build());
    // The `.uexp` comes first on purpose of the check: the verdict must still be printed under
    // `Rock.uasset`, and the second argument must then be recognised as a repeat. It is counted in
    // the "skipped" line and not among the files checked.
    const Scan scan = scan_in(dir, {"Rock.uexp", "Rock.uasset"});
    EXPECT_EQ(scan.run.out, "Rock.uasset: OK\n"
                            "1 file checked, 1 passed, 0 with problems, 0 unreadable\n"
                            "skipped: 1 duplicate\n");
}

// Covers the two ways a split header can lack its data: no `.uexp` at all, and one that ends too
// early. In both, the first finding becomes the verdict on the file's own line, and `--deep` lists
// the findings under it, starting with that same one.
TEST(FourthGeneration, AMissingOrShortUexpIsTheVerdict) {
    corvane::testing::TempDir dir;
    const UassetFiles files = cooked_427().build();
    fixtures::write_file(dir.file("Alone.uasset"), files.uasset);
    fixtures::write_file(dir.file("Short.uasset"), files.uasset);
    // Seventy bytes are enough for the first export's 64 but not for the second's 24, which would
    // end at 88. So the findings below name exports[1] and not exports[0]. The iterator arithmetic
    // needs a `.uexp` of at least 70 bytes, which the full one of this fixture is.
    fixtures::write_file(dir.file("Short.uexp"), Bytes(files.uexp->begin(), files.uexp->begin() + 70));
    const Scan scan = scan_in(dir, {"--deep", "Alone.uasset", "Short.uasset"});
    // The expected text below has this size and offsets derived from it written in. If the
    // builder's layout changes, this stops the test at the cause instead of showing a long
    // difference in text.
    ASSERT_EQ(files.uasset.size(), 664u);
    // Offsets and sizes treat the pair as one run of bytes, header first. The short pair is 664 +
    // 70 = 734 bytes, and both the bulk data start and the end of exports[1] lie at 0x2F0, which
    // is 752. For the missing `.uexp` there is one finding and no further complaint about the
    // exports, whose data would have been in that file.
    EXPECT_EQ(scan.run.out, R"(Alone.uasset: header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing (fourth engine generation, legacy version -7, file version 522); 1 finding
  header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing
Short.uasset: header.TotalHeaderSize at 0x00000018: the .uexp holds 70 bytes, the exports' data needs 88 (fourth engine generation, legacy version -7, file version 522); 3 findings
  header.TotalHeaderSize at 0x00000018: the .uexp holds 70 bytes, the exports' data needs 88
  header at 0x000000CF: BulkDataStartOffset 0x000002F0 is at or past the end of the file (734 bytes)
  exports[1].SerialOffset at 0x0000023C: data ends at 0x000002F0, past the end of the package and its .uexp (734 bytes)
2 files checked, 0 passed, 2 with problems, 0 unreadable, 2 with findings
)");
}

// Archives and containers met in a walk are reported by what they are rather than read as broken
// packages. They count as files with problems, not as unreadable and not as skipped.
TEST(FourthGeneration, ContainersAndPakFilesAreNamedForWhatTheyAre) {
    corvane::testing::TempDir dir;
    // Each of the three files is 64 copies of a single byte, so there is no package structure in
    // any of them to be read.
    fixtures::write_file(dir.file("global.utoc"), Bytes(64, 0x2D));
    fixtures::write_file(dir.file("global.ucas"), Bytes(64, 0x11));
    fixtures::write_file(dir.file("Game-WindowsNoEditor.pak"), Bytes(64, 0));
    // Naming the folder as "." is what puts "./" before each path in the output. The expected
    // order is by byte value, so the capital G of the `.pak` comes before the small g of the other
    // two.
    const Scan scan = scan_in(dir, {"."});
    EXPECT_EQ(scan.run.out,
              "./Game-WindowsNoEditor.pak: A .pak file, an archive of packages, not a package: this check does not read it\n"
              "./global.ucas: An IoStore container's data (.ucas), not a package: this check does not read containers\n"
              "./global.utoc: An IoStore container's table of contents (.utoc), not a package: this check does not read containers\n"
              "3 files checked, 0 passed, 3 with problems, 0 unreadable\n");
}

// A package saved without versions does not say how its tables are laid out. This runs one such
// file three ways: with the layout searched for, with the layout given by the user, and with a
// version the program does not know.
TEST(FourthGeneration, UnversionedPackagesSayWhichLayoutTheyWereReadAs) {
    corvane::testing::TempDir dir;
    UassetBuilder ue5;
    // The builder still needs version numbers to decide which layout to write. unversioned() is
    // what leaves the reader without them, so the reading has to find the layout by other means.
    ue5.legacy(-8).ue4(522).ue5(1009).split().unversioned().typical_content();
    write_package(dir, "Tree", ue5.build());
    const Scan searched = scan_in(dir, {"Tree.uasset"});
    // Only the first line is compared, which keeps the totals out of this test. The verdict is OK
    // but carries a note here, because the layout was inferred: the note names 5.3 and admits that
    // 5.2 would have fitted just as well.
    EXPECT_EQ(searched.lines.at(0), "Tree.uasset: OK (fifth engine generation, legacy version -8, unversioned: read as "
                                    "5.3, the only layout under which its tables fit (5.2 lays it out alike))");
    // An inferred layout is information, not a problem, so the status is still 0.
    EXPECT_EQ(searched.run.exit_status, 0);
    // The same file passes as 5.2 because the two versions lay it out alike. The note changes its
    // reason from the search to the option, so a reader can tell a layout that was found from one
    // that was imposed.
    const Scan told = scan_in(dir, {"--engine-version=5.2", "Tree.uasset"});
    EXPECT_EQ(told.lines.at(0),
              "Tree.uasset: OK (fifth engine generation, legacy version -8, unversioned: read as 5.2, as --engine-version says)");
    const Scan wrong = scan_in(dir, {"--engine-version=4.2", "Tree.uasset"});
    // A bad option value is a usage error with a status of its own, 2, distinct from the 1 that
    // files with problems give.
    EXPECT_EQ(wrong.run.exit_status, 2);
    // The message goes to standard error and lists the known versions, newest first. Comparing
    // just the beginning leaves the older end of the list free to change, but a version added in
    // front of 5.7 has to be added here too. The text is streamed so that a failure shows the
    // whole message.
    EXPECT_TRUE(wrong.run.err.starts_with("corvane-scan: unknown engine version '4.2' (5.7, 5.6, 5.5,")) << wrong.run.err;
}

// Checks the fields by name in parsed JSON, for a package that passes. The parameterised test
// further down compares whole JSON lines for packages with problems.
TEST(FourthGeneration, JsonGivesTheGenerationAndTheSummarysFields) {
    corvane::testing::TempDir dir;
    write_package(dir, "Rock", cooked_427().build());
    const Scan scan = scan_in(dir, {"--format=json", "Rock.uasset"});
    // With `--format=json` the first line is the file's object, complete in itself. parse() throws
    // if it is not valid JSON, which fails the test. `file` is const, and operator[] on a const
    // object requires the key to exist, so the fields read below must be ones the line really has.
    const nlohmann::json file = nlohmann::json::parse(scan.lines.at(0));
    EXPECT_EQ(file["version"], 522);
    EXPECT_EQ(file["licensee"], 0);
    EXPECT_EQ(file["generation"], 4);
    EXPECT_EQ(file["legacy_version"], -7);
    // The key is present with a null value. A package with no fifth-generation version is told
    // apart that way from one whose number is 0.
    EXPECT_TRUE(file["version_ue5"].is_null());
    EXPECT_EQ(file["unversioned"], false);
    // Compared as parsed objects, so the order of the two keys and any spaces do not matter.
    EXPECT_EQ(file["read_as"], nlohmann::json::parse(R"({"ue4":522,"ue5":null})"));
    EXPECT_EQ(file["saved_by"], "4.27.2-18319896+++UE4+Release-4.27");
    // The top bit is set, so the value has to be printed as the unsigned 2147483648. Treated as a
    // signed 32-bit number it would come out negative and fail here.
    EXPECT_EQ(file["package_flags"], 0x80000000u);
    // True because write_package put `Rock.uexp` beside the header. The field describes the
    // package's form, not its health: it is also true when the `.uexp` turns out to be missing.
    EXPECT_EQ(file["split"], true);
    EXPECT_EQ(file["verdict"], "ok");
    // The note is left out altogether, not set to null, for a package that passes with its
    // versions stated. This matches the bare OK in the text output.
    EXPECT_FALSE(file.contains("note"));
}

}  // namespace
}  // namespace corvane::scan

namespace corvane::scan {
namespace {

// One fixture per kind of the fourth generation's reading: the text and the JSON line.
struct FourthKindCase {
    // Used three ways: as the file's name before `.uasset`, as the last part of the test's name,
    // and so also as the path inside `text` and `json`. It must be unique among the cases and made
    // of letters, digits and underscores, which is what googletest accepts in a parameter's name.
    const char* name;
    // A function rather than finished bytes, so that each package is built when its own test runs
    // and not while the table is being set up.
    std::function<UassetFiles()> package;
    // The whole `--deep` output except the totals line at its end, with its last newline kept.
    const char* text;
    // The file's JSON object as one exact line, without the newline. The order of the keys is part
    // of what is checked.
    const char* json;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FourthKindCase. Without it a failing case would be shown as the raw bytes of the structure.
void PrintTo(const FourthKindCase& c, std::ostream* out) { *out << c.name; }

// Holds no state of its own; it exists to tie the table of cases to TEST_P and to the
// instantiation at the end.
class FourthKind : public ::testing::TestWithParam<FourthKindCase> {};

// Runs the program twice over the same written package, once for text and once for JSON, so both
// forms are held to one reading of one file.
TEST_P(FourthKind, HasItsTextAndItsJson) {
    const FourthKindCase& c = GetParam();
    corvane::testing::TempDir dir;
    // Whether a `.uexp` is written depends on what the case's function returns, so the same steps
    // serve split packages, whole ones and ones with the second file removed.
    write_package(dir, c.name, c.package());
    const std::string file = std::string(c.name) + ".uasset";
    const Scan text = scan_in(dir, {"--deep", file});
    // Stops here if nothing was printed, because the next line computes a position from the
    // output's size minus 2.
    ASSERT_FALSE(text.lines.empty());
    // Cuts off the totals line, which is the same kind of line for each case. The search starts
    // just before the final newline and goes back to the newline before it, which is kept. For
    // "a\nb\n", of size 4, it starts at 2, finds 1 and keeps "a\n". With a single line rfind gives
    // npos, which plus 1 is 0, so the result is empty and the comparison fails.
    EXPECT_EQ(text.run.out.substr(0, text.run.out.rfind('\n', text.run.out.size() - 2) + 1), c.text);
    // The table is for packages with a problem, so a case whose package passes does not belong in
    // it.
    EXPECT_EQ(text.run.exit_status, 1);
    const Scan json = scan_in(dir, {"--deep", "--format=json", file});
    // One line for the file and one for the totals. An ASSERT, because the checks below index the
    // first line.
    ASSERT_EQ(json.lines.size(), 2u);
    // Compared as text and not as parsed JSON, so a change in key order, spacing or escaping shows
    // up too.
    EXPECT_EQ(json.lines[0], c.json);
    // Once the line equals `c.json`, this also proves that the expected text typed into the table
    // is itself valid JSON.
    EXPECT_TRUE(nlohmann::json::accept(json.lines[0]));
}

// A sound cooked 4.27 package, the object data in the package itself, changed by `change`.
std::function<UassetFiles()> changed(std::function<void(UassetBuilder&)> change,
                                     std::function<void(UassetBuilder&, Bytes&)> patch = nullptr) {
    // Captures by copy, because `change` and `patch` are parameters that are gone by the time a
    // test calls the returned function.
    return [=] {
        UassetBuilder builder;
        // Without split() the 664 bytes of header and the 88 of object data share one file, which
        // gives the 752 bytes seen in the cases that only patch.
        builder.legacy(-7).ue4(522).typical_content();
        // Runs before build(), so the builder lays out all tables and offsets around the change
        // and the package stays consistent but for the one fault. An empty name adds 8 bytes, 752
        // to 760; a name of 1100 characters adds 1109, to 1861. The test for null is needed
        // because calling an empty std::function throws.
        if (change) change(builder);
        UassetFiles files = builder.build();
        // Runs after build(), on finished bytes, so one field can contradict a file that is
        // otherwise intact. Setting TotalHeaderSize to 400 shows it: the names end at 376 and
        // still fit, while the imports end at 432 and are reported with the tables after them. The
        // builder is passed along so the patch can ask where a field landed.
        if (patch) patch(builder, files.uasset);
        return files;
    };
}

// Makes a valid extra export and then lets the case spoil it. Added after the two exports of the
// typical content it becomes exports[2], at offset 640, and brings 104 bytes of table entry, 4 of
// empty depends list and 16 of data: 752 grows to 876.
fixtures::UassetExport export_with(std::function<void(fixtures::UassetExport&)> change) {
    fixtures::UassetExport entry;
    // Negative references count imports from -1 and positive ones count exports from 1, so -2 is
    // imports[1], which the typical content provides.
    entry.class_ref = -2;
    // A name index followed by its number. Index 5 is inside the table of 8 names, so the default
    // name gives no finding. The two parts fail separately: index 99 is reported as a name index
    // and number -1 as a name number.
    entry.object_name = {5, 3};
    // Comes last so that it can override the defaults above. Cases that set `serial_offset`
    // themselves get no data written for the export, and their file is 860 bytes instead of 876.
    // With size 8 and offset 5000 the data would end at 5008, which the message gives as 0x1390.
    change(entry);
    return entry;
}

// Each entry gives the name, the package, the text and the JSON line. The raw strings need the
// delimiters `t` and `j`, because messages ending in a bracket put `)"` inside the JSON, which
// would close a plain raw string. Offsets are hexadecimal in the text and decimal in the JSON:
// 0x18 and 24 are one place. Most cases share a layout: summary to 231, names to 376, imports to
// 432, exports to 640, depends to 648, soft package references to 656, preload dependencies to
// 664, then data.
const FourthKindCase fourth_kind_cases[] = {
    {"legacy10", [] { return UassetBuilder().legacy(-10).typical_content().build(); }, 
     R"t(legacy10.uasset: header.LegacyFileVersion at 0x00000004: legacy version -10 is not covered (-1 to -9): nothing else was read (fourth or fifth engine generation, legacy version -10)
  header.LegacyFileVersion at 0x00000004: legacy version -10 is not covered (-1 to -9): nothing else was read
)t",
     R"j({"path":"legacy10.uasset","size":756,"version":522,"licensee":0,"generation":5,"legacy_version":-10,"version_ue5":0,"unversioned":false,"read_as":null,"saved_by":null,"package_flags":null,"split":false,"verdict":"problem","text":"header.LegacyFileVersion at 0x00000004: legacy version -10 is not covered (-1 to -9): nothing else was read","note":"fourth or fifth engine generation, legacy version -10","findings":[{"kind":"version-not-covered","table":"header","index":null,"field":"LegacyFileVersion","offset":4,"value":-10,"bound":null,"message":"header.LegacyFileVersion at 0x00000004: legacy version -10 is not covered (-1 to -9): nothing else was read"}]})j"},
    {"folder", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) { fixtures::patch_i32(bytes, b.field_offset("FolderName"), 0x7000); }), 
     R"t(folder.uasset: header.FolderName at 0x0000001C: string of 28672 bytes runs past the end of the file (752 bytes) (fourth engine generation, legacy version -7, file version 522); 1 finding
  header.FolderName at 0x0000001C: string of 28672 bytes runs past the end of the file (752 bytes)
)t",
     R"j({"path":"folder.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":null,"package_flags":null,"split":false,"verdict":"problem","text":"header.FolderName at 0x0000001C: string of 28672 bytes runs past the end of the file (752 bytes)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"string-malformed","table":"header","index":null,"field":"FolderName","offset":28,"value":28672,"bound":752,"message":"header.FolderName at 0x0000001C: string of 28672 bytes runs past the end of the file (752 bytes)"}]})j"},
    {"uexp_missing", [] {
         // Not made with changed(), which builds an unsplit package. Here the header must equal
         // the file's size, 664, since that is how the reading knows that the data belongs in
         // another file.
         UassetFiles files = cooked_427().build();
         // Leaves the optional empty, so write_package writes no `.uexp`. The JSON still says
         // split is true, and the finding's bound is null because there is no second file to
         // measure.
         files.uexp.reset();
         return files;
     }, 
     R"t(uexp_missing.uasset: header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing (fourth engine generation, legacy version -7, file version 522); 1 finding
  header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing
)t",
     R"j({"path":"uexp_missing.uasset","size":664,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":true,"verdict":"problem","text":"header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"uexp-missing","table":"header","index":null,"field":"TotalHeaderSize","offset":24,"value":664,"bound":null,"message":"header.TotalHeaderSize at 0x00000018: TotalHeaderSize 664 is the file's size: the object data belongs in the .uexp beside it, which is missing"}]})j"},
    {"uexp_short", [] {
         // The companion of the 70-byte `.uexp` tested earlier, this time short enough to cut into
         // both exports.
         UassetFiles files = cooked_427().build();
         // The pair now ends at 664 + 40 = 704. The first export needs to reach 728 and the second
         // 752, so both are reported, after the shortage itself and the bulk data offset. The
         // shortage is given as value 40 against bound 88.
         files.uexp->resize(40);
         return files;
     }, 
     R"t(uexp_short.uasset: header.TotalHeaderSize at 0x00000018: the .uexp holds 40 bytes, the exports' data needs 88 (fourth engine generation, legacy version -7, file version 522); 4 findings
  header.TotalHeaderSize at 0x00000018: the .uexp holds 40 bytes, the exports' data needs 88
  header at 0x000000CF: BulkDataStartOffset 0x000002F0 is at or past the end of the file (704 bytes)
  exports[0].SerialOffset at 0x000001D4: data ends at 0x000002D8, past the end of the package and its .uexp (704 bytes)
  exports[1].SerialOffset at 0x0000023C: data ends at 0x000002F0, past the end of the package and its .uexp (704 bytes)
)t",
     R"j({"path":"uexp_short.uasset","size":664,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":true,"verdict":"problem","text":"header.TotalHeaderSize at 0x00000018: the .uexp holds 40 bytes, the exports' data needs 88","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"uexp-short","table":"header","index":null,"field":"TotalHeaderSize","offset":24,"value":40,"bound":88,"message":"header.TotalHeaderSize at 0x00000018: the .uexp holds 40 bytes, the exports' data needs 88"},{"kind":"table-outside-file","table":"header","index":null,"field":null,"offset":207,"value":752,"bound":704,"message":"header at 0x000000CF: BulkDataStartOffset 0x000002F0 is at or past the end of the file (704 bytes)"},{"kind":"serial-outside-file","table":"exports","index":0,"field":"SerialOffset","offset":468,"value":728,"bound":704,"message":"exports[0].SerialOffset at 0x000001D4: data ends at 0x000002D8, past the end of the package and its .uexp (704 bytes)"},{"kind":"serial-outside-file","table":"exports","index":1,"field":"SerialOffset","offset":572,"value":752,"bound":704,"message":"exports[1].SerialOffset at 0x0000023C: data ends at 0x000002F0, past the end of the package and its .uexp (704 bytes)"}]})j"},
    {"custom_versions", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) {
         // The count sits at offset 20, ahead of most of the summary. A negative one leaves no way
         // to tell where the next field starts, so the reading ends there: `saved_by` and
         // `package_flags` are null, while the versions, which come earlier, are filled in.
         fixtures::patch_i32(bytes, b.field_offset("CustomVersionCount"), -3);
     }), 
     R"t(custom_versions.uasset: custom_versions at 0x00000014: CustomVersions -3 is negative (fourth engine generation, legacy version -7, file version 522); 1 finding
  custom_versions at 0x00000014: CustomVersions -3 is negative
)t",
     R"j({"path":"custom_versions.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":null,"package_flags":null,"split":false,"verdict":"problem","text":"custom_versions at 0x00000014: CustomVersions -3 is negative","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"table-outside-file","table":"custom_versions","index":null,"field":null,"offset":20,"value":-3,"bound":null,"message":"custom_versions at 0x00000014: CustomVersions -3 is negative"}]})j"},
    {"past_end", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) {
         // The table holds one name of 8 bytes. Starting at 752 - 4 = 748 it begins inside the
         // file and would end at 756, so this tests the end of the table and not merely its
         // offset.
         fixtures::patch_i32(bytes, b.field_offset("SoftPackageReferencesOffset"), static_cast<std::int32_t>(bytes.size() - 4));
     }), 
     R"t(past_end.uasset: soft_package_references at 0x00000051: runs past the end of the file (752 bytes) (fourth engine generation, legacy version -7, file version 522); 1 finding
  soft_package_references at 0x00000051: runs past the end of the file (752 bytes)
)t",
     R"j({"path":"past_end.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"soft_package_references at 0x00000051: runs past the end of the file (752 bytes)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"table-outside-file","table":"soft_package_references","index":null,"field":null,"offset":81,"value":748,"bound":752,"message":"soft_package_references at 0x00000051: runs past the end of the file (752 bytes)"}]})j"},
    {"overlap", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) {
         // The soft package references moved onto the depends map, whose empty lists read as sound names.
         const auto depends = static_cast<std::size_t>(b.field_offset("DependsOffset"));
         // Puts the depends map's own offset, read back from its low two bytes with the lowest
         // first, into the other field. The bytes 0x80 and 0x02 give 0x80 | 0x02 << 8 = 0x280, or
         // 640; the shift binds tighter than the or. Two bytes suffice while the offset is below
         // 65536. The two empty lists are 8 zero bytes, the size of the one name expected there,
         // so the overlap is the single finding.
         fixtures::patch_i32(bytes, b.field_offset("SoftPackageReferencesOffset"),
                             static_cast<std::int32_t>(bytes[depends] | bytes[depends + 1] << 8));
     }), 
     R"t(overlap.uasset: soft_package_references at 0x00000051: the table at 0x00000280 shares bytes with the depends map at 0x00000280 (fourth engine generation, legacy version -7, file version 522); 1 finding
  soft_package_references at 0x00000051: the table at 0x00000280 shares bytes with the depends map at 0x00000280
)t",
     R"j({"path":"overlap.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"soft_package_references at 0x00000051: the table at 0x00000280 shares bytes with the depends map at 0x00000280","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"table-overlaps","table":"soft_package_references","index":null,"field":null,"offset":81,"value":640,"bound":640,"message":"soft_package_references at 0x00000051: the table at 0x00000280 shares bytes with the depends map at 0x00000280"}]})j"},
    {"header_size", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) { fixtures::patch_i32(bytes, b.field_offset("TotalHeaderSize"), 100000); }), 
     R"t(header_size.uasset: header.TotalHeaderSize at 0x00000018: TotalHeaderSize 0x000186A0 is past the end of the file (752 bytes) (fourth engine generation, legacy version -7, file version 522); 1 finding
  header.TotalHeaderSize at 0x00000018: TotalHeaderSize 0x000186A0 is past the end of the file (752 bytes)
)t",
     R"j({"path":"header_size.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"header.TotalHeaderSize at 0x00000018: TotalHeaderSize 0x000186A0 is past the end of the file (752 bytes)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"header-size","table":"header","index":null,"field":"TotalHeaderSize","offset":24,"value":100000,"bound":752,"message":"header.TotalHeaderSize at 0x00000018: TotalHeaderSize 0x000186A0 is past the end of the file (752 bytes)"}]})j"},
    {"below_summary", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) { fixtures::patch_i32(bytes, b.field_offset("TotalHeaderSize"), 100); }), 
     R"t(below_summary.uasset: header.TotalHeaderSize at 0x00000018: TotalHeaderSize 100 is smaller than the summary (231 bytes) (fourth engine generation, legacy version -7, file version 522); 7 findings
  header.TotalHeaderSize at 0x00000018: TotalHeaderSize 100 is smaller than the summary (231 bytes)
  names at 0x0000002D: ends at 0x00000178, past the end of the header at 0x00000064 (TotalHeaderSize)
  imports at 0x00000045: ends at 0x000001B0, past the end of the header at 0x00000064 (TotalHeaderSize)
  exports at 0x0000003D: ends at 0x00000280, past the end of the header at 0x00000064 (TotalHeaderSize)
  depends at 0x00000049: ends at 0x00000288, past the end of the header at 0x00000064 (TotalHeaderSize)
  soft_package_references at 0x00000051: ends at 0x00000290, past the end of the header at 0x00000064 (TotalHeaderSize)
  preload_dependencies at 0x000000E3: ends at 0x00000298, past the end of the header at 0x00000064 (TotalHeaderSize)
)t",
     R"j({"path":"below_summary.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"header.TotalHeaderSize at 0x00000018: TotalHeaderSize 100 is smaller than the summary (231 bytes)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"header-size","table":"header","index":null,"field":"TotalHeaderSize","offset":24,"value":100,"bound":231,"message":"header.TotalHeaderSize at 0x00000018: TotalHeaderSize 100 is smaller than the summary (231 bytes)"},{"kind":"outside-header","table":"names","index":null,"field":null,"offset":45,"value":376,"bound":100,"message":"names at 0x0000002D: ends at 0x00000178, past the end of the header at 0x00000064 (TotalHeaderSize)"},{"kind":"outside-header","table":"imports","index":null,"field":null,"offset":69,"value":432,"bound":100,"message":"imports at 0x00000045: ends at 0x000001B0, past the end of the header at 0x00000064 (TotalHeaderSize)"},{"kind":"outside-header","table":"exports","index":null,"field":null,"offset":61,"value":640,"bound":100,"message":"exports at 0x0000003D: ends at 0x00000280, past the end of the header at 0x00000064 (TotalHeaderSize)"},{"kind":"outside-header","table":"depends","index":null,"field":null,"offset":73,"value":648,"bound":100,"message":"depends at 0x00000049: ends at 0x00000288, past the end of the header at 0x00000064 (TotalHeaderSize)"},{"kind":"outside-header","table":"soft_package_references","index":null,"field":null,"offset":81,"value":656,"bound":100,"message":"soft_package_references at 0x00000051: ends at 0x00000290, past the end of the header at 0x00000064 (TotalHeaderSize)"},{"kind":"outside-header","table":"preload_dependencies","index":null,"field":null,"offset":227,"value":664,"bound":100,"message":"preload_dependencies at 0x000000E3: ends at 0x00000298, past the end of the header at 0x00000064 (TotalHeaderSize)"}]})j"},
    {"outside_header", changed(nullptr, [](UassetBuilder& b, Bytes& bytes) { fixtures::patch_i32(bytes, b.field_offset("TotalHeaderSize"), 400); }), 
     R"t(outside_header.uasset: imports at 0x00000045: ends at 0x000001B0, past the end of the header at 0x00000190 (TotalHeaderSize) (fourth engine generation, legacy version -7, file version 522); 5 findings
  imports at 0x00000045: ends at 0x000001B0, past the end of the header at 0x00000190 (TotalHeaderSize)
  exports at 0x0000003D: ends at 0x00000280, past the end of the header at 0x00000190 (TotalHeaderSize)
  depends at 0x00000049: ends at 0x00000288, past the end of the header at 0x00000190 (TotalHeaderSize)
  soft_package_references at 0x00000051: ends at 0x00000290, past the end of the header at 0x00000190 (TotalHeaderSize)
  preload_dependencies at 0x000000E3: ends at 0x00000298, past the end of the header at 0x00000190 (TotalHeaderSize)
)t",
     R"j({"path":"outside_header.uasset","size":752,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"imports at 0x00000045: ends at 0x000001B0, past the end of the header at 0x00000190 (TotalHeaderSize)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"outside-header","table":"imports","index":null,"field":null,"offset":69,"value":432,"bound":400,"message":"imports at 0x00000045: ends at 0x000001B0, past the end of the header at 0x00000190 (TotalHeaderSize)"},{"kind":"outside-header","table":"exports","index":null,"field":null,"offset":61,"value":640,"bound":400,"message":"exports at 0x0000003D: ends at 0x00000280, past the end of the header at 0x00000190 (TotalHeaderSize)"},{"kind":"outside-header","table":"depends","index":null,"field":null,"offset":73,"value":648,"bound":400,"message":"depends at 0x00000049: ends at 0x00000288, past the end of the header at 0x00000190 (TotalHeaderSize)"},{"kind":"outside-header","table":"soft_package_references","index":null,"field":null,"offset":81,"value":656,"bound":400,"message":"soft_package_references at 0x00000051: ends at 0x00000290, past the end of the header at 0x00000190 (TotalHeaderSize)"},{"kind":"outside-header","table":"preload_dependencies","index":null,"field":null,"offset":227,"value":664,"bound":400,"message":"preload_dependencies at 0x000000E3: ends at 0x00000298, past the end of the header at 0x00000190 (TotalHeaderSize)"}]})j"},
    {"empty_name", changed([](UassetBuilder& b) { b.name(""); }), 
     R"t(empty_name.uasset: names[8].Name at 0x00000178: name length 0 is not positive (fourth engine generation, legacy version -7, file version 522); 1 finding
  names[8].Name at 0x00000178: name length 0 is not positive
)t",
     R"j({"path":"empty_name.uasset","size":760,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"names[8].Name at 0x00000178: name length 0 is not positive","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"name-malformed","table":"names","index":8,"field":"Name","offset":376,"value":0,"bound":null,"message":"names[8].Name at 0x00000178: name length 0 is not positive"}]})j"},
    {"long_name", changed([](UassetBuilder& b) { b.name(std::string(1100, 'N')); }), 
     R"t(long_name.uasset: names[8].Name at 0x00000178: name of 1100 characters, more than 1024 (fourth engine generation, legacy version -7, file version 522); 1 finding
  names[8].Name at 0x00000178: name of 1100 characters, more than 1024
)t",
     R"j({"path":"long_name.uasset","size":1861,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"names[8].Name at 0x00000178: name of 1100 characters, more than 1024","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"name-too-long","table":"names","index":8,"field":"Name","offset":376,"value":1100,"bound":1024,"message":"names[8].Name at 0x00000178: name of 1100 characters, more than 1024"}]})j"},
    {"name_index", changed([](UassetBuilder& b) { b.export_object(export_with([](auto& e) { e.object_name = {99}; })); }), 
     R"t(name_index.uasset: exports[2].ObjectName at 0x00000290: name index 99 outside the name table (8 names) (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].ObjectName at 0x00000290: name index 99 outside the name table (8 names)
)t",
     R"j({"path":"name_index.uasset","size":876,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].ObjectName at 0x00000290: name index 99 outside the name table (8 names)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"name-index","table":"exports","index":2,"field":"ObjectName","offset":656,"value":99,"bound":8,"message":"exports[2].ObjectName at 0x00000290: name index 99 outside the name table (8 names)"}]})j"},
    {"name_number", changed([](UassetBuilder& b) { b.import({.class_package = {0}, .class_name = {1}, .outer = -1, .object_name = {6, -1}}); }), 
     R"t(name_number.uasset: imports[2].ObjectName at 0x000001C8: name number -1 is negative (fourth engine generation, legacy version -7, file version 522); 1 finding
  imports[2].ObjectName at 0x000001C8: name number -1 is negative
)t",
     R"j({"path":"name_number.uasset","size":780,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"imports[2].ObjectName at 0x000001C8: name number -1 is negative","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"name-number","table":"imports","index":2,"field":"ObjectName","offset":456,"value":-1,"bound":0,"message":"imports[2].ObjectName at 0x000001C8: name number -1 is negative"}]})j"},
    {"object_index", changed([](UassetBuilder& b) { b.export_object(export_with([](auto& e) { e.outer = 9; })); }), 
     R"t(object_index.uasset: exports[2].Outer at 0x0000028C: object reference 9 outside the export table (3 exports) (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].Outer at 0x0000028C: object reference 9 outside the export table (3 exports)
)t",
     R"j({"path":"object_index.uasset","size":876,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].Outer at 0x0000028C: object reference 9 outside the export table (3 exports)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"object-index","table":"exports","index":2,"field":"Outer","offset":652,"value":9,"bound":3,"message":"exports[2].Outer at 0x0000028C: object reference 9 outside the export table (3 exports)"}]})j"},
    {"boolean", changed([](UassetBuilder& b) { b.export_object(export_with([](auto& e) { e.booleans[0] = 2; })); }), 
     R"t(boolean.uasset: exports[2].bForcedExport at 0x000002AC: boolean 2 is neither 0 nor 1 (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].bForcedExport at 0x000002AC: boolean 2 is neither 0 nor 1
)t",
     R"j({"path":"boolean.uasset","size":876,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].bForcedExport at 0x000002AC: boolean 2 is neither 0 nor 1","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"not-a-boolean","table":"exports","index":2,"field":"bForcedExport","offset":684,"value":2,"bound":1,"message":"exports[2].bForcedExport at 0x000002AC: boolean 2 is neither 0 nor 1"}]})j"},
    {"cycle", changed([](UassetBuilder& b) {
         // This export becomes exports[2], which references call 3, and its outer 4 is the export
         // added next. The order of the two calls therefore decides the numbers.
         b.export_object(export_with([](auto& e) { e.outer = 4; }));
         // exports[3] points back to 3, closing the ring: 3 to 4 to 3 is the "2 steps" of the
         // message. Both references are inside the table of 4 exports, so no range check fires,
         // and the ring is reported once, at its first member.
         b.export_object(export_with([](auto& e) { e.outer = 3; }));
     }), 
     R"t(cycle.uasset: exports[2].Outer at 0x0000028C: outer reference 4: following Outer references comes back here after 2 steps (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].Outer at 0x0000028C: outer reference 4: following Outer references comes back here after 2 steps
)t",
     R"j({"path":"cycle.uasset","size":1000,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].Outer at 0x0000028C: outer reference 4: following Outer references comes back here after 2 steps","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"outer-cycle","table":"exports","index":2,"field":"Outer","offset":652,"value":4,"bound":null,"message":"exports[2].Outer at 0x0000028C: outer reference 4: following Outer references comes back here after 2 steps"}]})j"},
    {"serial_size", changed([](UassetBuilder& b) { b.export_object(export_with([](auto& e) { e.serial_size = -5; e.serial_offset = 0; })); }), 
     R"t(serial_size.uasset: exports[2].SerialSize at 0x0000029C: SerialSize -5 is negative (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].SerialSize at 0x0000029C: SerialSize -5 is negative
)t",
     R"j({"path":"serial_size.uasset","size":860,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].SerialSize at 0x0000029C: SerialSize -5 is negative","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"serial-outside-file","table":"exports","index":2,"field":"SerialSize","offset":668,"value":-5,"bound":0,"message":"exports[2].SerialSize at 0x0000029C: SerialSize -5 is negative"}]})j"},
    {"serial_inside", changed([](UassetBuilder& b) { b.export_object(export_with([](auto& e) { e.serial_size = 8; e.serial_offset = 40; })); }), 
     R"t(serial_inside.uasset: exports[2].SerialOffset at 0x000002A4: data at 0x00000028 starts inside the header, which ends at 0x00000304 (TotalHeaderSize) (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].SerialOffset at 0x000002A4: data at 0x00000028 starts inside the header, which ends at 0x00000304 (TotalHeaderSize)
)t",
     R"j({"path":"serial_inside.uasset","size":860,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].SerialOffset at 0x000002A4: data at 0x00000028 starts inside the header, which ends at 0x00000304 (TotalHeaderSize)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"serial-overlaps-table","table":"exports","index":2,"field":"SerialOffset","offset":676,"value":40,"bound":772,"message":"exports[2].SerialOffset at 0x000002A4: data at 0x00000028 starts inside the header, which ends at 0x00000304 (TotalHeaderSize)"}]})j"},
    {"serial_past", changed([](UassetBuilder& b) { b.export_object(export_with([](auto& e) { e.serial_size = 8; e.serial_offset = 5000; })); }), 
     R"t(serial_past.uasset: exports[2].SerialOffset at 0x000002A4: data ends at 0x00001390, past the end of the file (860 bytes) (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].SerialOffset at 0x000002A4: data ends at 0x00001390, past the end of the file (860 bytes)
)t",
     R"j({"path":"serial_past.uasset","size":860,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].SerialOffset at 0x000002A4: data ends at 0x00001390, past the end of the file (860 bytes)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"serial-outside-file","table":"exports","index":2,"field":"SerialOffset","offset":676,"value":5008,"bound":860,"message":"exports[2].SerialOffset at 0x000002A4: data ends at 0x00001390, past the end of the file (860 bytes)"}]})j"},
    {"preload", changed([](UassetBuilder& b) {
         // The counts add up to 2, so from entry 1 the export claims entries 1 and 2. The table
         // has two entries, 0 and 1. The start is valid and the run still leaves the table, which
         // a check of the first index alone would not notice.
         b.export_object(export_with([](auto& e) { e.first_export_dependency = 1; e.dependency_counts = {1, 1, 0, 0}; }));
     }), 
     R"t(preload.uasset: exports[2].FirstExportDependency at 0x000002D4: preload dependencies 1 to 2 outside the preload table (2 entries) (fourth engine generation, legacy version -7, file version 522); 1 finding
  exports[2].FirstExportDependency at 0x000002D4: preload dependencies 1 to 2 outside the preload table (2 entries)
)t",
     R"j({"path":"preload.uasset","size":876,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"exports[2].FirstExportDependency at 0x000002D4: preload dependencies 1 to 2 outside the preload table (2 entries)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"preload-index","table":"exports","index":2,"field":"FirstExportDependency","offset":724,"value":1,"bound":2,"message":"exports[2].FirstExportDependency at 0x000002D4: preload dependencies 1 to 2 outside the preload table (2 entries)"}]})j"},
    {"textures", [] {
         // Built directly because changed() fixes legacy version -7 and file version 522, and this
         // case needs an older summary.
         UassetBuilder builder;
         // Legacy version -6 is the form whose summary has NumTextureAllocations. The version does
         // not affect `saved_by`, which still reads 4.27.2 in the expected JSON because it belongs
         // to the typical content.
         builder.legacy(-6).ue4(504).typical_content();
         UassetFiles files = builder.build();
         // Patched after build(), when the field has its final place at 0xC7. The value does not
         // disturb the reading of what follows, so the flags and the saving engine are still
         // reported and this is the one finding.
         fixtures::patch_i32(files.uasset, builder.field_offset("NumTextureAllocations"), 3);
         return files;
     }, 
     R"t(textures.uasset: header.NumTextureAllocations at 0x000000C7: NumTextureAllocations is 3, 0 expected (fourth engine generation, legacy version -6, file version 504); 1 finding
  header.NumTextureAllocations at 0x000000C7: NumTextureAllocations is 3, 0 expected
)t",
     R"j({"path":"textures.uasset","size":679,"version":504,"licensee":0,"generation":4,"legacy_version":-6,"version_ue5":null,"unversioned":false,"read_as":{"ue4":504,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"header.NumTextureAllocations at 0x000000C7: NumTextureAllocations is 3, 0 expected","note":"fourth engine generation, legacy version -6, file version 504","findings":[{"kind":"summary-value","table":"header","index":null,"field":"NumTextureAllocations","offset":199,"value":3,"bound":0,"message":"header.NumTextureAllocations at 0x000000C7: NumTextureAllocations is 3, 0 expected"}]})j"},
    {"depends", changed([](UassetBuilder& b) { b.depends({{}, {-1, 7}}); }), 
     R"t(depends.uasset: depends[1].Reference at 0x0000028C: object reference 7 outside the export table (2 exports) (fourth engine generation, legacy version -7, file version 522); 1 finding
  depends[1].Reference at 0x0000028C: object reference 7 outside the export table (2 exports)
)t",
     R"j({"path":"depends.uasset","size":760,"version":522,"licensee":0,"generation":4,"legacy_version":-7,"version_ue5":null,"unversioned":false,"read_as":{"ue4":522,"ue5":null},"saved_by":"4.27.2-18319896+++UE4+Release-4.27","package_flags":2147483648,"split":false,"verdict":"problem","text":"depends[1].Reference at 0x0000028C: object reference 7 outside the export table (2 exports)","note":"fourth engine generation, legacy version -7, file version 522","findings":[{"kind":"object-index","table":"depends","index":1,"field":"Reference","offset":652,"value":7,"bound":2,"message":"depends[1].Reference at 0x0000028C: object reference 7 outside the export table (2 exports)"}]})j"},
};

// Names each test after its case, such as `Kinds/FourthKind.HasItsTextAndItsJson/legacy10`, so one
// kind can be picked with a filter. Without the function googletest would number them, and the
// numbers would shift whenever a case is inserted.
INSTANTIATE_TEST_SUITE_P(Kinds, FourthKind, ::testing::ValuesIn(fourth_kind_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace corvane::scan
