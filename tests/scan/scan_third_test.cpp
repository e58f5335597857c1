// corvane-scan on third-generation packages: the text and the JSON line of every kind of finding
// that the later layout brings, of sound packages plain and compressed, and of the notes that
// say what the reading could not judge; the exit status follows the reading's verdict.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"
#include "tests/third/third_fixtures.h"

namespace corvane::scan {
namespace {

using namespace third::testing;
using testing::run_corvane_scan;
using testing::RunSettings;

// One finished run of the program together with its standard output cut into lines. The whole
// output serves comparisons in which line ends matter, and the lines serve those about the first
// line alone, such as the verdict line of a text report or the file's JSON object.
struct Scan {
    // Holds the output as one string with its newlines, and the exit status that the test compares
    // with the verdict.
    testing::ProgramRun run;
    // Without their newlines, in the order printed. It is empty when the program printed nothing,
    // so a test has to check its size, or use at(), before it takes the first line.
    std::vector<std::string> lines;  // of standard output
};

// Runs the program once on a single package held in memory: writes the bytes to a file, scans it
// and splits what was printed. The file is made anew for each call, so several calls with the same
// content do not share anything on disk. The arguments hold the options only; the file name is
// added here.
Scan scan_file(const std::string& name, const Bytes& content, std::vector<std::string> arguments) {
    // Must outlive the run below, since the program opens the package inside this directory. A
    // directory of its own also lets cases use any file name without meeting another case's file.
    corvane::testing::TempDir dir;
    fixtures::write_file(dir.file(name), content);
    RunSettings settings;
    // The program starts inside the temporary directory so that the package can be given by its
    // bare name. The reports repeat the path as given, and expected strings such as "sound.upk:
    // OK" hold only if no random directory name comes before it.
    settings.working_directory = dir.path().string();
    // The parameter is taken by value, so this adds to a copy and the caller's list stays as it
    // was. The name goes after the options, as the program's one PATH.
    arguments.push_back(name);
    // The lines start out empty and are filled below from the output stored in the same object.
    Scan scan{run_corvane_scan(arguments, settings), {}};
    std::istringstream out(scan.run.out);
    // getline drops each newline and gives no extra empty line for the one that ends the output,
    // so "a\nb\n" becomes two lines, not three. A last line without a newline would still be kept,
    // and an empty line in the middle would count as a line.
    for (std::string line; std::getline(out, line);) scan.lines.push_back(line);
    return scan;
}

// One package and all that the program must say about it. The strings are compared exactly, so a
// change to a message, a key's order or an offset in the fixtures' layout shows up here, and text
// and json have to be updated together.
struct ThirdCase {
    // Used twice: with ".upk" added it is the file name that opens both expected reports, and with
    // its hyphens replaced it is the last part of the test's name. It must therefore be unique,
    // and renaming a case means editing its text and json too.
    const char* name;
    // Mostly a sound package with one thing changed, so that one finding is expected. For example,
    // "chunk-outside-file" writes 100000 at byte 8 of the second 16-byte chunk record, which is
    // its CompressedOffset at 0x8D. With the 433 compressed bytes that the chunk has, the data
    // ends at 100433 (0x18851), past the 899 bytes of the file, and the finding names the
    // CompressedSize field at 0x91.
    Bytes content;
    // Holds the verdict line and then one indented line for each finding, each with its newline. A
    // sound package has the verdict line alone. Offsets are in hexadecimal here and in decimal in
    // the JSON: 0x0000015B is 347 there.
    const char* text;  // with --deep, up to the summary line
    // The first output line without its newline. The cases write it as a raw string with the
    // delimiter j, because messages such as "(7 names)" put a closing parenthesis right before a
    // quote, which would end a raw string without a delimiter. A field that does not apply is
    // null, while "text" and "note" are left out altogether when there is nothing to say.
    const char* json;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ThirdCase. Without it a failing or listed test would show its parameter as a dump of the
// struct's raw bytes instead of the case's name.
void PrintTo(const ThirdCase& c, std::ostream* out) { *out << c.name; }

// Needs no state or setup of its own: everything a test uses comes from its parameter, and
// scan_file makes the files.
class ThirdGeneration : public ::testing::TestWithParam<ThirdCase> {};

// Scans the same bytes three times: as text with --deep, as JSON with --deep, and as text without
// it. The first two are compared with the case's strings. The third has no expected string of its
// own; what it must print is worked out from the first, and its exit status from the verdict in
// the second.
TEST_P(ThirdGeneration, HasItsTextItsJsonAndItsExitStatus) {
    const ThirdCase& c = GetParam();
    // The hyphens stay in the file name; only the test's name has to do without them.
    const std::string file = std::string(c.name) + ".upk";
    const Scan text = scan_file(file, c.content, {"--deep"});
    // Stops the test here if nothing was printed. The code below relies on it: it subtracts from
    // the output's length and reads the first line.
    ASSERT_FALSE(text.lines.empty());
    // Cuts off the summary line. The output ends with a newline, so the search starts one
    // character before it and finds the newline that ends the line above; adding 1 keeps that
    // newline. For "sound.upk: OK\n" and a summary, it is found at index 13 and the first 14
    // characters are compared. Were the summary the only line, rfind would give npos, npos + 1 is
    // 0, and the compared text would be empty.
    EXPECT_EQ(text.run.out.substr(0, text.run.out.rfind('\n', text.run.out.size() - 2) + 1), c.text);
    const Scan json = scan_file(file, c.content, {"--deep", "--format=json"});
    // One line for the package and one more after it, whose content is not compared here. An
    // assertion rather than an expectation, because the lines below index the first line and parse
    // it.
    ASSERT_EQ(json.lines.size(), 2u);
    EXPECT_EQ(json.lines[0], c.json);
    // The expected status is taken from the program's own verdict, which the comparison above has
    // already held against the case's string. Output that is not JSON makes parse throw, which
    // fails the test; an object without a verdict gives null here and so counts as not ok.
    const bool ok = nlohmann::json::parse(json.lines[0])["verdict"] == "ok";
    // Notes do not change the status: "lzx", "later" and "variant" carry a note and still give 0,
    // while "licensee" has a note and a finding and gives 1.
    EXPECT_EQ(json.run.exit_status, ok ? 0 : 1);
    // Without --deep the verdict is the same: the reading's, not the check's.
    const Scan plain = scan_file(file, c.content, {});
    // The leading space and the missing plural let it match both "; 1 finding" and "; 2 findings".
    const std::string counted = " finding";
    // Searches from the end, because the count is the last thing on the line and a message or note
    // may hold a "; " of its own.
    const std::size_t count_at = text.lines[0].rfind("; ");
    // A "; " alone does not prove that there is a count. The line of "variant" has none, but its
    // note contains "PackageFlags; read up to there", and cutting at that place would lose half
    // the note. So the word has to follow the last "; " before anything is cut.
    const bool has_count = count_at != std::string::npos && text.lines[0].find(counted, count_at) != std::string::npos;
    // Without --deep the verdict line lacks only the count. For "licensee", the "; 1 finding" goes
    // and the note in parentheses before it stays; for "sound", the lines are equal as they are.
    // at() throws if this run printed nothing, which fails the test, where plain indexing would be
    // undefined.
    EXPECT_EQ(plain.lines.at(0), has_count ? text.lines[0].substr(0, count_at) : text.lines[0]);
    // Ties the run without --deep to the verdict of the deep one. A package such as
    // "block-damaged" must therefore fail in both, so finding data that does not decompress does
    // not depend on the option.
    EXPECT_EQ(plain.run.exit_status, ok ? 0 : 1);
}

// The packages are built while the program's static objects are initialised, before main, so the
// helpers used here must not rely on namespace-scope objects of other source files being ready.
// Added records set the offsets: an extra import takes 28 bytes (567 becomes 595), and an extra
// export 68 plus 4 in the depends table (639). The "lzx" case is a zlib package relabelled with
// flag 4, so it passes only as long as such blocks are not decoded. In "variant", the engine and
// cooker versions are null because reading stops before them.
const ThirdCase third_cases[] = {
    {"name-number", with_import(868, {.class_package = 0, .class_name = 2, .object_name = 1, .object_number = -2}),
     "name-number.upk: imports[2].ObjectName at 0x0000015B: name number -2 is negative; 1 finding\n"
     "  imports[2].ObjectName at 0x0000015B: name number -2 is negative\n",
     R"j({"path":"name-number.upk","size":595,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"imports[2].ObjectName at 0x0000015B: name number -2 is negative","findings":[{"kind":"name-number","table":"imports","index":2,"field":"ObjectName","offset":347,"value":-2,"bound":0,"message":"imports[2].ObjectName at 0x0000015B: name number -2 is negative"}]})j"},
    {"header-size", with_field(868, "TotalHeaderSize", 100),
     "header-size.upk: header.TotalHeaderSize at 0x00000008: TotalHeaderSize 100 is smaller than the summary (129 bytes); 1 finding\n"
     "  header.TotalHeaderSize at 0x00000008: TotalHeaderSize 100 is smaller than the summary (129 bytes)\n",
     R"j({"path":"header-size.upk","size":567,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"header.TotalHeaderSize at 0x00000008: TotalHeaderSize 100 is smaller than the summary (129 bytes)","findings":[{"kind":"header-size","table":"header","index":null,"field":"TotalHeaderSize","offset":8,"value":100,"bound":129,"message":"header.TotalHeaderSize at 0x00000008: TotalHeaderSize 100 is smaller than the summary (129 bytes)"}]})j"},
    {"outside-header", with_field(868, "TotalHeaderSize", 520),
     "outside-header.upk: exports[2] at 0x000001CB: ends at 0x0000020F, past the end of the header at 0x00000208 (TotalHeaderSize); 2 findings\n"
     "  exports[2] at 0x000001CB: ends at 0x0000020F, past the end of the header at 0x00000208 (TotalHeaderSize)\n"
     "  depends[0] at 0x0000020F: ends at 0x00000213, past the end of the header at 0x00000208 (TotalHeaderSize)\n",
     R"j({"path":"outside-header.upk","size":567,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports[2] at 0x000001CB: ends at 0x0000020F, past the end of the header at 0x00000208 (TotalHeaderSize)","findings":[{"kind":"outside-header","table":"exports","index":2,"field":null,"offset":459,"value":527,"bound":520,"message":"exports[2] at 0x000001CB: ends at 0x0000020F, past the end of the header at 0x00000208 (TotalHeaderSize)"},{"kind":"outside-header","table":"depends","index":0,"field":null,"offset":527,"value":531,"bound":520,"message":"depends[0] at 0x0000020F: ends at 0x00000213, past the end of the header at 0x00000208 (TotalHeaderSize)"}]})j"},
    {"compression-unknown", compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.field_at.at("CompressionFlags"), 8); }),
     "compression-unknown.upk: header.CompressionFlags at 0x0000006D: CompressionFlags 8 is none of 1 (zlib), 2 (LZO) and 4 (LZX): the chunks were not read; 1 finding\n"
     "  header.CompressionFlags at 0x0000006D: CompressionFlags 8 is none of 1 (zlib), 2 (LZO) and 4 (LZX): the chunks were not read\n",
     R"j({"path":"compression-unknown.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"unknown","package_flags":33554432,"verdict":"problem","text":"header.CompressionFlags at 0x0000006D: CompressionFlags 8 is none of 1 (zlib), 2 (LZO) and 4 (LZX): the chunks were not read","findings":[{"kind":"compression-unknown","table":"header","index":null,"field":"CompressionFlags","offset":109,"value":8,"bound":null,"message":"header.CompressionFlags at 0x0000006D: CompressionFlags 8 is none of 1 (zlib), 2 (LZO) and 4 (LZX): the chunks were not read"}]})j"},
    {"chunk-outside-file", compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.chunk_table_at + 16 + 8, 100000); }),
     "chunk-outside-file.upk: chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00018851, past the end of the file (899 bytes); 1 finding\n"
     "  chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00018851, past the end of the file (899 bytes)\n",
     R"j({"path":"chunk-outside-file.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"zlib","package_flags":33554432,"verdict":"problem","text":"chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00018851, past the end of the file (899 bytes)","findings":[{"kind":"chunk-outside-file","table":"chunks","index":1,"field":"CompressedSize","offset":145,"value":100433,"bound":899,"message":"chunks[1].CompressedSize at 0x00000091: compressed data ends at 0x00018851, past the end of the file (899 bytes)"}]})j"},
    {"chunk-overlaps", compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.chunk_table_at + 16 + 8, 0xA5); }),
     "chunk-overlaps.upk: chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x000000A5 shares bytes with that of chunks[0], which ends at 0x000001D2; 1 finding\n"
     "  chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x000000A5 shares bytes with that of chunks[0], which ends at 0x000001D2\n",
     R"j({"path":"chunk-overlaps.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"zlib","package_flags":33554432,"verdict":"problem","text":"chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x000000A5 shares bytes with that of chunks[0], which ends at 0x000001D2","findings":[{"kind":"chunk-overlaps","table":"chunks","index":1,"field":"CompressedOffset","offset":141,"value":165,"bound":466,"message":"chunks[1].CompressedOffset at 0x0000008D: compressed data at 0x000000A5 shares bytes with that of chunks[0], which ends at 0x000001D2"}]})j"},
    {"chunk-not-contiguous", compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.chunk_table_at + 16, 0x267); }),
     "chunk-not-contiguous.upk: chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000267 of the uncompressed package, where chunks[0] ends at 0x00000263; 1 finding\n"
     "  chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000267 of the uncompressed package, where chunks[0] ends at 0x00000263\n",
     R"j({"path":"chunk-not-contiguous.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"zlib","package_flags":33554432,"verdict":"problem","text":"chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000267 of the uncompressed package, where chunks[0] ends at 0x00000263","findings":[{"kind":"chunk-not-contiguous","table":"chunks","index":1,"field":"UncompressedOffset","offset":133,"value":615,"bound":611,"message":"chunks[1].UncompressedOffset at 0x00000085: starts at 0x00000267 of the uncompressed package, where chunks[0] ends at 0x00000263"}]})j"},
    {"chunk-header", compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.chunks[1].compressed_offset, 0x12345678); }),
     "chunk-header.upk: chunks[1].Tag at 0x000001D2: tag 0x12345678 is not the package tag 0x9E2A83C1; 1 finding\n"
     "  chunks[1].Tag at 0x000001D2: tag 0x12345678 is not the package tag 0x9E2A83C1\n",
     R"j({"path":"chunk-header.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"zlib","package_flags":33554432,"verdict":"problem","text":"chunks[1].Tag at 0x000001D2: tag 0x12345678 is not the package tag 0x9E2A83C1","findings":[{"kind":"chunk-header","table":"chunks","index":1,"field":"Tag","offset":466,"value":305419896,"bound":null,"message":"chunks[1].Tag at 0x000001D2: tag 0x12345678 is not the package tag 0x9E2A83C1"}]})j"},
    {"block-damaged", compressed(ThirdCompression::lzo, [](Bytes& b, const ThirdLayout& l) { b[block_data_at(b, l, 1, 2)] ^= 0xFF; }),
     "block-damaged.upk: blocks[10] at 0x00000318: does not decompress (LZO error -5); 1 finding\n"
     "  blocks[10] at 0x00000318: does not decompress (LZO error -5)\n",
     R"j({"path":"block-damaged.upk","size":1008,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"lzo","package_flags":33554432,"verdict":"problem","text":"blocks[10] at 0x00000318: does not decompress (LZO error -5)","findings":[{"kind":"block-damaged","table":"blocks","index":10,"field":null,"offset":792,"value":-5,"bound":null,"message":"blocks[10] at 0x00000318: does not decompress (LZO error -5)"}]})j"},
    // The kinds that the earlier generations have too, in a third-generation package.
    {"name-index", with_import(868, {.class_package = 9, .class_name = 2, .object_name = 1}),
     "name-index.upk: imports[2].ClassPackage at 0x00000143: name index 9 outside the name table (7 names); 1 finding\n"
     "  imports[2].ClassPackage at 0x00000143: name index 9 outside the name table (7 names)\n",
     R"j({"path":"name-index.upk","size":595,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"imports[2].ClassPackage at 0x00000143: name index 9 outside the name table (7 names)","findings":[{"kind":"name-index","table":"imports","index":2,"field":"ClassPackage","offset":323,"value":9,"bound":7,"message":"imports[2].ClassPackage at 0x00000143: name index 9 outside the name table (7 names)"}]})j"},
    {"object-index", with_import(868, {.class_package = 0, .class_name = 2, .outer = 7, .object_name = 1}),
     "object-index.upk: imports[2].Outer at 0x00000153: object reference 7 outside the export table (3 exports); 1 finding\n"
     "  imports[2].Outer at 0x00000153: object reference 7 outside the export table (3 exports)\n",
     R"j({"path":"object-index.upk","size":595,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"imports[2].Outer at 0x00000153: object reference 7 outside the export table (3 exports)","findings":[{"kind":"object-index","table":"imports","index":2,"field":"Outer","offset":339,"value":7,"bound":3,"message":"imports[2].Outer at 0x00000153: object reference 7 outside the export table (3 exports)"}]})j"},
    {"class-not-class", with_export(868, {.class_ref = -1, .object_name = 5}),
     "class-not-class.upk: exports[3].Class at 0x0000020F: class reference -1 is imports[0], whose ClassName is not \"Class\"; 1 finding\n"
     "  exports[3].Class at 0x0000020F: class reference -1 is imports[0], whose ClassName is not \"Class\"\n",
     R"j({"path":"class-not-class.upk","size":639,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports[3].Class at 0x0000020F: class reference -1 is imports[0], whose ClassName is not \"Class\"","findings":[{"kind":"class-not-class","table":"exports","index":3,"field":"Class","offset":527,"value":-1,"bound":null,"message":"exports[3].Class at 0x0000020F: class reference -1 is imports[0], whose ClassName is not \"Class\""}]})j"},
    {"outer-cycle", sound_third_package(868).export_object({.class_ref = 2, .outer = 5, .object_name = 5}).export_object({.class_ref = 2, .outer = 4, .object_name = 5}).build(),
     "outer-cycle.upk: exports[3].Outer at 0x00000217: outer reference 5: following Outer references comes back here after 2 steps; 1 finding\n"
     "  exports[3].Outer at 0x00000217: outer reference 5: following Outer references comes back here after 2 steps\n",
     R"j({"path":"outer-cycle.upk","size":711,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports[3].Outer at 0x00000217: outer reference 5: following Outer references comes back here after 2 steps","findings":[{"kind":"outer-cycle","table":"exports","index":3,"field":"Outer","offset":535,"value":5,"bound":null,"message":"exports[3].Outer at 0x00000217: outer reference 5: following Outer references comes back here after 2 steps"}]})j"},
    {"serial-outside-file", with_export(868, {.class_ref = 2, .object_name = 5, .serial_size = 4, .serial_offset = 100000}),
     "serial-outside-file.upk: exports[3].SerialOffset at 0x00000233: data ends at 0x000186A4, past the end of the file (639 bytes); 1 finding\n"
     "  exports[3].SerialOffset at 0x00000233: data ends at 0x000186A4, past the end of the file (639 bytes)\n",
     R"j({"path":"serial-outside-file.upk","size":639,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports[3].SerialOffset at 0x00000233: data ends at 0x000186A4, past the end of the file (639 bytes)","findings":[{"kind":"serial-outside-file","table":"exports","index":3,"field":"SerialOffset","offset":563,"value":100004,"bound":639,"message":"exports[3].SerialOffset at 0x00000233: data ends at 0x000186A4, past the end of the file (639 bytes)"}]})j"},
    {"serial-overlaps-table", with_export(868, {.class_ref = 2, .object_name = 5, .serial_size = 4, .serial_offset = 140}),
     "serial-overlaps-table.upk: exports[3].SerialOffset at 0x00000233: data at 0x0000008C starts inside the header, which ends at 0x00000263 (TotalHeaderSize); 1 finding\n"
     "  exports[3].SerialOffset at 0x00000233: data at 0x0000008C starts inside the header, which ends at 0x00000263 (TotalHeaderSize)\n",
     R"j({"path":"serial-overlaps-table.upk","size":639,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports[3].SerialOffset at 0x00000233: data at 0x0000008C starts inside the header, which ends at 0x00000263 (TotalHeaderSize)","findings":[{"kind":"serial-overlaps-table","table":"exports","index":3,"field":"SerialOffset","offset":563,"value":140,"bound":611,"message":"exports[3].SerialOffset at 0x00000233: data at 0x0000008C starts inside the header, which ends at 0x00000263 (TotalHeaderSize)"}]})j"},
    {"table-outside-file", with_field(868, "ExportOffset", 100000),
     "table-outside-file.upk: exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes); 1 finding\n"
     "  exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)\n",
     R"j({"path":"table-outside-file.upk","size":567,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)","findings":[{"kind":"table-outside-file","table":"exports","index":null,"field":null,"offset":37,"value":100000,"bound":567,"message":"exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)"}]})j"},
    {"generation-mismatch", sound_third_package(868).last_generation(2, 7).build(),
     "generation-mismatch.upk: generations[0].ExportCount at 0x00000059: the last generation has 2 exports, the header 3; 1 finding\n"
     "  generations[0].ExportCount at 0x00000059: the last generation has 2 exports, the header 3\n",
     R"j({"path":"generation-mismatch.upk","size":567,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"generations[0].ExportCount at 0x00000059: the last generation has 2 exports, the header 3","findings":[{"kind":"generation-mismatch","table":"generations","index":0,"field":"ExportCount","offset":89,"value":2,"bound":3,"message":"generations[0].ExportCount at 0x00000059: the last generation has 2 exports, the header 3"}]})j"},
    {"name-malformed", sound_third_package(868).raw_name({3, 0, 0, 0, 'a', 'b', 'c'}).build(),
     "name-malformed.upk: names[7].Name at 0x0000010B: name of 3 bytes does not end with a zero; 1 finding\n"
     "  names[7].Name at 0x0000010B: name of 3 bytes does not end with a zero\n",
     R"j({"path":"name-malformed.upk","size":582,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"names[7].Name at 0x0000010B: name of 3 bytes does not end with a zero","findings":[{"kind":"name-malformed","table":"names","index":7,"field":"Name","offset":267,"value":3,"bound":null,"message":"names[7].Name at 0x0000010B: name of 3 bytes does not end with a zero"}]})j"},
    {"name-too-long", sound_third_package(868).name(std::string(1030, 'x')).build(),
     "name-too-long.upk: names[7].Name at 0x0000010B: name of 1030 characters, more than 1023; 1 finding\n"
     "  names[7].Name at 0x0000010B: name of 1030 characters, more than 1023\n",
     R"j({"path":"name-too-long.upk","size":1610,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"names[7].Name at 0x0000010B: name of 1030 characters, more than 1023","findings":[{"kind":"name-too-long","table":"names","index":7,"field":"Name","offset":267,"value":1030,"bound":1023,"message":"names[7].Name at 0x0000010B: name of 1030 characters, more than 1023"}]})j"},
    {"sound", sound_third_package(868).build(),
     "sound.upk: OK\n",
     R"j({"path":"sound.upk","size":567,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"ok","findings":[]})j"},
    {"zlib", compressed(ThirdCompression::zlib),
     "zlib.upk: OK\n",
     R"j({"path":"zlib.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"zlib","package_flags":33554432,"verdict":"ok","findings":[]})j"},
    {"lzo", compressed(ThirdCompression::lzo),
     "lzo.upk: OK\n",
     R"j({"path":"lzo.upk","size":1008,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"lzo","package_flags":33554432,"verdict":"ok","findings":[]})j"},
    {"whole", sound_third_package(868).compress_whole(ThirdCompression::lzo).build(),
     "whole.upk: OK\n",
     R"j({"path":"whole.upk","size":300,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"lzo","package_flags":0,"verdict":"ok","findings":[]})j"},
    {"lzx", compressed(ThirdCompression::zlib, [](Bytes& b, const ThirdLayout& l) { put32_at(b, l.field_at.at("CompressionFlags"), 4); }),
     "lzx.upk: OK (LZX-compressed: its blocks were not decoded (no Debian library exposes an LZX decoder), nor the tables read)\n",
     R"j({"path":"lzx.upk","size":899,"version":868,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"lzx","package_flags":33554432,"verdict":"ok","note":"LZX-compressed: its blocks were not decoded (no Debian library exposes an LZX decoder), nor the tables read","findings":[]})j"},
    {"later", sound_third_package(900).build(),
     "later.upk: OK (file version 900: read as file version 868, the newest third-generation layout known)\n",
     R"j({"path":"later.upk","size":567,"version":900,"licensee":0,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"ok","note":"file version 900: read as file version 868, the newest third-generation layout known","findings":[]})j"},
    {"variant", sound_third_package(684, 194).build(),
     "variant.upk: OK (licensee version 194 (Mass Effect 3): its layout parts from the base layout after PackageFlags; read up to there)\n",
     R"j({"path":"variant.upk","size":563,"version":684,"licensee":194,"generation":3,"engine_version":null,"cooker_version":null,"compression":"none","package_flags":0,"verdict":"ok","note":"licensee version 194 (Mass Effect 3): its layout parts from the base layout after PackageFlags; read up to there","findings":[]})j"},
    {"licensee", sound_third_package(868, 57).set("ExportOffset", 100000).build(),
     "licensee.upk: exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes) (licensee version 57: read as the base layout); 1 finding\n"
     "  exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)\n",
     R"j({"path":"licensee.upk","size":567,"version":868,"licensee":57,"generation":3,"engine_version":12791,"cooker_version":0,"compression":"none","package_flags":0,"verdict":"problem","text":"exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)","note":"licensee version 57: read as the base layout","findings":[{"kind":"table-outside-file","table":"exports","index":null,"field":null,"offset":37,"value":100000,"bound":567,"message":"exports at 0x00000025: ExportOffset 0x000186A0 is at or past the end of the file (567 bytes)"}]})j"},
};

// Makes one test for each entry, named like
// Kinds/ThirdGeneration.HasItsTextItsJsonAndItsExitStatus/name_index, so a single kind can be run
// with a filter. A new entry in the array needs no change here.
INSTANTIATE_TEST_SUITE_P(Kinds, ThirdGeneration, ::testing::ValuesIn(third_cases),
                         [](const ::testing::TestParamInfo<ThirdCase>& param) {
                             // A copy that can be edited, since the case holds a pointer to
                             // constant characters.
                             std::string name = param.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique. Only hyphens are replaced, so
                             // a case name with a dot or a space would be rejected, and so would
                             // two names that differ only in '-' against '_'.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace corvane::scan
