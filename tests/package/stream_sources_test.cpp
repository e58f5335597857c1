// What holds for the package stream over every source: the bytes in order across refills and
// moves, reads at and past the end, positions past the end, negative positions, the size, and
// the check's verdict and console text, which must equal those over a plain file.
#include "tests/package/stream_sources.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "package/reading.h"
#include "tests/package/io_failure_of.h"

namespace corvane::testing {

namespace {

using namespace corvane::package;

using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;

// Runs the same checks over a package stream backed by an open file, by a span of bytes and by a
// vector handed to it. Each holder class here keeps a stream together with its source for as long
// as a test needs both, and tests reach the stream through stream() alone. The suite's parameter
// supplies the factory, so open() in a test builds whichever kind is under test from plain bytes.
// Expected bytes come from patterned(), and expected verdicts from a second run over the file
// kind.
class FileStream final : public OpenStream {
public:
    explicit FileStream(const Bytes& content) : file_(std::tmpfile()) {
        // The write is skipped for empty content, whose data() may be null. The rewind puts the
        // stream's start at byte 0, and C also requires a positioning call between writing and
        // reading the same FILE.
        if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file_);
        std::rewind(file_);
        stream_ = std::make_unique<PackageStream>(file_);
    }
    ~FileStream() override {
        // The stream works on file_, so it goes first. Left to member destruction it would outlive
        // the fclose below, since members are destroyed after this body has run.
        stream_.reset();
        std::fclose(file_);
    }
    PackageStream& stream() override { return *stream_; }

private:
    std::FILE* file_;
    std::unique_ptr<PackageStream> stream_;
};

class SpanStream final : public OpenStream {
public:
    // The span refers to the member copy, not to the argument, which may be a temporary that is
    // gone once open() returns.
    explicit SpanStream(const Bytes& content) : bytes_(content), stream_(std::span<const unsigned char>(bytes_)) {}
    PackageStream& stream() override { return stream_; }

private:
    // Declared before stream_ on purpose: members are initialised in this order and destroyed in
    // reverse, so the bytes exist for the stream's whole life.
    Bytes bytes_;
    PackageStream stream_;
};

class OwnedStream final : public OpenStream {
public:
    // The vector is a temporary passed straight to the stream, so this holder keeps no bytes of
    // its own, unlike SpanStream.
    explicit OwnedStream(const Bytes& content) : stream_(std::vector<unsigned char>(content.begin(), content.end())) {}
    PackageStream& stream() override { return stream_; }

private:
    PackageStream stream_;
};

// Index 0 gives 0, index 1 gives 7, and index 251 gives 1757 + 1 = 1758, cut to 222. The i / 251
// term keeps the bytes from repeating every 256, so data taken from a wrong block shows up; the
// pattern as a whole repeats only after 251 * 256 = 64256 bytes.
Bytes patterned(std::size_t size) {
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return content;
}

}  // namespace

std::unique_ptr<OpenStream> open_as_file(const Bytes& content) { return std::make_unique<FileStream>(content); }

// GoogleTest runs each TEST_P once per kind and puts kind_name's result into the test's name, so a
// kind's name must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(InMemory, StreamSemantics,
                         ::testing::Values(StreamKind{"file", open_as_file},
                                           StreamKind{"span", [](const Bytes& b) { return std::unique_ptr<OpenStream>(new SpanStream(b)); }},
                                           StreamKind{"owned", [](const Bytes& b) { return std::unique_ptr<OpenStream>(new OwnedStream(b)); }}),
                         kind_name);

// Forward, across the buffer's edge, larger than the buffer, and back again.
TEST_P(StreamSemantics, DeliversTheBytesAcrossRefillsAndMoves) {
    const Bytes content = patterned(300000);
    const auto opened = open(content);
    PackageStream& stream = opened->stream();

    Bytes got(content.size());
    std::size_t at = 0;
    // The first two reads end at 65536 exactly, the third steps just over it, and the total is
    // 265544, short of the 300000 available, so a short count here is a failure and not the end.
    for (const std::size_t n : {std::size_t{1}, std::size_t{65535}, std::size_t{3}, std::size_t{200000}, std::size_t{5}}) {
        ASSERT_EQ(stream.read(got.data() + at, n), n);
        at += n;
    }
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at), content.begin()));

    unsigned char byte = 0;
    // Moves go back, far back, to the very last byte, then back again. Position 0 comes last
    // because the skip after the loop counts from there.
    for (const std::uint32_t position : {65530u, 10u, 299999u, 131072u, 0u}) {
        seek_to(stream, position);
        ASSERT_TRUE(stream.read_byte(byte)) << position;
        EXPECT_EQ(byte, content[position]) << position;
    }
    // Reading the byte at 0 left the position at 1, so skipping 100000 lands on 100001.
    skip_bytes(stream, 100000);
    ASSERT_TRUE(stream.read_byte(byte));
    EXPECT_EQ(byte, content[100001]);
}

TEST_P(StreamSemantics, ReadsAtAndPastTheEnd) {
    const auto opened = open(patterned(10));
    PackageStream& stream = opened->stream();
    unsigned char bytes[20];
    // Twenty bytes are asked of ten: the short count sets the end indicator but must not count as
    // a read error.
    EXPECT_EQ(stream.read(bytes, sizeof bytes), 10u);
    EXPECT_TRUE(stream.end_of_file());
    EXPECT_FALSE(stream.read_error());
    EXPECT_EQ(stream.read(bytes, 0), 0u);
    EXPECT_EQ(stream.read(bytes, 1), 0u);

    seek_to(stream, 4);  // success clears the indicator
    EXPECT_FALSE(stream.end_of_file());
    EXPECT_EQ(stream.read(bytes, 6), 6u);
    EXPECT_EQ(stream.position(), 10);

    seek_to(stream, 1000);  // past the end is accepted; the next read comes up short
    EXPECT_EQ(stream.position(), 1000);
    // The failure has to say that the data ran out, which callers can tell apart from an error of
    // the source.
    EXPECT_TRUE(failure_of([&] { read_compact_index(stream); }).end_of_file());
    skip_bytes(stream, 4);
    EXPECT_EQ(stream.position(), 1004);  // the failed read moved nothing
}

TEST_P(StreamSemantics, NegativePositionsAreRefusedAsInvalid) {
    // Read as signed 32-bit values these are -2147483648 and -1, the two ends of the negative
    // range. Each gets a fresh stream, so the first refusal cannot influence the second.
    for (const std::uint32_t offset : {0x80000000u, 0xFFFFFFFFu}) {
        const auto opened = open(patterned(10));
        const IoFailure failure = failure_of([&] { seek_to(opened->stream(), offset); });
        EXPECT_FALSE(failure.end_of_file());
        EXPECT_EQ(failure.error_number(), EINVAL);
    }
}

TEST_P(StreamSemantics, TellsTheSize) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{36}, std::size_t{300000}}) {
        const auto opened = open(patterned(size));
        PackageStream& stream = opened->stream();
        EXPECT_EQ(stream.size(), std::optional<std::uint64_t>(size));
        unsigned char byte = 0;
        if (size > 0) {  // asking for the size leaves the position alone
            EXPECT_TRUE(stream.read_byte(byte));
            // patterned() has 0 at index 0 and 7 at index 1, so a stream moved on by one byte
            // would deliver 7.
            EXPECT_EQ(byte, 0);
        }
    }
}

// Packages of every outcome, one that is read back to front (its names lie after its exports
// and imports) and ones whose tables cross the buffer: the same verdict and console text as
// over a plain file.
TEST_P(StreamSemantics, CheckGivesWhatItGivesOverAFile) {
    auto names_last = [](const Bytes& name_table, std::uint32_t count, std::size_t padding) {
        PackageBuilder layout;
        layout.version(69).exports(3).imports(2).trailing(Bytes(padding, 0xEE));
        // The first build() only measures: the size with the padding in place is where the name
        // table will start. The second build() then carries that offset, the count and the table.
        const auto names_at = static_cast<std::uint32_t>(layout.build().size());
        return layout.name_offset(names_at).name_count(count).trailing(name_table).build();
    };
    // `length` is what the name claims and `left` is how many bytes follow it, so 256 with 255 is
    // a name one byte short.
    auto long_name = [](std::int32_t length, std::size_t left) {
        Bytes table = compact_index(length);
        table.resize(table.size() + left, 'q');
        return table;
    };
    const Bytes packages[] = {
        PackageBuilder().version(68).generation_entries(2).name("Core").name("Engine").exports(2).imports(1).build(),
        PackageBuilder().version(61).heritage_entries(3).name("None").exports(1).imports(1).build(),
        PackageBuilder().signature(7).name("None").exports(1).imports(1).build(),
        PackageBuilder().name("None").imports(1).build(),
        PackageBuilder().name_with_length(compact_index(-2), {}).exports(1).imports(1).build(),
        names_last(long_name(256, 256), 1, 200000),
        names_last(long_name(256, 255), 1, 200000),
        names_last(Bytes{'a', 'b', 0, 1, 2, 3, 4}, 5, 10),
        PackageBuilder().name("A").exports(1).imports(1).truncate_to(40).build(),
        PackageBuilder().name("A").exports(1).imports(1).export_offset(0x80000000u).build(),
        fixtures::hostile_counts_package(60),
        fixtures::hostile_counts_package(69),
    };
    // No outcome is written down here: the file run supplies it, so a new package needs only its
    // bytes.
    for (std::size_t i = 0; i < std::size(packages); ++i) {
        auto judge = [&](OpenStream& opened, std::string& console) {
            StringConsole sink(&console);
            return judge_package(opened.stream(), sink);
        };
        std::string expected_console, console;
        // The temporary from open_as_file lives to the end of the full expression, so the source
        // stays open throughout the check.
        const CheckVerdict expected = judge(*open_as_file(packages[i]), expected_console);
        const CheckVerdict verdict = judge(*open(packages[i]), console);
        EXPECT_EQ(console, expected_console) << "package " << i;
        EXPECT_EQ(verdict.outcome, expected.outcome) << "package " << i;
        EXPECT_EQ(verdict.problem, expected.problem) << "package " << i;
        // Both failures are optional and are dereferenced only when both are present; outcome and
        // problem are compared in either case.
        if (expected.failure && verdict.failure) {
            EXPECT_EQ(verdict.failure->description(), expected.failure->description()) << "package " << i;
        }
    }
}

}  // namespace corvane::testing
