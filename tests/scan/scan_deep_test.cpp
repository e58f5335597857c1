// corvane-scan --deep and --format=json run as a program: the text and the JSON of every kind
// of finding, how findings join the verdict, the summary and the exit status, the verdict of a
// third-generation package, --console, and paths that are not UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"
#include "fixtures/package_builder_third.h"
#include "scan/scan_options.h"
#include "tests/deep/deep_fixtures.h"
#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

using deep::testing::sound_package;
using deep::testing::with_export;
using deep::testing::with_import;
using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;
using testing::run_corvane_scan;
using testing::RunSettings;

// What one run of the program left behind: the captured run itself, and its standard output cut
// into lines so that tests can address one verdict or finding by its index.
struct Scan {
    testing::ProgramRun run;
    std::vector<std::string> lines;  // of standard output
};

// Writes the files into a directory of their own and scans them there.
Scan scan_files(const std::vector<std::pair<std::string, Bytes>>& files, std::vector<std::string> arguments) {
    // The directory object lives until the function returns, after the run has ended. Callers get
    // the captured output, so a test that wants a second run passes its files again.
    corvane::testing::TempDir dir;
    for (const auto& [name, content] : files) fixtures::write_file(dir.file(name), content);
    RunSettings settings;
    // Running inside the directory lets tests name files by bare relative paths, and keeps the
    // directory's own path out of the output, which is compared character by character.
    settings.working_directory = dir.path().string();
    Scan scan{run_corvane_scan(arguments, settings), {}};
    std::istringstream out(scan.run.out);
    // A final newline adds no empty entry, so "a\nb\n" gives two lines. The split cannot show
    // whether that newline was there; tests that care compare run.out.
    for (std::string line; std::getline(out, line);) scan.lines.push_back(line);
    return scan;
}

// One fixture per kind: what the text shows for the file, and its JSON line.
struct KindCase {
    // Serves as the stem of the file name, so it shows up inside text and json, and as the name of
    // the test instance. GoogleTest therefore needs it to be unique and made of letters, digits
    // and underscores.
    const char* name;
    Bytes content;
    // The whole standard output of the --deep run except its last line, the summary, with the
    // newline of the last finding included.
    const char* text;
    // The first line of the --format=json run, without its newline. It is compared as a string, so
    // the order of the keys counts too.
    const char* json;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// Runs the program twice on the same bytes, once for each format, so that both renderings of a
// finding are checked against one fixture. The exit status is left to the tests further down.
TEST_P(EveryKind, HasItsTextAndItsJson) {
    const KindCase& c = GetParam();
    const std::string file = std::string(c.name) + ".u";
    const Scan text = scan_files({{file, c.content}}, {"--deep", file});
    ASSERT_FALSE(text.lines.empty());
    // Drops the summary line. The search starts at size - 2 to step over the final newline, finds
    // the newline before the summary and keeps what comes up to it. With "a\nb\nsummary\n", 12
    // characters, it starts at 10, finds 3 and keeps the first 4, "a\nb\n". If the summary were
    // the only line, rfind would give npos, and npos + 1 is 0, so the result would be empty.
    EXPECT_EQ(text.run.out.substr(0, text.run.out.rfind('\n', text.run.out.size() - 2) + 1), c.text);
    const Scan json = scan_files({{file, c.content}}, {"--deep", "--format=json", file});
    // One object for the file and one for the summary. The check is fatal because lines[0] is read
    // next.
    ASSERT_EQ(json.lines.size(), 2u);
    EXPECT_EQ(json.lines[0], c.json);
    // The line has just been compared with the literal, so this also catches an expected string
    // that is not valid JSON itself.
    EXPECT_TRUE(nlohmann::json::accept(json.lines[0]));
}

// Offsets are hexadecimal in the text and decimal in the JSON: 0x000000D0 is 208. A positive
// object reference n means exports[n - 1]. So reference 4 is one too many for the three exports in
// "objectindex", while in "cycle" it is the added exports[3] pointing at itself, hence one step.
// Findings do not decide the verdict: "outside", "malformed" and "long" are problems with code 6,
// the others stay "ok". "version" alone prints OK and no count, although its JSON lists a finding.
const KindCase kind_cases[] = {
    // A file version older than any the readings know; every later one has a reading of its own.
    {"version", sound_package(60).build(),
     "version.u: OK\n"
     "  header at 0x00000004: file version 60 is not covered (61 to 177): nothing else was read\n",
     R"j({"path":"version.u","size":233,"version":60,"licensee":0,"verdict":"ok","findings":[{"kind":"version-not-covered","table":"header","index":null,"field":null,"offset":4,"value":60,"bound":61,"message":"header at 0x00000004: file version 60 is not covered (61 to 177): nothing else was read"}]})j"},
    {"outside",
     PackageBuilder().version(68).current_generation().name("Core").import_object({}).import_count(2).build(),
     "outside.u: One of the package tables doesn't exist; 1 finding\n"
     "  imports[1].ClassPackage at 0x00000051: runs past the end of the file (81 bytes)\n",
     R"j({"path":"outside.u","size":81,"version":68,"licensee":0,"verdict":"problem","text":"One of the package tables doesn't exist","code":6,"findings":[{"kind":"table-outside-file","table":"imports","index":1,"field":"ClassPackage","offset":81,"value":81,"bound":81,"message":"imports[1].ClassPackage at 0x00000051: runs past the end of the file (81 bytes)"}]})j"},
    {"overlaps", sound_package(64).heritage_offset(60).build(),
     "overlaps.u: 1 finding\n"
     "  names at 0x00000010: the table at 0x0000003C shares bytes with the heritage table at 0x0000003C\n",
     R"j({"path":"overlaps.u","size":240,"version":64,"licensee":0,"verdict":"ok","findings":[{"kind":"table-overlaps","table":"names","index":null,"field":null,"offset":16,"value":60,"bound":60,"message":"names at 0x00000010: the table at 0x0000003C shares bytes with the heritage table at 0x0000003C"}]})j"},
    {"generations", sound_package(68).generation_count(0).build(),
     "generations.u: 1 finding\n"
     "  generations at 0x00000034: GenerationCount is 0, at least 1 expected\n",
     R"j({"path":"generations.u","size":244,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"generation-mismatch","table":"generations","index":null,"field":null,"offset":52,"value":0,"bound":1,"message":"generations at 0x00000034: GenerationCount is 0, at least 1 expected"}]})j"},
    {"malformed",
     PackageBuilder().version(68).current_generation().name_with_length(compact_index(3), {'a', 'b', 'c'}).build(),
     "malformed.u: One of the package tables doesn't exist; 1 finding\n"
     "  names[0].Name at 0x00000040: name of 3 bytes does not end with a zero\n",
     R"j({"path":"malformed.u","size":72,"version":68,"licensee":0,"verdict":"problem","text":"One of the package tables doesn't exist","code":6,"findings":[{"kind":"name-malformed","table":"names","index":0,"field":"Name","offset":64,"value":3,"bound":null,"message":"names[0].Name at 0x00000040: name of 3 bytes does not end with a zero"}]})j"},
    {"long", PackageBuilder().version(68).current_generation().name("Core").name(std::string(64, 'N')).name("X").build(),
     "long.u: One of the package tables doesn't exist; 1 finding\n"
     "  names[1].Name at 0x0000004A: name of 64 characters, more than 63\n",
     R"j({"path":"long.u","size":152,"version":68,"licensee":0,"verdict":"problem","text":"One of the package tables doesn't exist","code":6,"findings":[{"kind":"name-too-long","table":"names","index":1,"field":"Name","offset":74,"value":64,"bound":63,"message":"names[1].Name at 0x0000004A: name of 64 characters, more than 63"}]})j"},
    {"nameindex", with_export(68, {.object_name = 5120}),
     "nameindex.u: 1 finding\n"
     "  exports[3].ObjectName at 0x000000D0: name index 5120 outside the name table (7 names)\n",
     R"j({"path":"nameindex.u","size":257,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"name-index","table":"exports","index":3,"field":"ObjectName","offset":208,"value":5120,"bound":7,"message":"exports[3].ObjectName at 0x000000D0: name index 5120 outside the name table (7 names)"}]})j"},
    {"objectindex", with_import(68, {.package = 4}),
     "objectindex.u: 1 finding\n"
     "  imports[2].Package at 0x000000DA: object reference 4 outside the export table (3 exports)\n",
     R"j({"path":"objectindex.u","size":251,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"object-index","table":"imports","index":2,"field":"Package","offset":218,"value":4,"bound":3,"message":"imports[2].Package at 0x000000DA: object reference 4 outside the export table (3 exports)"}]})j"},
    {"class", with_export(68, {.class_ref = 1}),
     "class.u: 1 finding\n"
     "  exports[3].Class at 0x000000CA: class reference 1 is exports[0], whose own Class is not 0\n",
     R"j({"path":"class.u","size":256,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"class-not-class","table":"exports","index":3,"field":"Class","offset":202,"value":1,"bound":null,"message":"exports[3].Class at 0x000000CA: class reference 1 is exports[0], whose own Class is not 0"}]})j"},
    {"cycle", with_export(68, {.package = 4}),
     "cycle.u: 1 finding\n"
     "  exports[3].Package at 0x000000CC: outer reference 4: following Package references comes back here after 1 "
     "step\n",
     R"j({"path":"cycle.u","size":256,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"outer-cycle","table":"exports","index":3,"field":"Package","offset":204,"value":4,"bound":null,"message":"exports[3].Package at 0x000000CC: outer reference 4: following Package references comes back here after 1 step"}]})j"},
    {"serial", with_export(68, {.serial_size = -5}),
     "serial.u: 1 finding\n"
     "  exports[3].SerialSize at 0x000000D5: SerialSize -5 is negative\n",
     R"j({"path":"serial.u","size":257,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"serial-outside-file","table":"exports","index":3,"field":"SerialSize","offset":213,"value":-5,"bound":257,"message":"exports[3].SerialSize at 0x000000D5: SerialSize -5 is negative"}]})j"},
    {"serialoverlap", with_export(68, {.serial_size = 8, .serial_offset = 50}),
     "serialoverlap.u: 1 finding\n"
     "  exports[3].SerialOffset at 0x000000D6: data at 0x00000032 shares bytes with the header at 0x00000000\n",
     R"j({"path":"serialoverlap.u","size":257,"version":68,"licensee":0,"verdict":"ok","findings":[{"kind":"serial-overlaps-table","table":"exports","index":3,"field":"SerialOffset","offset":214,"value":50,"bound":0,"message":"exports[3].SerialOffset at 0x000000D6: data at 0x00000032 shares bytes with the header at 0x00000000"}]})j"},
};

// The generator turns each name into the last part of the test's name, as in
// Deep/EveryKind.HasItsTextAndItsJson/cycle, so one kind can be picked with a filter instead of by
// its position in the array.
INSTANTIATE_TEST_SUITE_P(Deep, EveryKind, ::testing::ValuesIn(kind_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// A problem, an I/O error and a pass, each with findings, a licensee's package, and a clean one:
// the verdict text comes first, the count after it; the summary counts the files with findings.
TEST(ScanDeep, JoinsTheFindingsToEachVerdict) {
    // The low 16 bits hold the file version and the high 16 bits the licensee's: 29 * 65536 + 128
    // is version 128, licensee 29.
    PackageBuilder licensee = sound_package((29u << 16) | 128u);
    // The added export is exports[3], which makes four in the table, so reference 9 points outside
    // it. The verdict still passes, and the count takes the place of OK on the file's line.
    licensee.export_object({.super_ref = 9});
    PackageBuilder cut = sound_package(68);
    // The added export moves the import table, so the offset has to be taken after it is in place;
    // since C++17 the object expression is evaluated before the arguments, which ensures that. The
    // import table starts at 215 and the cut falls at 218. The first two fields of imports[0] take
    // one byte each, so Package starts at 217 and is cut after its first byte. The exports lie
    // before the cut and are still examined, but the data of the first three ends beyond it.
    cut.export_object({.object_name = 99}).truncate_to(cut.layout_import_offset() + 3);
    const Scan scan = scan_files(
        {
            {"a-clean.u", sound_package(68).build()},
            {"b-hacked.u", sound_package(68).name_with_length(compact_index(-5), {}).build()},
            {"c-cut.u", cut.build()},
            {"d-licensee.u", licensee.build()},
        },
        {"--deep", "-j", "2", "."});
    // With two jobs the files may finish in any order, yet the output is expected in the order of
    // their names. The sound package has seven names, so the one added to b-hacked.u is names[7].
    // In the summary a and d passed and b and c have problems: a file that ends too early counts
    // as a problem, not as unreadable. The files with findings are b, c and d, so a file can be
    // counted as passed and as having findings.
    EXPECT_EQ(scan.run.out,
              "./a-clean.u: OK\n"
              "./b-hacked.u: Negative sign bug used. This file is HACKED!!! (names[7] at 0x00000097); 1 finding\n"
              "  names[7].Name at 0x00000097: UTF-16 name of 5 characters has a zero before its end\n"
              "./c-cut.u: I/O Error: Unexpected end of file; 5 findings\n"
              "  imports[0].Package at 0x000000D9: runs past the end of the file (218 bytes)\n"
              "  exports[0].SerialOffset at 0x000000A3: data ends at 0x000000F5, past the end of the file (218 bytes)\n"
              "  exports[1].SerialOffset at 0x000000B4: data ends at 0x000000FD, past the end of the file (218 bytes)\n"
              "  exports[2].SerialOffset at 0x000000C5: data ends at 0x00000101, past the end of the file (218 bytes)\n"
              "  exports[3].ObjectName at 0x000000D0: name index 99 outside the name table (7 names)\n"
              "./d-licensee.u: 1 finding (licensee version 29: read as the base layout)\n"
              "  exports[3].Super at 0x000000CB: object reference 9 outside the export table (4 exports)\n"
              "4 files checked, 2 passed, 2 with problems, 0 unreadable, 3 with findings\n");
    EXPECT_EQ(scan.run.exit_status, 1);
}

// Findings alone make the exit status 1, and --quiet shows the file.
TEST(ScanDeep, AFileWithFindingsIsNotOk) {
    // An index far outside the seven names, which the verdict does not notice: the same bytes pass
    // without --deep and have one finding with it.
    const Bytes content = with_export(68, {.object_name = 5120});
    const Scan plain = scan_files({{"p.u", content}}, {"--quiet", "p.u"});
    // Without --deep the summary leaves out the count of files with findings, and --quiet hides
    // the file because it passed.
    EXPECT_EQ(plain.run.out, "1 file checked, 1 passed, 0 with problems, 0 unreadable\n");
    EXPECT_EQ(plain.run.exit_status, 0);
    const Scan deep = scan_files({{"p.u", content}}, {"--quiet", "--deep", "p.u"});
    // The file still counts as passed. It is the finding that brings it back into the quiet output
    // and turns the exit status from 0 to 1.
    EXPECT_EQ(deep.run.out,
              "p.u: 1 finding\n"
              "  exports[3].ObjectName at 0x000000D0: name index 5120 outside the name table (7 names)\n"
              "1 file checked, 1 passed, 0 with problems, 0 unreadable, 1 with findings\n");
    EXPECT_EQ(deep.run.exit_status, 1);
    const Scan clean = scan_files({{"c.u", sound_package(68).build()}}, {"--quiet", "--deep", "c.u"});
    // Under --deep the count is written even when it is 0, which tells this summary from that of a
    // plain run.
    EXPECT_EQ(clean.run.out, "1 file checked, 1 passed, 0 with problems, 0 unreadable, 0 with findings\n");
    EXPECT_EQ(clean.run.exit_status, 0);
}

// At most 100 lines per file in the text, all findings up to 10,000 in the JSON.
TEST(ScanDeep, ShowsTheFirstHundredFindingsInTextAndMoreInJson) {
    PackageBuilder builder = PackageBuilder().version(68).current_generation().name("Core");
    // There is one name, so 0 is the only valid index and 1 is just past the end. Both fields of
    // each import are wrong, which makes 6000 * 2 = 12000 findings, enough to pass the limits of
    // both formats.
    for (int i = 0; i < 6000; ++i) builder.import_object({.class_package = 1, .class_name = 1});
    const Bytes content = builder.build();
    const Scan text = scan_files({{"many.u", content}}, {"--deep", "many.u"});
    // The verdict, 100 findings, the line that counts the rest and the summary: 1 + 100 + 1 + 1.
    ASSERT_EQ(text.lines.size(), 103u);
    EXPECT_EQ(text.lines[0], "many.u: One of the package tables doesn't exist; 12000 findings");
    // The hundredth finding is the second one of the fiftieth import. The import table starts at
    // byte 74 and an entry takes 7 bytes here, so ClassName of imports[49] is at 74 + 49 * 7 + 1 =
    // 418, or 0x1A2.
    EXPECT_EQ(text.lines[100], "  imports[49].ClassName at 0x000001A2: name index 1 outside the name table (1 name)");
    EXPECT_EQ(text.lines[101], "  ... and 11900 more");
    const Scan json = scan_files({{"many.u", content}}, {"--deep", "--format=json", "many.u"});
    ASSERT_EQ(json.lines.size(), 2u);
    const nlohmann::json file = nlohmann::json::parse(json.lines[0]);
    EXPECT_EQ(file["findings"].size(), 10000u);
    // What the limit left out: 12000 - 10000. The last finding listed has index 9999, and at two
    // for each import it belongs to imports[4999].
    EXPECT_EQ(file["more"], 2000);
    EXPECT_EQ(file["findings"][9999]["index"], 4999);
}

// --console writes what corvane writes, then the verdict and the findings.
TEST(ScanDeep, WritesTheConsoleTextBeforeTheFindings) {
    const Scan scan = scan_files({{"p.u", with_import(68, {.package = 4})}}, {"--console", "--deep", "p.u"});
    // The lines are counted from the end below. The smallest index used is size - 4, which would
    // wrap around if there were fewer than four.
    ASSERT_GE(scan.lines.size(), 4u);
    EXPECT_EQ(scan.lines[0], "PackageVersion  68");
    // The length of the console text is not fixed here, so the verdict is found from the end: the
    // summary is last, the single finding comes before it and the verdict before that.
    const std::size_t verdict = scan.lines.size() - 3;
    EXPECT_EQ(scan.lines[verdict], "p.u: 1 finding");
    EXPECT_EQ(scan.lines[verdict + 1],
              "  imports[2].Package at 0x000000DA: object reference 4 outside the export table (3 exports)");
    // The console text ends by calling the package OK and the verdict line with its finding
    // follows directly, so the finding changes nothing in what --console shows.
    EXPECT_EQ(scan.lines[verdict - 1], "Package file seems to be OK!");
}

// A third-generation package is judged by its own reading, with and without --deep: its first
// fault in the reading's words is the verdict, and the exit status follows it; --console still
// shows what corvane writes for it.
TEST(ScanDeep, AThirdGenerationVerdictIsItsOwnReadings) {
    // The builder lays out the older header and one name, 74 bytes in all, under version number
    // 868. Read by the third-generation layout, the header reaches Guid at 65, and its 16 bytes
    // would end at 81, beyond the file.
    const Bytes later = PackageBuilder().version(868).current_generation().name("Core").build();
    const std::string fault = "header.Guid at 0x00000041: runs past the end of the file (74 bytes)";
    // The two runs differ in their text by the "; 1 finding" alone. The fault is the verdict
    // either way, so the exit status is 1 even without --deep.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--deep"}}) {
        std::vector<std::string> arguments = extra;
        arguments.push_back("later.u");
        const Scan text = scan_files({{"later.u", later}}, arguments);
        ASSERT_FALSE(text.lines.empty());
        EXPECT_EQ(text.lines[0], "later.u: " + fault + (extra.empty() ? "" : "; 1 finding"));
        EXPECT_EQ(text.run.exit_status, 1);
        arguments.insert(arguments.begin(), "--format=json");
        const Scan json = scan_files({{"later.u", later}}, arguments);
        // at() throws when there is no output, which GoogleTest reports as a failure, where
        // operator[] would be undefined behaviour.
        const nlohmann::json file = nlohmann::json::parse(json.lines.at(0));
        EXPECT_EQ(file["text"], fault);
        EXPECT_EQ(file["generation"], 3);
        // The verdicts of older packages with problems carry a numeric code beside their text;
        // here the text stands without one, and "generation" tells a reader of the JSON which kind
        // it is.
        EXPECT_FALSE(file.contains("code"));
        EXPECT_FALSE(file.contains("note"));
    }
    const Scan passing = scan_files({{"ok.upk", fixtures::sound_third_package(868).build()}}, {"ok.upk"});
    EXPECT_EQ(passing.lines.at(0), "ok.upk: OK");
    EXPECT_EQ(passing.run.exit_status, 0);
    const Scan console = scan_files({{"later.u", later}}, {"--console", "later.u"});
    EXPECT_EQ(console.lines.at(0), "PackageVersion  868");
    // Searched for in the whole output, since the console text before it has no fixed length here.
    // The newline right after the fault checks that no count of findings is added without --deep.
    EXPECT_NE(console.run.out.find("later.u: " + fault + "\n"), std::string::npos);
}

// Without --deep: the verdicts, sizes and versions, no findings; a file that is no package has
// no version.
TEST(ScanJson, WritesOneObjectPerFileAndTheSummary) {
    // Five paths are given but four files are written, so missing.u reaches the program as a name
    // with nothing behind it. Three jobs run at once, and the lines must still come in the order
    // of the arguments.
    const Scan scan = scan_files(
        {
            {"a.u", sound_package(68).build()},
            {"b.u", sound_package(68).name_with_length(compact_index(-5), {}).build()},
            {"c.txt", {'h', 'i', '\n'}},
            {"d.u", sound_package(68).truncate_to(100).build()},
        },
        {"--format=json", "-j", "3", "a.u", "b.u", "c.txt", "d.u", "missing.u"});
    ASSERT_EQ(scan.lines.size(), 6u);
    EXPECT_EQ(scan.lines[0], R"j({"path":"a.u","size":244,"version":68,"licensee":0,"verdict":"ok"})j");
    // "entry" and "at" carry the place that the text format puts in brackets after the verdict:
    // names[7] at 151, which is 0x97.
    EXPECT_EQ(scan.lines[1],
              R"j({"path":"b.u","size":249,"version":68,"licensee":0,"verdict":"problem","text":"Negative sign bug used. This file is HACKED!!!","code":8,"entry":"names[7]","at":151})j");
    EXPECT_EQ(scan.lines[2],
              R"j({"path":"c.txt","size":3,"version":null,"licensee":null,"verdict":"problem","text":"Incorrect signature (not a real package)","code":2})j");
    // The first 100 bytes still hold the start of the header, so version and licensee are known
    // although the file ends too early. For missing.u below even the size is null.
    EXPECT_EQ(scan.lines[3],
              R"j({"path":"d.u","size":100,"version":68,"licensee":0,"verdict":"io-error","text":"Unexpected end of file"})j");
    EXPECT_EQ(scan.lines[4],
              R"j({"path":"missing.u","size":null,"version":null,"licensee":null,"verdict":"io-error","text":"No such file or directory"})j");
    // b.u, c.txt and d.u are the three problems: d.u has the verdict "io-error" but could be
    // opened, so missing.u alone counts as unreadable. with_findings is written without --deep
    // too, as 0, unlike in the text summary.
    EXPECT_EQ(scan.lines[5],
              R"j({"summary":{"files":5,"passed":1,"problems":3,"unreadable":1,"with_findings":0,"unlisted_directories":0,"skipped_duplicates":0,"skipped_links_to_directories":0,"skipped_broken_links":0,"skipped_link_loops":0,"skipped_special_files":0,"skipped_excluded":0,"interrupted":false}})j");
    for (const std::string& line : scan.lines) EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    // The unreadable file raises the status to 2; problems and findings without one give 1 in the
    // tests above.
    EXPECT_EQ(scan.run.exit_status, 2);
}

// --console puts corvane's text inside the file's object, so that every line stays JSON; --quiet
// leaves out the files that passed.
TEST(ScanJson, KeepsConsoleTextAndQuietModeInsideTheLines) {
    const Scan console = scan_files({{"a.u", sound_package(68).build()}}, {"--console", "--format=json", "a.u"});
    // The console text has many newlines, but inside a JSON string they are escaped, so the output
    // stays at one line for the file and one for the summary.
    ASSERT_EQ(console.lines.size(), 2u);
    const nlohmann::json file = nlohmann::json::parse(console.lines[0]);
    EXPECT_TRUE(file["console"].get<std::string>().starts_with("PackageVersion  68\n"));
    EXPECT_TRUE(file["console"].get<std::string>().ends_with("Package file seems to be OK!\n"));
    // Both packages pass. The Super reference 9 in b.u gives it a finding, which keeps it in the
    // quiet output while a.u is left out.
    const Scan quiet = scan_files({{"a.u", sound_package(68).build()}, {"b.u", with_export(68, {.super_ref = 9})}},
                                  {"-q", "--deep", "--format=json", "a.u", "b.u"});
    ASSERT_EQ(quiet.lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(quiet.lines[0])["path"], "b.u");
    const nlohmann::json summary = nlohmann::json::parse(quiet.lines[1])["summary"];
    // The summary still counts the file that --quiet did not show.
    EXPECT_EQ(summary["files"], 2);
    EXPECT_EQ(summary["passed"], 2);
    EXPECT_EQ(summary["with_findings"], 1);
    EXPECT_EQ(quiet.run.exit_status, 1);
}

// Every byte of a path survives: one that is not UTF-8 gets its bytes as base64 beside a path
// with U+FFFD in their place; control bytes and other characters are \u escapes, so that every
// line is ASCII.
TEST(ScanJson, KeepsEveryByteOfAPath) {
    const Bytes content = sound_package(68).build();
    // The first name is valid UTF-8, an e with an acute accent. The second has the byte 0xFF,
    // which UTF-8 never uses, and an escape character. The test needs a file system that accepts
    // such a name.
    const Scan scan = scan_files({{"caf\xC3\xA9.u", content}, {"bad\xFF\x1B[31m.u", content}},
                                 {"--format=json", "caf\xC3\xA9.u", "bad\xFF\x1B[31m.u"});
    ASSERT_EQ(scan.lines.size(), 3u);
    EXPECT_TRUE(scan.lines[0].starts_with(R"j({"path":"caf\u00e9.u","size")j")) << scan.lines[0];
    // The base64 is that of the real bytes: "YmFk" is "bad", "/xtb" is FF 1B 5B, and the rest is
    // "31m.u". The program's reader can rebuild the name from it, which U+FFFD alone would not
    // allow.
    EXPECT_TRUE(scan.lines[1].starts_with(R"j({"path":"bad\ufffd\u001b[31m.u","path_bytes":"YmFk/xtbMzFtLnU=",)j"))
        << scan.lines[1];
    const nlohmann::json file = nlohmann::json::parse(scan.lines[1]);
    EXPECT_EQ(file["path"], "bad\xEF\xBF\xBD\x1B[31m.u");
    // Where char is signed, a byte such as 0xC3 would be negative and pass the comparison, hence
    // the cast.
    for (const char c : scan.run.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// Calls the parser directly, without running the program, and looks at the two settings and at the
// wording of the usage errors.
TEST(ScanDeepOptions, AreReadLikeEveryOtherOption) {
    struct Case {
        std::vector<std::string> arguments;
        bool deep;
        OutputFormat format;
    };
    // Besides the plain spellings, the cases cover options after a path, shortened names (--de,
    // --fo), a value given as the next argument, and a repeated option, where the last one wins.
    const Case cases[] = {
        {{"maps"}, false, OutputFormat::text},
        {{"--deep", "maps"}, true, OutputFormat::text},
        {{"maps", "--de"}, true, OutputFormat::text},
        {{"--format=json", "maps"}, false, OutputFormat::json},
        {{"--fo", "json", "--deep", "maps"}, true, OutputFormat::json},
        {{"--format=json", "--format=text", "maps"}, false, OutputFormat::text},
    };
    for (const Case& test : cases) {
        const ParsedCommandLine parsed = parse_command_line(test.arguments, 1);
        const auto* options = std::get_if<ScanOptions>(&parsed);
        // get_if gives null when the parser returned something other than options, such as a usage
        // error. The fatal check keeps the lines below from dereferencing it.
        ASSERT_NE(options, nullptr) << ::testing::PrintToString(test.arguments);
        EXPECT_EQ(options->deep, test.deep) << ::testing::PrintToString(test.arguments);
        EXPECT_EQ(options->format, test.format) << ::testing::PrintToString(test.arguments);
    }
    const ParsedCommandLine wrong = parse_command_line({"--format=xml", "maps"}, 1);
    ASSERT_TRUE(std::holds_alternative<UsageError>(wrong));
    EXPECT_EQ(std::get<UsageError>(wrong).message, "invalid argument 'xml' for '--format' (text or json)");
    // The option has to come last here. Placed before "maps" it would take that as its value, as
    // --fo takes "json" above.
    const ParsedCommandLine bare = parse_command_line({"maps", "--format"}, 1);
    ASSERT_TRUE(std::holds_alternative<UsageError>(bare));
    EXPECT_EQ(std::get<UsageError>(bare).message, "option '--format' requires an argument");
}

}  // namespace
}  // namespace corvane::scan
