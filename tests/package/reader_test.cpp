// The buffered stream and the reading operations over it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "package/compact_index.h"
#include "package/zero_byte.h"
#include "checker/entry_walks.h"
#include "package/reading.h"
#include "tests/package/io_failure_of.h"
#include "package/value_lengths.h"
#include "fixtures/package_builder.h"

namespace corvane {
namespace {

using namespace corvane::package;

using fixtures::Bytes;

// An open file holding these bytes, closed when the test is done.
class OpenBytes {
public:
    explicit OpenBytes(const Bytes& content) : file_(std::tmpfile()) {
        if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file_);
        std::rewind(file_);
    }
    ~OpenBytes() { std::fclose(file_); }
    OpenBytes(const OpenBytes&) = delete;
    OpenBytes& operator=(const OpenBytes&) = delete;
    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
};

using testing::failure_of;

struct CompactCase {
    Bytes bytes;
    std::int32_t value;
};

const CompactCase compact_examples[] = {
    {{0x00}, 0},
    {{0x05}, 5},
    {{0x3F}, 63},
    {{0x85}, -5},
    {{0x80}, 0},
    {{0x40, 0x00}, 0},
    {{0x40, 0x01}, 64},
    {{0xC0, 0x01}, -64},
    {{0x6C, 0x04}, 300},
    {{0xEC, 0x04}, -300},
    {{0x7F, 0x7F}, 8191},
    {{0x40, 0x80, 0x01}, 8192},
    {{0x7F, 0xFF, 0x7F}, 1048575},
    {{0x40, 0x80, 0x80, 0x01}, 1048576},
    {{0x7F, 0xFF, 0xFF, 0x7F}, 134217727},
    {{0x7F, 0xFF, 0xFF, 0xFF, 0x0F}, 2147483647},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, -2147483647},
    {{0x7F, 0xFF, 0xFF, 0xFF, 0x1F}, -1},
    {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
    {{0x40, 0x80, 0x80, 0x80, 0x10}, -2147483647 - 1},
    {{0xC0, 0x80, 0x80, 0x80, 0x10}, -2147483647 - 1},
    {{0x40, 0x80, 0x80, 0x80, 0x20}, 0},
    {{0x40, 0x80, 0x80, 0x80, 0x80}, 0},
};

// Each example decodes to its value and leaves the stream right after its bytes, both when the
// value is the last thing in the file and when more bytes follow it in the buffer.
TEST(CompactIndex, WorkedExamplesDecodeAndConsumeExactlyTheirBytes) {
    for (const bool followed : {false, true}) {
        for (const CompactCase& example : compact_examples) {
            Bytes content = example.bytes;
            if (followed) content.insert(content.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
            OpenBytes file(content);
            PackageStream stream(file.file());
            EXPECT_EQ(read_compact_index(stream), example.value) << ::testing::PrintToString(example.bytes);
            EXPECT_EQ(stream.position(), static_cast<std::int32_t>(example.bytes.size()));
        }
    }
}

// The decoders that work on buffered bytes (five readable, or one word of eight, or two such
// words at once) and the one that takes a byte at a time agree with the examples, whatever bytes
// follow a value.
TEST(CompactIndex, EveryDecoderGivesTheWorkedExamplesValues) {
    for (const CompactCase& example : compact_examples) {
        Bytes padded = example.bytes;
        padded.resize(8, 0xFF);
        const std::size_t length = compact_index::length_at(padded.data());
        EXPECT_EQ(length, example.bytes.size()) << ::testing::PrintToString(example.bytes);
        EXPECT_EQ(compact_index::value_of_length(padded.data(), length), example.value);
        EXPECT_EQ(compact_index::value_of_length_from_word(padded.data(), length), example.value);
        EXPECT_EQ(compact_index::is_not_zero_of_length_from_word(padded.data(), length), example.value != 0);
        for (const CompactCase& other : compact_examples) {
            Bytes other_padded = other.bytes;
            other_padded.resize(8, 0xFF);
            const compact_index::ValuePair pair = compact_index::values_of_lengths_from_words(
                padded.data(), length, other_padded.data(), other.bytes.size());
            EXPECT_EQ(pair.first, example.value);
            EXPECT_EQ(pair.second, other.value);
        }
        std::size_t next = 0;
        EXPECT_EQ(compact_index::decode_byte_by_byte([&] { return std::uint32_t{padded[next++]}; }), example.value);
        EXPECT_EQ(next, example.bytes.size());
    }
}

// Whether a value is 0, told without decoding it, agrees with its decoded value for words of
// every length, sign and top bit, and for the long forms of 0 (a fifth byte whose low bits are 0).
TEST(CompactIndex, ZeroWithoutDecodingAgreesWithTheValue) {
    std::uint64_t state = 88172645463325252u;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        unsigned char bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(state >> (8 * k));
        // Half of them with the value bits cleared, so that zeros of every form come up.
        if (i % 2 == 0) {
            bytes[0] &= 0xC0;
            for (int k = 1; k < 4; ++k) bytes[k] &= 0x80;
            bytes[4] &= 0xE0;
        }
        const std::size_t length = compact_index::length_at(bytes);
        ASSERT_EQ(compact_index::is_not_zero_of_length_from_word(bytes, length),
                  compact_index::value_of_length_from_word(bytes, length) != 0)
            << ::testing::PrintToString(Bytes(bytes, bytes + length));
    }
}

// A name of n characters is whole when its first zero is right after them: found a word at a
// time, whatever the bytes past it in the word, and never past n + 1 for a zero after that.
TEST(NameBytes, FirstZeroUpToTheTerminatorPlace) {
    struct Case {
        std::size_t characters;
        std::size_t zero_at;  // where the first zero is put, or past the bytes for none
        std::size_t expected;
    };
    const Case cases[] = {
        {0, 0, 0},   {5, 5, 5},   {7, 7, 7},    {8, 8, 8},   {15, 15, 15}, {16, 16, 16}, {62, 62, 62},
        {5, 2, 2},   {8, 0, 0},   {20, 9, 9},   {5, 6, 6},   {5, 12, 6},   {8, 9, 9},    {8, 15, 9},
        {0, 40, 1},  {62, 63, 63}, {62, 99, 63},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.characters + 16, 0x01);  // 0x01 bytes are where a word's zero test may err
        if (c.zero_at < bytes.size()) bytes[c.zero_at] = 0;
        EXPECT_EQ(first_zero_byte_up_to(bytes.data(), c.characters), c.expected)
            << c.characters << " characters, zero at " << c.zero_at;
    }
}

// The buffer's length pass, as built for this processor, gives at every byte with three more
// after it the length of the value that starts there, for lengths of the buffer that end its
// wide steps anywhere; the last three bytes are left alone.
TEST(CompactIndex, LengthPassAgreesWithTheLengthAtEveryByte) {
    Bytes bytes(300);
    std::uint32_t state = 12345;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    for (std::size_t n = 0; n <= bytes.size(); n += n < 70 ? 1 : 23) {
        Bytes lengths(n, 0xEE);
        note_value_lengths(bytes.data(), lengths.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t expected = i + 3 < n ? compact_index::length_at(bytes.data() + i) : 0xEE;
            ASSERT_EQ(lengths[i], expected) << "byte " << i << " of " << n;
        }
    }
}

TEST(CompactIndex, FifthByteNeverCallsForASixth) {
    OpenBytes file({0x40, 0x80, 0x80, 0x80, 0x80, 0x01});
    PackageStream stream(file.file());
    EXPECT_EQ(read_compact_index(stream), 0);
    EXPECT_EQ(read_compact_index(stream), 1);
}

TEST(CompactIndex, ValueCutShortEndsInFailure) {
    const Bytes cut_values[] = {{}, {0x40}, {0x7F, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& content : cut_values) {
        OpenBytes file(content);
        PackageStream stream(file.file());
        const IoFailure failure = failure_of([&] { read_compact_index(stream); });
        EXPECT_TRUE(failure.end_of_file());
        EXPECT_EQ(failure.description(), "Unexpected end of file");
    }
}

// The builder's encoder agrees with the decoder for every length a value fits in.
TEST(CompactIndex, BuilderEncodingsRoundTrip) {
    const std::int32_t values[] = {0, 1, -1, 63, -63, 64, 8191, -8192, 1048575, 134217727, -134217728,
                                   2147483647, -2147483647 - 1};
    for (const std::int32_t value : values) {
        for (int length = 1; length <= 5; ++length) {
            const std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
            const std::uint64_t limit = length == 5 ? (1ull << 32) : (1ull << (6 + 7 * (length - 1)));
            if (magnitude >= limit) continue;
            const Bytes encoded = fixtures::compact_index(value, length);
            ASSERT_EQ(encoded.size(), static_cast<std::size_t>(length));
            OpenBytes file(encoded);
            PackageStream stream(file.file());
            EXPECT_EQ(read_compact_index(stream), value) << value << " in " << length;
        }
    }
}

TEST(ReadExact, ShortReadFailsAndZeroBytesAtTheEndSucceed) {
    OpenBytes file(Bytes(35, 0xAA));
    PackageStream stream(file.file());
    unsigned char header[36];
    const IoFailure failure = failure_of([&] { read_exact(stream, header, sizeof header); });
    EXPECT_TRUE(failure.end_of_file());
    EXPECT_TRUE(stream.end_of_file());

    read_exact(stream, header, 0);
    seek_to(stream, 35);
    read_exact(stream, header, 0);
    EXPECT_EQ(stream.position(), 35);
}

TEST(SeekTo, PastTheEndIsAcceptedAndTheNextReadFails) {
    OpenBytes file(Bytes(10, 0x01));
    PackageStream stream(file.file());
    seek_to(stream, 1000);
    EXPECT_EQ(stream.position(), 1000);
    const IoFailure failure = failure_of([&] { read_compact_index(stream); });
    EXPECT_TRUE(failure.end_of_file());
}

TEST(SeekTo, OffsetsWithBitThirtyOneSetAreRefusedAsInvalid) {
    for (const std::uint32_t offset : {0x80000000u, 0xFFFFFFFFu}) {
        OpenBytes file(Bytes(10, 0x01));
        PackageStream stream(file.file());
        unsigned char bytes[20];
        EXPECT_EQ(stream.read(bytes, sizeof bytes), 10u);  // an end of file met before must not colour the failure
        const IoFailure failure = failure_of([&] { seek_to(stream, offset); });
        EXPECT_FALSE(failure.end_of_file());
        EXPECT_EQ(failure.error_number(), EINVAL);
        EXPECT_EQ(failure.description(), std::strerror(EINVAL));
    }
}

TEST(SeekTo, SuccessClearsTheEndOfFileIndicator) {
    OpenBytes file(Bytes(4, 0x01));
    PackageStream stream(file.file());
    unsigned char bytes[8];
    EXPECT_EQ(stream.read(bytes, sizeof bytes), 4u);
    EXPECT_TRUE(stream.end_of_file());
    seek_to(stream, 2);
    EXPECT_FALSE(stream.end_of_file());
    EXPECT_EQ(stream.read(bytes, 2), 2u);
    EXPECT_EQ(stream.read(bytes, 1), 0u);
    skip_bytes(stream, 4);
    EXPECT_FALSE(stream.end_of_file());
    EXPECT_EQ(stream.position(), 8);
}

// Reads and moves that cross the buffer's edge, go back into it, or exceed it deliver the
// file's bytes in order.
TEST(PackageStream, DeliversTheFileAcrossBufferRefillsAndMoves) {
    Bytes content(300000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    OpenBytes file(content);
    PackageStream stream(file.file());

    Bytes got(content.size());
    std::size_t at = 0;
    for (const std::size_t n : {std::size_t{1}, std::size_t{65535}, std::size_t{3}, std::size_t{200000}, std::size_t{5}}) {
        ASSERT_EQ(stream.read(got.data() + at, n), n);
        at += n;
    }
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at), content.begin()));

    seek_to(stream, 65530);
    unsigned char byte = 0;
    for (std::size_t i = 65530; i < 65550; ++i) {
        ASSERT_TRUE(stream.read_byte(byte));
        EXPECT_EQ(byte, content[i]);
    }
    skip_bytes(stream, 100000);
    ASSERT_TRUE(stream.read_byte(byte));
    EXPECT_EQ(byte, content[165550]);
    seek_to(stream, 10);
    ASSERT_TRUE(stream.read_byte(byte));
    EXPECT_EQ(byte, content[10]);

    seek_to(stream, static_cast<std::uint32_t>(content.size() - 2));
    EXPECT_EQ(stream.read(got.data(), 100000), 2u);
    EXPECT_TRUE(stream.end_of_file());
}

TEST(PackageStream, StartsAtTheFilesCurrentPosition) {
    OpenBytes file({1, 2, 3, 4, 5});
    std::fseek(file.file(), 3, SEEK_SET);
    PackageStream stream(file.file());
    EXPECT_EQ(stream.position(), 3);
    unsigned char byte = 0;
    ASSERT_TRUE(stream.read_byte(byte));
    EXPECT_EQ(byte, 4);
}

TEST(ImportEntry, CutAfterItsSecondValueFailsAtTheThird) {
    OpenBytes file({0x01, 0x02});
    PackageStream stream(file.file());
    const IoFailure failure = failure_of([&] { read_import_entry(stream); });
    EXPECT_TRUE(failure.end_of_file());
    EXPECT_EQ(stream.position(), 6);  // the 4-byte move went past the end without failing
}

// An export whose SerialSize is 0 has no SerialOffset, whatever form the 0 takes (80 is the sign
// with magnitude 0, 40 80 80 80 20 a fifth byte whose bits fall off): the walk ends after the
// size. Any other size, a negative one too, is followed by the offset.
TEST(ExportEntry, SerialOffsetFollowsEverySerialSizeButZero) {
    using fixtures::compact_index;
    struct SizeCase {
        Bytes size;
        bool offset_follows;
    };
    const SizeCase cases[] = {
        {compact_index(0), false},          {fixtures::bytes({0x80}), false},
        {compact_index(0, 2), false},       {fixtures::bytes({0x40, 0x80, 0x80, 0x80, 0x20}), false},
        {compact_index(1), true},           {compact_index(-5), true},
        {compact_index(300, 2), true},      {compact_index(-2147483647, 5), true},
    };
    for (const SizeCase& c : cases) {
        Bytes entry;
        for (const Bytes& part : {compact_index(-2), compact_index(0), Bytes(4, 0xEE), compact_index(7), Bytes(4, 0xEE),
                                  c.size})
            entry.insert(entry.end(), part.begin(), part.end());
        const std::size_t without_offset = entry.size();
        const Bytes offset = compact_index(8192, 3);
        entry.insert(entry.end(), offset.begin(), offset.end());
        const std::size_t expected_end = c.offset_follows ? entry.size() : without_offset;
        // Alone, where the walk goes field by field, and among many, where it steps over the
        // buffered entries and guesses where later ones start.
        for (const int copies : {1, 5000}) {
            Bytes content;
            for (int i = 0; i < copies; ++i)
                content.insert(content.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(expected_end));
            content.resize(content.size() + 8, 0x01);
            OpenBytes file(content);
            PackageStream stream(file.file());
            read_export_entries(stream, static_cast<std::uint32_t>(copies));
            EXPECT_EQ(stream.wide_position(), static_cast<std::int64_t>(expected_end) * copies)
                << ::testing::PrintToString(c.size) << " x" << copies;
        }
    }
}

TEST(ExportEntry, EndingExactlyAtTheEndIsWalkedAndAFurtherOneFails) {
    using fixtures::compact_index;
    Bytes content;
    for (const Bytes& part : {compact_index(-5, 1), compact_index(300, 2), Bytes(4, 0xEE), compact_index(8192, 3),
                              Bytes(4, 0xEE), compact_index(1048576, 4), compact_index(-2147483647, 5)})
        content.insert(content.end(), part.begin(), part.end());
    OpenBytes file(content);
    PackageStream stream(file.file());
    read_export_entry(stream);
    EXPECT_EQ(stream.position(), static_cast<std::int32_t>(content.size()));
    EXPECT_TRUE(failure_of([&] { read_export_entry(stream); }).end_of_file());
}

// Entries of every shape, enough of them to cross the stream's buffer several times, each walked
// to exactly where the next begins: in the buffer's middle, near its end and across a refill.
TEST(TableEntries, WalkEndsExactlyAtEachEntryAcrossBufferRefills) {
    using fixtures::compact_index;
    std::uint32_t seed = 12345;
    auto next_value = [&](int length) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t limit = length == 5 ? 0x7FFFFFFFu : (1u << (6 + 7 * (length - 1))) - 1;
        const auto magnitude = static_cast<std::int32_t>((seed >> 1) % (limit + 1u));
        return compact_index((seed & 1) != 0 ? -magnitude : magnitude, length);
    };
    Bytes content;
    std::vector<std::size_t> ends;
    for (int entry = 0; entry < 30000; ++entry) {
        const bool is_export = entry % 3 != 0;
        const bool no_data = entry % 7 == 1;  // a SerialSize of 0, and so no SerialOffset
        for (int field = 0; field < (is_export ? 7 : 4); ++field) {
            const bool plain = is_export ? (field == 2 || field == 4) : field == 2;
            if (is_export && no_data && field == 6) break;
            const int length = (entry + field) % 5 + 1;
            const Bytes part = plain ? Bytes(4, 0xC0) : is_export && no_data && field == 5 ? compact_index(0, length)
                                                                                         : next_value(length);
            if (is_export && field == 5 && !no_data && part == compact_index(0, length)) {
                const Bytes one = compact_index(1, length);  // a random 0 here would leave out the offset
                content.insert(content.end(), one.begin(), one.end());
                continue;
            }
            content.insert(content.end(), part.begin(), part.end());
        }
        ends.push_back(content.size());
    }
    OpenBytes file(content);
    PackageStream stream(file.file());
    for (std::size_t entry = 0; entry < ends.size(); ++entry) {
        if (entry % 3 != 0)
            read_export_entry(stream);
        else
            read_import_entry(stream);
        ASSERT_EQ(stream.wide_position(), static_cast<std::int64_t>(ends[entry])) << "entry " << entry;
    }
    EXPECT_TRUE(failure_of([&] { read_import_entry(stream); }).end_of_file());
}

// A whole table walked at once stops exactly after its count of entries, wherever that falls
// in the buffer, and a count beyond the table runs into the end of the file; with values of
// varied lengths, and of one length (entries of one size, where a walk guessed to start between
// two entries never meets the true one).
TEST(TableEntries, TableWalkStopsExactlyAfterItsCount) {
    using fixtures::compact_index;
    for (const bool exports : {true, false})
    for (const bool one_length : {false, true}) {
        const int fields = exports ? 7 : 4;
        Bytes content;
        std::vector<std::size_t> ends;
        for (int entry = 0; entry < 20000; ++entry) {
            std::int32_t serial_size = 1;
            for (int field = 0; field < fields; ++field) {
                const bool plain = exports ? (field == 2 || field == 4) : field == 2;
                if (exports && field == 6 && serial_size == 0) break;  // no SerialOffset after a size of 0
                const int length = one_length ? 1 : (entry * 7 + field) % 5 + 1;
                std::int32_t value = -(entry * 31 + field) % 60;
                // Entries of one size keep every SerialOffset; the others leave out one in 60.
                if (exports && field == 5 && one_length && value == 0) value = -1;
                if (exports && field == 5) serial_size = value;
                const Bytes part = plain ? Bytes(4, 0xC0) : compact_index(value, length);
                content.insert(content.end(), part.begin(), part.end());
            }
            ends.push_back(content.size());
        }
        OpenBytes file(content);
        PackageStream stream(file.file());
        for (const std::uint32_t count : {1u, 2u, 5000u, 5001u, 5957u, 12345u, 20000u}) {
            seek_to(stream, 0);
            if (exports)
                read_export_entries(stream, count);
            else
                read_import_entries(stream, count);
            EXPECT_EQ(stream.wide_position(), static_cast<std::int64_t>(ends[count - 1])) << count;
        }
        seek_to(stream, 0);
        EXPECT_TRUE(failure_of([&] { exports ? read_export_entries(stream, 20001) : read_import_entries(stream, 20001); })
                        .end_of_file());
    }
}

}  // namespace
}  // namespace corvane
