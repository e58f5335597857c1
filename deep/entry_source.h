// Where the deep reading takes a table entry's fields from: straight from the stream's buffer
// when the whole entry is there, or through the stream one field at a time near the end of the
// buffer or of the file. Both say when a field would run past the end of the file, as the file's
// size tells it, whatever the header's counts say.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/compact_index.h"
#include "package/layout.h"
#include "package/reading.h"
#include "package/package_stream.h"

namespace corvane::deep {

// The longest CompactIndex.
constexpr std::size_t longest_compact_index = package::compact_index::longest;

// Bytes that a buffer must hold past an entry's start for BufferSource: the entry, and the
// eight that a value's word takes from the start of its last field.
constexpr std::size_t word_margin = 8;

// Fields from the stream's buffer, which is known to hold the whole entry and word_margin bytes
// more. The buffer also tells
// the length of a value starting at each byte, so that finding the next field waits on one
// look-up rather than on decoding the value before it.
class BufferSource {
public:
    BufferSource(const unsigned char* bytes, const unsigned char* lengths, std::int64_t position)
        : bytes_(bytes), lengths_(lengths), start_(position) {}

    std::int64_t position() const { return start_ + static_cast<std::int64_t>(at_); }
    bool compact(std::int32_t& value) {
        const std::size_t length = lengths_[at_];
        value = package::compact_index::value_of_length_from_word(bytes_ + at_, length);
        at_ += length;
        return true;
    }
    bool word(std::uint32_t& value) {
        value = package::little_endian_u32(bytes_ + at_);
        at_ += 4;
        return true;
    }
    // A value that only some entries have: decoded anyway and kept or dropped without a branch,
    // since whether an entry has it follows no pattern.
    bool optional_compact(bool present, std::int32_t& value) {
        const std::size_t length = lengths_[at_];
        const std::int32_t decoded = package::compact_index::value_of_length_from_word(bytes_ + at_, length);
        value = present ? decoded : 0;
        at_ += present ? length : 0;
        return true;
    }
    std::size_t consumed() const { return at_; }

private:
    const unsigned char* bytes_;
    const unsigned char* lengths_;
    std::int64_t start_;
    std::size_t at_ = 0;
};

// Fields through the stream, each tested against the end of the file.
class StreamSource {
public:
    StreamSource(package::PackageStream& stream, std::int64_t file_size) : stream_(stream), size_(file_size) {}

    std::int64_t position() const { return stream_.wide_position(); }

    // False when the value does not end before the end of the file.
    bool compact(std::int32_t& value) {
        std::size_t available = 0;
        const unsigned char* bytes = stream_.buffered(available);
        if (available >= longest_compact_index) {
            std::size_t length = 0;
            value = package::compact_index::decode(bytes, length);
            if (position() + static_cast<std::int64_t>(length) > size_) return false;
            stream_.advance_within_buffer(length);
            return true;
        }
        return compact_byte_by_byte(value);
    }

    bool optional_compact(bool present, std::int32_t& value) {
        value = 0;
        return !present || compact(value);
    }

    bool word(std::uint32_t& value) {
        if (position() + 4 > size_) return false;
        unsigned char bytes[4];
        take(bytes, sizeof bytes);
        value = package::little_endian_u32(bytes);
        return true;
    }

    // Exactly n bytes that the file's size says are there.
    void take(unsigned char* destination, std::size_t n) {
        if (stream_.read(destination, n) != n) throw package::IoFailure::of_read(stream_);
    }

private:
    bool compact_byte_by_byte(std::int32_t& value) {
        bool within_file = true;
        // Past the end a zero stands for the byte: it ends the value, which is then not used.
        value = package::compact_index::decode_byte_by_byte([&]() -> std::uint32_t {
            if (position() >= size_) {
                within_file = false;
                return 0;
            }
            unsigned char byte = 0;
            take(&byte, 1);
            return byte;
        });
        return within_file;
    }

    package::PackageStream& stream_;
    std::int64_t size_;
};

}  // namespace corvane::deep
