// corvane-scan over archives the tests write: verdicts as ARCHIVE:ENTRY in the archive's order
// for every -j (also with many readers of one zip), an archive inside an archive (one level),
// archives named or met in a walk, filters, the deep reading, rar, the entry bound, damaged and
// encrypted input in its place, nothing written to disk, and memory that follows neither the
// number of entries nor what an entry inflates to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fixtures/package_builder.h"
#include "fixtures/package_builder_fourth.h"
#include "tests/scan/archive_maker.h"
#include "tests/scan/run_program.h"
#include "tests/scan/tree_suite.h"
#include "tests/temp_dir.h"

namespace corvane::scan {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;
using testing::ArchiveMember;
using testing::make_archive;
using testing::run_corvane_scan;
using testing::RunSettings;
using testing::shape;
using Kind = ArchiveMember::Kind;

Bytes sound() { return PackageBuilder().version(68).generation_entries(1).name("Core").name("Engine").exports(2).imports(1).build(); }
Bytes hacked() { return PackageBuilder().name_with_length(compact_index(-5), {}).exports(1).imports(1).build(); }
Bytes wrong_signature() { return PackageBuilder().signature(0x12345678).exports(1).imports(1).build(); }

// A collection as a curator keeps it: a zip with a directory, packages of every outcome and a
// 7z inside, which holds a zip of its own (two levels down: checked as a file, not opened).
class ArchiveTree : public testing::TreeSuite<ArchiveTree> {
protected:
    static void SetUpTestSuite() {
        root_ = new corvane::testing::TempDir();
        const fs::path tree = root_->path() / "tree";
        fs::create_directories(tree / "sub");
        const Bytes deepest = make_archive(shape("zip"), {{"never-opened.u", sound()}});
        const Bytes inner = make_archive(shape("7zip"), {{"Maps/inner.unr", sound()}, {"deeper.zip", deepest}, {"bad.u", hacked()}});
        const Bytes outer = make_archive(shape("zip"), {
                                                           {"Maps/", {}, Kind::directory},
                                                           {"Maps/DM-Deck16.unr", sound()},
                                                           {"Maps/hacked.unr", hacked()},
                                                           {"packs/inner.7z", inner},
                                                           {"System/Engine.u", wrong_signature()},
                                                       });
        fixtures::write_file((tree / "maps.zip").string(), outer);
        fixtures::write_file((tree / "a.u").string(), sound());
        fixtures::write_file((tree / "sub" / "mods.tar.gz").string(),
                             make_archive(shape("pax", "gzip"), {{"mod.u", sound()}, {"empty.u", {}}}));
        fixtures::write_file((tree / "sub" / "z.u").string(), hacked());
    }
};

const std::string maps_zip_verdicts = R"(tree/maps.zip:Maps/DM-Deck16.unr: OK
tree/maps.zip:Maps/hacked.unr: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
tree/maps.zip:packs/inner.7z:Maps/inner.unr: OK
tree/maps.zip:packs/inner.7z:deeper.zip: Incorrect signature (not a real package)
tree/maps.zip:packs/inner.7z:bad.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
tree/maps.zip:System/Engine.u: Incorrect signature (not a real package)
)";

TEST_F(ArchiveTree, NamedArchivesAreOpenedAndTheirEntriesComeInOrderForEveryJobs) {
    const std::string expected = maps_zip_verdicts + R"(tree/sub/mods.tar.gz:mod.u: OK
tree/sub/mods.tar.gz:empty.u: I/O Error: Unexpected end of file
tree/a.u: OK
9 files checked, 4 passed, 5 with problems, 0 unreadable
)";
    for (const char* jobs : {"-j1", "-j2", "-j8"}) {
        const testing::ProgramRun run = scan({jobs, "tree/maps.zip", "tree/sub/mods.tar.gz", "tree/a.u"});
        EXPECT_EQ(run.out, expected) << jobs;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_status, 1);
    }
}

// Without --archives a walk checks an archive as the file it is, and its verdict says how to
// look inside.
TEST_F(ArchiveTree, ArchivesInAWalkedDirectoryAreOpenedWithArchivesOnly) {
    const std::string walked_as_files = R"(tree/a.u: OK
tree/maps.zip: Incorrect signature (not a real package) (an archive: --archives checks inside it)
tree/sub/mods.tar.gz: Incorrect signature (not a real package) (an archive: --archives checks inside it)
tree/sub/z.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
4 files checked, 1 passed, 3 with problems, 0 unreadable
)";
    const std::string walked_as_archives = "tree/a.u: OK\n" + maps_zip_verdicts + R"(tree/sub/mods.tar.gz:mod.u: OK
tree/sub/mods.tar.gz:empty.u: I/O Error: Unexpected end of file
tree/sub/z.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
10 files checked, 4 passed, 6 with problems, 0 unreadable
)";
    for (const char* jobs : {"-j1", "-j8"}) {
        EXPECT_EQ(scan({jobs, "tree"}).out, walked_as_files) << jobs;
        EXPECT_EQ(scan({jobs, "--archives", "tree"}).out, walked_as_archives) << jobs;
        EXPECT_EQ(scan({jobs, "--arch", "tree"}).out, walked_as_archives) << jobs;
        // An archive left closed says so in JSON too; one named, or a package, does not.
        const std::string json = scan({jobs, "--format=json", "tree/sub", "tree/maps.zip"}).out;
        const std::string note = R"("note":"an archive: --archives checks inside it")";
        const std::size_t first = json.find(note);
        ASSERT_NE(first, std::string::npos) << json;
        EXPECT_EQ(json.rfind("{", first), json.find(R"({"path":"tree/sub/mods.tar.gz")")) << json;
        EXPECT_EQ(json.find(note, first + 1), std::string::npos) << json;
    }
}

// The filters choose among the entries by their paths in the archive; an archive is opened
// unless excluded, so that the includes reach the files inside it. Filters that leave out every
// entry say so.
TEST_F(ArchiveTree, FiltersChooseEntriesAndLetArchivesThrough) {
    struct FilterCase {
        std::vector<std::string> arguments;
        std::string out;
        std::string err = {};
    };
    const FilterCase cases[] = {
        {{"--include=*.unr", "tree/maps.zip"}, R"(tree/maps.zip:Maps/DM-Deck16.unr: OK
tree/maps.zip:Maps/hacked.unr: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
tree/maps.zip:packs/inner.7z:Maps/inner.unr: OK
3 files checked, 2 passed, 1 with problems, 0 unreadable
skipped: 3 excluded by name
)"},
        {{"--exclude=*.7z", "--exclude=hacked*", "tree/maps.zip"}, R"(tree/maps.zip:Maps/DM-Deck16.unr: OK
tree/maps.zip:System/Engine.u: Incorrect signature (not a real package)
2 files checked, 1 passed, 1 with problems, 0 unreadable
skipped: 2 excluded by name
)"},
        {{"--include=System/*", "tree/maps.zip"}, R"(tree/maps.zip:System/Engine.u: Incorrect signature (not a real package)
1 file checked, 0 passed, 1 with problems, 0 unreadable
skipped: 5 excluded by name
)"},
        {{"--archives", "--include=mod.u", "tree"}, R"(tree/sub/mods.tar.gz:mod.u: OK
1 file checked, 1 passed, 0 with problems, 0 unreadable
skipped: 9 excluded by name
)"},
        {{"--archives", "--include=MOD.U", "tree"}, R"(tree/sub/mods.tar.gz:mod.u: OK
1 file checked, 1 passed, 0 with problems, 0 unreadable
skipped: 9 excluded by name
)"},
        {{"--case-sensitive", "--include=*.UNR", "tree/maps.zip"}, R"(0 files checked, 0 passed, 0 with problems, 0 unreadable
skipped: 6 excluded by name
)",
         "corvane-scan: --include and --exclude left out all 6 files met in directories and archives\n"},
    };
    for (const FilterCase& test : cases) {
        for (const char* jobs : {"-j1", "-j8"}) {
            std::vector<std::string> arguments = test.arguments;
            arguments.push_back(jobs);
            const testing::ProgramRun run = scan(arguments);
            EXPECT_EQ(run.out, test.out) << ::testing::PrintToString(arguments);
            EXPECT_EQ(run.err, test.err) << ::testing::PrintToString(arguments);
        }
    }
}

// Nothing is unpacked: no file appears beside the archives nor in the temporary directory.
TEST_F(ArchiveTree, NothingIsWrittenToDisk) {
    corvane::testing::TempDir temporary;
    setenv("TMPDIR", temporary.path().c_str(), 1);
    std::vector<fs::path> before;
    for (const auto& entry : fs::recursive_directory_iterator(root_->path())) before.push_back(entry.path());
    const testing::ProgramRun run = scan({"-j4", "--archives", "tree"});
    unsetenv("TMPDIR");
    EXPECT_EQ(run.exit_status, 1);
    std::vector<fs::path> after;
    for (const auto& entry : fs::recursive_directory_iterator(root_->path())) after.push_back(entry.path());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST_F(ArchiveTree, ConsoleTextComesBeforeEachEntrysVerdict) {
    const testing::ProgramRun run = scan({"--console", "-j4", "tree/maps.zip"});
    EXPECT_NE(run.out.find("\n\nPackage file seems to be OK!\ntree/maps.zip:Maps/DM-Deck16.unr: OK\n"), std::string::npos)
        << run.out;
}

// What cannot be read is one verdict in its place, and the scan goes on after it; like a package
// cut short, it is what the file is, and counts with the problems; damage between a tar's entries
// is one verdict under the archive's own path. An empty file is an archive without entries to
// libarchive: it adds no verdict.
TEST(ArchiveInput, DamagedEncryptedAndForeignArchivesAreOneVerdictInTheirPlace) {
    corvane::testing::TempDir dir;
    Bytes cut = make_archive(shape("pax", "gzip"), {{"first.u", sound()}, {"second.u", Bytes(300'000, 'x')}});
    cut.resize(cut.size() - 200);
    dir.write("cut.tgz", cut);
    dir.write("locked.zip", make_archive(shape("zip", "none", "zip:encryption=zipcrypt", "secret"),
                                         {{"open.u", sound()}, {"locked.u", sound()}}));
    dir.write("readme.zip", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p', '\n'});
    dir.write("empty.7z", {});
    dir.write("good.u", sound());
    Bytes gap = make_archive(shape("ustar"), {{"before.u", sound()}, {"after.u", sound()}});
    gap.insert(gap.begin() + 2 * 512, 3 * 512, 'x');  // blocks of garbage after the first entry
    dir.write("gap.tar", gap);
    const std::string expected = R"(cut.tgz:first.u: OK
cut.tgz:second.u: I/O Error: truncated gzip input
locked.zip:open.u: I/O Error: Passphrase required for this entry
locked.zip:locked.u: I/O Error: Passphrase required for this entry
readme.zip: I/O Error: Unrecognized archive format
good.u: OK
gap.tar:before.u: OK
gap.tar: I/O Error: Damaged tar archive
gap.tar:after.u: OK
)";
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const char* jobs : {"-j1", "-j8"}) {
        const testing::ProgramRun run =
            run_corvane_scan({jobs, "cut.tgz", "locked.zip", "readme.zip", "empty.7z", "good.u", "gap.tar"}, settings);
        EXPECT_EQ(run.out, expected + "9 files checked, 4 passed, 5 with problems, 0 unreadable\n") << jobs;
        EXPECT_EQ(run.exit_status, 1);
    }
    // Damage that no entry's name covers is reported whatever the filters choose.
    EXPECT_EQ(run_corvane_scan({"--include=*.unr", "gap.tar"}, settings).out, R"(gap.tar: I/O Error: Damaged tar archive
1 file checked, 0 passed, 1 with problems, 0 unreadable
skipped: 2 excluded by name
)");
}

// Names that are not ASCII come as their bytes under the "C" locale the program runs in, and
// the filters see them; an entry whose name is empty has a verdict of its own, under a name
// that says so, and the filters apply to it as to any entry.
TEST(ArchiveNames, EntriesAreShownAndChosenByTheirOwnNames) {
    corvane::testing::TempDir dir;
    const std::string name = "Maps/DM-\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9.unr";  // DM-Ünïcødé.unr
    const std::vector<ArchiveMember> members = {{name, hacked()}, {"plain.u", sound()}};
    dir.write("names.7z", make_archive(shape("7zip"), members));
    dir.write("names.zip", make_archive(shape("zip"), members));
    dir.write("unnamed.zip", testing::make_stored_zip({{"plain.u", sound()}, {"", hacked()}}));
    RunSettings settings;
    settings.working_directory = dir.path().string();
    settings.environment = {"LC_ALL=C"};
    const std::vector<std::string> archives = {"names.7z", "names.zip", "unnamed.zip"};
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{}, "names.7z:" + name + ": Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\n" + R"(names.7z:plain.u: OK
names.zip:)" + name + ": Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\n" + R"(names.zip:plain.u: OK
unnamed.zip:plain.u: OK
unnamed.zip:(entry 2, without a name): Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
6 files checked, 3 passed, 3 with problems, 0 unreadable
)"},
        {{"--exclude=*"}, "0 files checked, 0 passed, 0 with problems, 0 unreadable\nskipped: 6 excluded by name\n"},
        {{"--include=*.unr"}, "names.7z:" + name + ": Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\nnames.zip:" + name +
                                   ": Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\n" +
                                   "2 files checked, 0 passed, 2 with problems, 0 unreadable\nskipped: 4 excluded by name\n"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = test.options;
        arguments.insert(arguments.end(), archives.begin(), archives.end());
        const testing::ProgramRun run = run_corvane_scan(arguments, settings);
        EXPECT_EQ(run.out, test.out) << ::testing::PrintToString(test.options);
        EXPECT_EQ(run.exit_status, test.options.empty() || test.options[0] != "--exclude=*" ? 1 : 0)
            << ::testing::PrintToString(test.options);
    }
}

// A zip file cut inside its central directory is an I/O Error of the archive's, after the
// entries its local headers lead to: never a sound zip.
TEST(ArchiveInput, AZipCutInItsDirectoryIsTheArchivesError) {
    corvane::testing::TempDir dir;
    Bytes zip = make_archive(shape("zip"), {{"a.u", sound()}, {"b.u", sound()}, {"c.u", sound()}, {"d.u", sound()}, {"e.u", sound()}});
    const std::string_view central = "PK\x01\x02";
    const auto directory = std::search(zip.begin(), zip.end(), central.begin(), central.end()) - zip.begin();
    zip.resize(static_cast<std::size_t>(directory + (static_cast<std::ptrdiff_t>(zip.size()) - directory) / 2));
    dir.write("cut.zip", zip);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const char* jobs : {"-j1", "-j4"}) {
        const testing::ProgramRun run = run_corvane_scan({jobs, "cut.zip"}, settings);
        EXPECT_EQ(run.out, R"(cut.zip:a.u: OK
cut.zip:b.u: OK
cut.zip:c.u: OK
cut.zip:d.u: OK
cut.zip:e.u: OK
cut.zip: I/O Error: Zip central directory missing or cut short
6 files checked, 5 passed, 1 with problems, 0 unreadable
)") << jobs;
        EXPECT_EQ(run.exit_status, 1) << jobs;
    }
}

// An archive named as a FIFO whose writer is there but slow is read as the bytes come; a zip
// on a pipe is read by its local headers, and says that its directory could not be checked.
TEST(ArchiveInput, AnArchiveOnAFifoIsReadAsItsWriterWrites) {
    corvane::testing::TempDir dir;
    const std::vector<ArchiveMember> members = {{"a.u", sound()}, {"b.u", hacked()}};
    const struct {
        const char* name;
        Bytes bytes;
        std::string out;
    } cases[] = {
        {"maps.tgz", make_archive(shape("pax", "gzip"), members), R"(maps.tgz:a.u: OK
maps.tgz:b.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
2 files checked, 1 passed, 1 with problems, 0 unreadable
)"},
        {"maps.zip", make_archive(shape("zip"), members), R"(maps.zip:a.u: OK
maps.zip:b.u: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
maps.zip: I/O Error: Zip read from a pipe: its central directory could not be checked
3 files checked, 1 passed, 2 with problems, 0 unreadable
)"},
    };
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const auto& test : cases) {
        const std::string fifo = dir.file(test.name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Held open for writing before the scan opens it, and written only a while after.
        const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::thread writing([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (std::size_t done = 0; done < test.bytes.size();) {
                const ssize_t wrote = write(writer, test.bytes.data() + done, test.bytes.size() - done);
                if (wrote <= 0) break;
                done += static_cast<std::size_t>(wrote);
            }
            // Closed once the scan has read it all: a FIFO that no one holds open loses what is in it.
            int waiting = 0;
            for (int tries = 0; tries < 600 && ioctl(writer, FIONREAD, &waiting) == 0 && waiting > 0; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            close(writer);
        });
        const testing::ProgramRun run = run_corvane_scan({test.name}, settings);
        writing.join();
        EXPECT_EQ(run.out, test.out) << test.name << "\n" << run.err;
        EXPECT_EQ(run.exit_status, 1) << test.name;
    }
}

// large.zip holds an entry of 96 MiB of zeros; bomb.zip is the same with the entry's size
// understated in both of the zip's headers. Made in a function of its own so that none of their
// memory is held by this process, whose pages the scan's child starts with.
void write_large_entry_archives(const corvane::testing::TempDir& dir) {
    Bytes bomb = make_archive(shape("zip"), {{"bomb.u", Bytes(96u << 20, 0)}, {"after.u", sound()}});
    dir.write("large.zip", bomb);
    const std::string_view local = "PK\x03\x04", central = "PK\x01\x02";
    const auto local_at = std::search(bomb.begin(), bomb.end(), local.begin(), local.end()) - bomb.begin();
    const auto central_at = std::search(bomb.begin(), bomb.end(), central.begin(), central.end()) - bomb.begin();
    for (const auto field : {local_at + 22, central_at + 24}) {
        for (int i = 0; i < 4; ++i) bomb[static_cast<std::size_t>(field + i)] = i == 0 ? 100 : 0;
    }
    dir.write("bomb.zip", bomb);
    dir.write("small.zip", make_archive(shape("zip"), {{"after.u", sound()}}));
    // A stored entry whose headers say 600 MiB: over the default bound, known before a byte of
    // it is read.
    Bytes huge = make_archive(shape("zip", "none", "zip:compression=store"), {{"huge.u", sound()}, {"after.u", sound()}});
    const auto huge_local = std::search(huge.begin(), huge.end(), local.begin(), local.end()) - huge.begin();
    const auto huge_central = std::search(huge.begin(), huge.end(), central.begin(), central.end()) - huge.begin();
    constexpr std::uint32_t stated_size = 600u << 20;
    for (const auto field : {huge_local + 22, huge_central + 24}) {
        for (int i = 0; i < 4; ++i) huge[static_cast<std::size_t>(field + i)] = static_cast<std::uint8_t>(stated_size >> (8 * i));
    }
    dir.write("huge.zip", huge);
}

// The deep reading reads an entry as it reads the same file on disk: the same verdicts, findings
// and JSON, under the entry's path.
TEST(ArchiveDeep, EntriesGetTheDeepReadingOfTheSameFiles) {
    corvane::testing::TempDir dir;
    PackageBuilder cut = PackageBuilder().version(68).generation_entries(1).name("Core").name("Engine").exports(2).imports(1);
    cut.truncate_to(cut.layout_import_offset() + 2);
    const std::vector<ArchiveMember> members = {
        {"a-sound.u", sound()}, {"b-hacked.u", hacked()}, {"c-cut.u", cut.build()}, {"d-signature.u", wrong_signature()}};
    fs::create_directories(dir.path() / "loose");
    for (const ArchiveMember& member : members) dir.write("loose/" + member.name, member.content);
    dir.write("pack.zip", make_archive(shape("zip"), members));
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const char* format : {"--format=text", "--format=json"}) {
        const testing::ProgramRun loose = run_corvane_scan({"--deep", format, "-j2", "loose"}, settings);
        const testing::ProgramRun packed = run_corvane_scan({"--deep", format, "-j2", "pack.zip"}, settings);
        std::string expected = loose.out;
        for (std::size_t at = expected.find("loose/"); at != std::string::npos; at = expected.find("loose/", at))
            expected.replace(at, 6, "pack.zip:");
        EXPECT_EQ(packed.out, expected) << format;
        EXPECT_NE(packed.out.find("finding"), std::string::npos) << format;
        EXPECT_EQ(packed.exit_status, loose.exit_status) << format;
    }
}

// rar, written by the tests byte for byte (stored files): read like the others, and in a rar
// inside a zip.
TEST(ArchiveRar, EntriesOfARarAreChecked) {
    corvane::testing::TempDir dir;
    const Bytes rar = testing::make_stored_rar({{"Maps/DM-Deck16.unr", sound()}, {"Maps/hacked.unr", hacked()}});
    dir.write("maps.rar", rar);
    dir.write("outer.zip", make_archive(shape("zip"), {{"inner.rar", rar}}));
    Bytes cut = rar;
    cut.resize(cut.size() - 40);
    dir.write("cut.rar", cut);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const char* jobs : {"-j1", "-j4"}) {
        const testing::ProgramRun run = run_corvane_scan({jobs, "maps.rar", "outer.zip", "cut.rar"}, settings);
        EXPECT_EQ(run.out, R"(maps.rar:Maps/DM-Deck16.unr: OK
maps.rar:Maps/hacked.unr: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
outer.zip:inner.rar:Maps/DM-Deck16.unr: OK
outer.zip:inner.rar:Maps/hacked.unr: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)
cut.rar:Maps/DM-Deck16.unr: OK
cut.rar:Maps/hacked.unr: I/O Error: Truncated RAR file data
6 files checked, 3 passed, 3 with problems, 0 unreadable
)") << jobs;
    }
}

// The bound (512 MiB unless given) holds for the bytes an entry inflates to, and an entry is
// read into no more than its header says: a zip bomb whose header says little is refused
// there, and costs memory up to what the header says, not up to its size.
TEST(ArchiveBound, LargeEntriesAreReportedAndSkippedWithoutTheirMemory) {
    corvane::testing::TempDir dir;
    write_large_entry_archives(dir);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    // The child's peak counts the pages it starts with, which are this process's: the measure
    // is how much more than a scan of a small archive it takes.
    const long baseline = run_corvane_scan({"--max-entry-size=4M", "-j2", "small.zip"}, settings).peak_memory_kib;
    for (const auto& [archive, verdict] :
         {std::pair{"large.zip", "Entry larger than the bound of 4194304 bytes (--max-entry-size), not checked"},
          {"bomb.zip", "Entry holds more bytes than its header says"}}) {
        const testing::ProgramRun run = run_corvane_scan({"--max-entry-size=4M", "-j2", archive}, settings);
        std::string expected = archive;
        expected += ":bomb.u: I/O Error: ";
        expected += verdict;
        expected += "\n";
        expected += archive;
        expected += ":after.u: OK\n2 files checked, 1 passed, 1 with problems, 0 unreadable\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_LT(run.peak_memory_kib - baseline, 24 * 1024) << archive << ": " << run.peak_memory_kib << " KiB against "
                                                             << baseline << " KiB for a small archive";
    }
    EXPECT_EQ(run_corvane_scan({"huge.zip"}, settings).out, R"(huge.zip:huge.u: I/O Error: Entry larger than the bound of 536870912 bytes (--max-entry-size), not checked
huge.zip:after.u: OK
2 files checked, 1 passed, 1 with problems, 0 unreadable
)");
    const testing::ProgramRun whole = run_corvane_scan({"--max-entry-size=96M", "large.zip"}, settings);
    EXPECT_EQ(whole.out, R"(large.zip:bomb.u: Incorrect signature (not a real package)
large.zip:after.u: OK
2 files checked, 1 passed, 1 with problems, 0 unreadable
)");
    for (const char* size : {"0", "-1", "4X", "M", "99999999999G", ""}) {
        std::string option = "--max-entry-size=";
        option += size;
        const testing::ProgramRun wrong = run_corvane_scan({option, "large.zip"}, settings);
        EXPECT_EQ(wrong.exit_status, 2) << size;
        EXPECT_TRUE(wrong.err.starts_with("corvane-scan: invalid entry size")) << wrong.err;
    }
}

// A tar of one entry whose header claims `claimed` bytes (in the base-256 form that sizes past
// 8 GiB take) and holds only `content`: the archive ends there.
Bytes tar_claiming(std::uint64_t claimed, const Bytes& content) {
    Bytes header(512, 0);
    const auto put = [&](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), header.begin() + static_cast<std::ptrdiff_t>(at)); };
    put(0, "DM-Claim.unr");
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    header[124] = 0x80;
    for (int i = 0; i < 8; ++i) header[135 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(claimed >> (8 * i));
    put(136, "14540000000");
    header[156] = '0';
    put(257, "ustar");
    put(263, "00");
    put(148, "        ");
    unsigned sum = 0;
    for (const std::uint8_t byte : header) sum += byte;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    put(148, std::string_view(checksum, 7));
    header.insert(header.end(), content.begin(), content.end());
    return header;
}

// claim.tar claims 500 MiB and holds a few bytes; bomb.zip holds 256 MiB of zeros, which to be
// held need more memory than the run is given.
void write_claiming_archives(const corvane::testing::TempDir& dir) {
    dir.write("claim60g.tar", tar_claiming(60ull << 30, sound()));
    dir.write("claim.tar", tar_claiming(500ull << 20, sound()));
    dir.write("bomb.zip", make_archive(shape("zip"), {{"bomb.u", Bytes(256u << 20, 0)}, {"after.u", sound()}}));
    dir.write("first.zip", make_archive(shape("zip"), {{"first.u", sound()}}));
}

// An entry's buffer grows with the bytes that arrive, never from what its header claims, and a
// buffer that cannot be had is that entry's verdict: the run goes on.
TEST(ArchiveBound, BuffersGrowWithTheBytesThatArrive) {
    corvane::testing::TempDir dir;
    write_claiming_archives(dir);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun claimed =
        run_corvane_scan({"--max-entry-size=64G", "--max-memory=64G", "claim60g.tar"}, settings);
    EXPECT_EQ(claimed.out, R"(claim60g.tar:DM-Claim.unr: I/O Error: Truncated tar archive
1 file checked, 0 passed, 1 with problems, 0 unreadable
)");
    EXPECT_EQ(claimed.exit_status, 1) << claimed.err;
#ifndef CORVANE_SANITIZED  // the sanitizers' shadow memory does not fit in a small address space
    // Less than the bomb's 256 MiB: its buffer grows by remapping, without a copy.
    settings.address_space_limit = 250'000'000;
    const testing::ProgramRun limited = run_corvane_scan({"-j1", "first.zip", "claim.tar", "bomb.zip"}, settings);
    EXPECT_EQ(limited.out, R"(first.zip:first.u: OK
claim.tar:DM-Claim.unr: I/O Error: Truncated tar archive
bomb.zip:bomb.u: I/O Error: Cannot allocate memory
bomb.zip:after.u: OK
4 files checked, 2 passed, 2 with problems, 0 unreadable
)");
    EXPECT_EQ(limited.exit_status, 1) << limited.err;
#endif
}

// Bytes that do not compress, different for every seed.
Bytes noise(std::size_t size, int seed) {
    Bytes data(size);
    std::uint64_t state = 0x9E3779B97F4A7C15u * static_cast<std::uint64_t>(seed + 1);
    for (std::uint8_t& byte : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    return data;
}

// Several readers share a large zip (30 MB: a reader for each 4 MiB): the verdicts are the same,
// in the same order, as from one, also where entries are damaged (each costs only itself) and
// where the filters leave some out.
TEST(ArchiveThreads, ManyReadersOfOneZipGiveTheVerdictsOfOne) {
    corvane::testing::TempDir dir;
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 300; ++i) {
        // Sizes that differ widely, so that readers finish their entries out of order.
        PackageBuilder package = PackageBuilder().generation_entries(static_cast<std::uint32_t>((i * 7919) % 30000)).name("Core").exports(1).imports(1);
        if (i % 11 == 3) package.name_with_length(compact_index(-2), {});
        // Bytes that do not compress, so that the zip is large enough for many readers.
        package.trailing(noise(100'000, i));
        std::string name = i % 5 == 0 ? "skip/" : "maps/";
        name += std::to_string(i);
        name += ".unr";
        members.push_back({name, package.build()});
    }
    members.insert(members.begin() + 150, {"inner.zip", make_archive(shape("zip"), {{"a.u", sound()}, {"b.u", hacked()}})});
    Bytes archive = make_archive(shape("zip"), members);
    // Damage the deflated bytes of three entries: each local header is followed by its name,
    // its extra field and its data.
    std::size_t damaged = 0;
    const std::string_view local = "PK\x03\x04";
    for (auto at = archive.begin(); damaged < 3;) {
        at = std::search(at + 1, archive.end(), local.begin(), local.end());
        ASSERT_NE(at, archive.end());
        const auto header = static_cast<std::size_t>(at - archive.begin());
        if (header < archive.size() / 4 * (damaged + 1)) continue;
        const std::size_t name_length = std::size_t{archive[header + 26]} | std::size_t{archive[header + 27]} << 8;
        const std::size_t extra_length = std::size_t{archive[header + 28]} | std::size_t{archive[header + 29]} << 8;
        for (std::size_t i = 0; i < 6; ++i) archive[header + 30 + name_length + extra_length + i] ^= 0x5A;
        ++damaged;
    }
    dir.write("big.zip", archive);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--exclude=skip/*"}, {"--console", "--include=*.unr"}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-j1", "big.zip"});
        const testing::ProgramRun one = run_corvane_scan(arguments, settings);
        const bool inner_chosen = options.size() < 2;  // --include=*.unr leaves out its a.u and b.u
        EXPECT_EQ(one.out.find("big.zip:inner.zip:b.u: Negative sign bug used") != std::string::npos, inner_chosen);
        std::size_t failures = 0;
        for (std::size_t at = one.out.find(": I/O Error: "); at != std::string::npos; at = one.out.find(": I/O Error: ", at + 1))
            ++failures;
        EXPECT_GE(failures, 1u) << one.out;
        for (const char* jobs : {"-j2", "-j3", "-j8", "-j16"}) {
            arguments[arguments.size() - 2] = jobs;
            const testing::ProgramRun many = run_corvane_scan(arguments, settings);
            EXPECT_EQ(many.out, one.out) << jobs << " " << ::testing::PrintToString(options);
            EXPECT_EQ(many.exit_status, one.exit_status);
        }
    }
}

// The readers of a large zip are threads with a handle each: where few or none can be started
// (a process limit, an address space too small for their stacks) or descriptors are short, the
// zip is read by those there are, or by its worker alone, with the verdicts of one reader.
TEST(ArchiveThreads, LimitsLeaveTheZipToTheReadersThereAre) {
    corvane::testing::TempDir dir;
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 160; ++i) {
        PackageBuilder package = PackageBuilder().name("Core").exports(1).imports(1);
        if (i % 7 == 3) package.name_with_length(compact_index(-2), {});
        members.push_back({"maps/" + std::to_string(100 + i) + ".unr", package.trailing(noise(100'000, i)).build()});
    }
    dir.write("big.zip", make_archive(shape("zip"), members));  // 16 MB: four readers' worth
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun one = run_corvane_scan({"-j1", "big.zip"}, settings);
    ASSERT_TRUE(one.out.ends_with("160 files checked, 137 passed, 23 with problems, 0 unreadable\n")) << one.out;

#ifndef CORVANE_SANITIZED  // a low limit of open files: see ALowLimitOfOpenFilesNeverHoldsTheScanUp
    for (const auto& [soft, jobs] : {std::pair{16ul, "13"}, {9ul, "8"}}) {
        RunSettings limited = settings;
        limited.open_files_soft_limit = limited.open_files_hard_limit = soft;
        const testing::ProgramRun run = run_corvane_scan({"-j", jobs, "big.zip"}, limited);
        EXPECT_EQ(run.out, one.out) << soft << " open files, -j " << jobs;
        EXPECT_EQ(run.exit_status, 1);
    }
    // The sanitizers' shadow memory does not fit in a small address space either.
    {
        RunSettings limited = settings;
        limited.address_space_limit = 2'000'000'000;
        const testing::ProgramRun run = run_corvane_scan({"-j", "1024", "big.zip"}, limited);
        EXPECT_EQ(run.out, one.out);
        EXPECT_TRUE(run.err.starts_with("corvane-scan: could start only ")) << run.err;
        EXPECT_EQ(run.exit_status, 1);
    }
#endif
    if (geteuid() != 0) GTEST_SKIP() << "a process limit binds only users other than root";
    RunSettings limited = settings;
    limited.without_root = true;
    limited.program = testing::copy_program_into(dir.path().string());
    limited.process_limit = 1;
    limited.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer needs a thread of its own
    const testing::ProgramRun run = run_corvane_scan({"-j", "8", "big.zip"}, limited);
    if (run.exit_status == 126 || run.exit_status == 127) GTEST_SKIP() << "nobody cannot run the program here";
    EXPECT_EQ(run.out, one.out);
    EXPECT_EQ(run.err, "corvane-scan: could not start any thread of the 8 asked for; checking in the main thread\n");
    EXPECT_EQ(run.exit_status, 1);
}

// The bytes the program has read (rchar of /proc/PID/io), once it has ended: the harness reaps
// it only after this returns, so its counts stay to be read while it is a zombie.
long bytes_read_at_the_end(pid_t child) {
    const std::string proc = "/proc/" + std::to_string(child);
    for (int waited_ms = 0; waited_ms < 120'000; ++waited_ms) {
        std::ifstream stat(proc + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        if (state == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream io(proc + "/io");
    for (std::string field; io >> field;) {
        long value = 0;
        io >> value;
        if (field == "rchar:") return value;
    }
    return -1;
}

// The readers of a large zip take ranges of its directory: no reader walks the headers of
// entries that another reads, so all of them read about what one reader alone reads.
TEST(ArchiveThreads, TheReadersOfAZipReadEachOfItsPartsOnce) {
    corvane::testing::TempDir dir;
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 400; ++i)
        members.push_back({"maps/" + std::to_string(100 + i) + ".unr",
                           PackageBuilder().name("Core").exports(1).imports(1).trailing(noise(60'000, i)).build()});
    dir.write("big.zip", make_archive(shape("zip"), members));  // 24 MB: six readers' worth
    RunSettings settings;
    settings.working_directory = dir.path().string();
    long read_by[2] = {0, 0};
    std::string out[2];
    for (const int jobs : {1, 8}) {
        long& bytes = read_by[jobs == 1 ? 0 : 1];
        settings.while_running = [&bytes](pid_t child) { bytes = bytes_read_at_the_end(child); };
        const testing::ProgramRun run = run_corvane_scan({"-q", "-j" + std::to_string(jobs), "big.zip"}, settings);
        out[jobs == 1 ? 0 : 1] = run.out;
        EXPECT_TRUE(run.out.ends_with("400 files checked, 400 passed, 0 with problems, 0 unreadable\n")) << run.out;
    }
    EXPECT_EQ(out[1], out[0]);
    ASSERT_GT(read_by[0], 24'000'000);
    EXPECT_LT(read_by[1], read_by[0] + read_by[0] / 2) << read_by[1] << " bytes read at -j 8, " << read_by[0] << " at -j 1";
}

// Archives keep their descriptor while their verdicts wait to be printed: under a low limit of
// open files, those waiting behind others leave room for the archive printed next and for the
// walk, so the scan ends with every verdict whatever the limit and the number of jobs.
TEST(ArchiveThreads, ALowLimitOfOpenFilesNeverHoldsTheScanUp) {
    corvane::testing::TempDir dir;
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 200; ++i)
        members.push_back({"maps/" + std::to_string(100 + i) + ".unr", i % 9 == 4 ? hacked() : sound()});
    const Bytes zip = make_archive(shape("zip"), members);
    std::vector<std::string> arguments = {"-q", "-j1"};
    for (int z = 0; z < 20; ++z) {
        const std::string name = std::to_string(10 + z) + ".zip";
        dir.write(name, zip);
        arguments.push_back(name);
        if (z == 9) arguments.push_back("plain");  // a walk between the archives
    }
    fs::create_directory(dir.path() / "plain");
    for (int f = 0; f < 30; ++f) dir.write("plain/" + std::to_string(f) + ".u", sound());
    RunSettings settings;
    settings.working_directory = dir.path().string();
    settings.seconds_before_kill = 120;
    const testing::ProgramRun one = run_corvane_scan(arguments, settings);
    ASSERT_TRUE(one.out.ends_with("4030 files checked, 3590 passed, 440 with problems, 0 unreadable\n")) << one.out;

#ifndef CORVANE_SANITIZED
    // Not in a sanitized build: there any thread may, at any moment, need two descriptors more
    // (the runtime's type checks test whether memory can be read through a pipe of their own),
    // and with none left it reports a false type error; so low a limit cannot leave them.
    for (const auto& [limit, jobs] : {std::pair{8ul, "16"}, {10ul, "12"}, {12ul, "16"}, {16ul, "16"}, {16ul, "8"}, {14ul, "10"}}) {
        RunSettings limited = settings;
        limited.open_files_soft_limit = limited.open_files_hard_limit = limit;
        arguments[1] = std::string("-j") + jobs;
        const testing::ProgramRun run = run_corvane_scan(arguments, limited);
        EXPECT_NE(run.killed_by, SIGKILL) << limit << " open files, -j " << jobs;
        EXPECT_TRUE(run.out == one.out) << limit << " open files, -j " << jobs << ", the output ends with\n"
                                        << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
        EXPECT_EQ(run.exit_status, 1);
    }
#endif
}

// The bytes of entries held at once stay within --max-memory for the whole run: each entry
// waits for its room, so a budget of a few entries still checks them all, in order, at every
// -j; an entry over the budget is refused, and so is an entry of an archive inside that does not
// fit beside it. A bound larger than the budget is a usage error.
TEST(ArchiveMemory, EveryEntryWaitsForItsRoomWithinTheBudget) {
    corvane::testing::TempDir dir;
    const auto package_of = [](std::size_t size, int seed) {
        return PackageBuilder().name("Core").exports(1).imports(1).trailing(noise(size, seed)).build();
    };
    const Bytes inner = make_archive(shape("zip", "none", "zip:compression=store"),
                                     {{"small.u", package_of(150'000, 1)}, {"large.u", package_of(500'000, 2)}});
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 24; ++i) members.push_back({"maps/" + std::to_string(100 + i) + ".unr", package_of(300'000, 10 + i)});
    members.insert(members.begin() + 5, {"huge.u", package_of(1'500'000, 3)});
    members.insert(members.begin() + 12, {"inner.zip", inner});
    const Bytes zip = make_archive(shape("zip"), members);
    dir.write("a.zip", zip);
    dir.write("b.zip", zip);
    RunSettings settings;
    settings.working_directory = dir.path().string();
    settings.seconds_before_kill = 120;
    const testing::ProgramRun one = run_corvane_scan({"-q", "-j1", "--max-memory=1M", "a.zip", "b.zip"}, settings);
    const std::string left_beside = std::to_string((1u << 20) - inner.size());
    const std::string refused = "a.zip:huge.u: I/O Error: Entry larger than the bound of 1048576 bytes (--max-entry-size), not checked\n"
                                "a.zip:inner.zip:large.u: I/O Error: Entry larger than the " + left_beside +
                                " bytes that --max-memory leaves beside the archive it is in, not checked\n";
    std::string expected = refused;
    for (std::size_t at = 0; (at = expected.find("a.zip:", at)) != std::string::npos; at += 6) expected.replace(at, 1, "b");
    EXPECT_EQ(one.out, refused + expected + "54 files checked, 50 passed, 4 with problems, 0 unreadable\n");
    EXPECT_NE(one.killed_by, SIGKILL);
    for (const char* jobs : {"-j2", "-j8"}) {
        const testing::ProgramRun many = run_corvane_scan({"-q", jobs, "--max-memory=1M", "a.zip", "b.zip"}, settings);
        EXPECT_NE(many.killed_by, SIGKILL) << jobs;
        EXPECT_EQ(many.out, one.out) << jobs;
    }
    const testing::ProgramRun wrong = run_corvane_scan({"--max-memory=1M", "--max-entry-size=2M", "a.zip"}, settings);
    EXPECT_EQ(wrong.exit_status, 2);
    EXPECT_TRUE(wrong.err.starts_with("corvane-scan: the entry bound (--max-entry-size) of 2097152 bytes is larger than"))
        << wrong.err;
    EXPECT_EQ(wrong.out, "");
}

// A signal while the scan is held up writing an archive's verdicts into a full pipe ends it
// after that verdict, with the summary of what was printed, as it ends a walk.
TEST(ArchiveInterrupt, AnInterruptedArchiveEndsWithWholeLinesAndASummary) {
    corvane::testing::TempDir dir;
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 3000; ++i) {
        std::string name = "maps/collection-of-maps-";
        name += std::to_string(10000 + i);
        name += ".unr";
        members.push_back({name, sound()});
    }
    dir.write("maps.zip", make_archive(shape("zip"), members));
    dir.write("maps.tgz", make_archive(shape("pax", "gzip"), members));
    for (const char* archive : {"maps.zip", "maps.tgz"}) {
        for (const char* jobs : {"-j1", "-j4"}) {
            RunSettings settings;
            settings.working_directory = dir.path().string();
            settings.out_to_pipe = true;
            settings.signal_after_bytes = 50000;  // of about 150 KB of verdicts; a pipe holds 64 KiB
            settings.signal = SIGINT;
            const testing::ProgramRun run = run_corvane_scan({jobs, archive}, settings);
            const std::string shown = std::string(archive) + " " + jobs;
            EXPECT_EQ(run.exit_status, 130) << shown;
            std::vector<std::string> lines;
            std::istringstream out(run.out);
            for (std::string line; std::getline(out, line);) lines.push_back(line);
            ASSERT_GE(lines.size(), 2u) << shown;
            const std::size_t verdicts = lines.size() - 1;
            EXPECT_LT(verdicts, 3000u) << shown;
            for (std::size_t i = 0; i < verdicts; ++i) {
                std::string expected = archive;
                expected += ":maps/collection-of-maps-" + std::to_string(10000 + i) + ".unr: OK";
                ASSERT_EQ(lines[i], expected) << shown;
            }
            EXPECT_EQ(lines.back(), std::to_string(verdicts) + " files checked, " + std::to_string(verdicts) +
                                        " passed, 0 with problems, 0 unreadable; interrupted")
                << shown;
        }
    }
}

// Ten times the entries may not take much more memory, and their order is the archive's. A
// tar is read as a stream; libarchive's readers of zip and 7z hold the archive's index of
// entries (about 170 bytes each for a zip), so the entries' own cost is measured on a tar.
TEST(ArchiveMemory, PeakMemoryDoesNotGrowWithTheNumberOfEntries) {
    corvane::testing::TempDir dir;
    for (const int entries : {2'000, 20'000}) {
        std::vector<ArchiveMember> members;
        for (int i = 0; i < entries; ++i) {
            std::string name = "maps/m";
            name += std::to_string(i);
            name += ".unr";
            members.push_back({name, i % 3 == 0 ? hacked() : sound()});
        }
        std::string stem = "n";
        stem += std::to_string(entries);
        dir.write(stem + ".tar", make_archive(shape("pax"), members));
        dir.write(stem + ".zip", make_archive(shape("zip"), members));
    }
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const char* jobs : {"-j1", "-j8"}) {
        const testing::ProgramRun small = run_corvane_scan({"-q", jobs, "n2000.tar"}, settings);
        const testing::ProgramRun large = run_corvane_scan({"-q", jobs, "n20000.tar"}, settings);
        ASSERT_TRUE(large.out.ends_with("20000 files checked, 13333 passed, 6667 with problems, 0 unreadable\n"));
        EXPECT_LT(static_cast<double>(large.peak_memory_kib), 1.5 * static_cast<double>(small.peak_memory_kib))
            << jobs << ": " << small.peak_memory_kib << " KiB for 2,000 entries, " << large.peak_memory_kib << " KiB for 20,000";
        for (const char* archive : {"n20000.tar", "n20000.zip"}) {
            const testing::ProgramRun ordered = run_corvane_scan({jobs, archive}, settings);
            const std::string out = ordered.out;
            std::string first = archive;
            first += ":maps/m0.unr: Negative sign bug used. This file is HACKED!!! (names[0] at 0x00000038)\n";
            first += archive;
            first += ":maps/m1.unr: OK\n";
            std::string last = archive;
            last += ":maps/m19999.unr: OK\n20000 files checked";
            EXPECT_TRUE(out.starts_with(first)) << jobs << " " << archive;
            EXPECT_NE(out.find(last), std::string::npos) << jobs << " " << archive;
        }
    }
}

}  // namespace
}  // namespace corvane::scan

namespace corvane::scan {
namespace {

// A zip holds split packages as a game's files do: the .uexp is checked with its .uasset, as one
// verdict under the .uasset's entry, wherever the two lie in the zip, and a short .uexp is found.
// In other kinds of archive the pair is not joined: the .uexp is not reported.
TEST(ArchivePairs, AZipChecksAUassetWithItsUexpAsOne) {
    corvane::testing::TempDir dir;
    fixtures::UassetBuilder builder;
    builder.legacy(-7).ue4(522).split().typical_content();
    const fixtures::UassetFiles rock = builder.build();
    const Bytes short_uexp(rock.uexp->begin(), rock.uexp->begin() + 10);
    fixtures::write_file(dir.file("game.zip"),
                         make_archive(shape("zip"), {{"Content/Rock.uexp", *rock.uexp},
                                                     {"Content/Cut.uasset", rock.uasset},
                                                     {"Content/Rock.uasset", rock.uasset},
                                                     {"Content/Cut.uexp", short_uexp},
                                                     {"Content/Lone.uexp", *rock.uexp}}));
    fixtures::write_file(dir.file("game.tar"), make_archive(shape("ustar"), {{"Rock.uasset", rock.uasset},
                                                                             {"Rock.uexp", *rock.uexp}}));
    RunSettings settings;
    settings.working_directory = dir.path().string();
    for (const char* jobs : {"1", "4"}) {
        const testing::ProgramRun run = run_corvane_scan({"-j", jobs, "game.zip", "game.tar"}, settings);
        EXPECT_EQ(run.out, "game.zip:Content/Cut.uasset: header.TotalHeaderSize at 0x00000018: the .uexp holds 10 bytes, "
                           "the exports' data needs 88 (fourth engine generation, legacy version -7, file version 522)\n"
                           "game.zip:Content/Rock.uasset: OK\n"
                           "game.zip:Content/Lone.uexp: The object data of a split package (.uexp), without its .uasset "
                           "or .umap beside it\n"
                           "game.tar:Rock.uasset: OK\n"
                           "4 files checked, 2 passed, 2 with problems, 0 unreadable\n")
            << jobs;
    }
}

// A .uexp that the entry bound keeps from being read has no size to check its package against:
// the package is read without its data's extent, not found missing its .uexp.
TEST(ArchivePairs, AUexpPastTheEntryBoundLeavesItsPackagesDataUnchecked) {
    corvane::testing::TempDir dir;
    fixtures::UassetBuilder builder;
    fixtures::UassetExport large;
    large.class_ref = -2;
    large.serial_size = 2000;
    builder.legacy(-7).ue4(522).split().typical_content().export_object(large);
    const fixtures::UassetFiles big = builder.build();
    ASSERT_LT(big.uasset.size(), 1500u);
    fixtures::write_file(dir.file("big.zip"),
                         make_archive(shape("zip"), {{"Big.uasset", big.uasset}, {"Big.uexp", *big.uexp}}));
    RunSettings settings;
    settings.working_directory = dir.path().string();
    const testing::ProgramRun run = run_corvane_scan({"--max-entry-size=1500", "big.zip"}, settings);
    EXPECT_EQ(run.out, "big.zip:Big.uasset: OK\n1 file checked, 1 passed, 0 with problems, 0 unreadable\n");
}

}  // namespace
}  // namespace corvane::scan
