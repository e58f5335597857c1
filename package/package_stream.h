// One package, read through a buffer of its own: a file opened by the caller with
// fopen(..., "rb"), or bytes in memory. Reads, positioning and the size behave alike for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "package/byte_source.h"

namespace corvane::package {

// How much of a file that can only be read forward is kept for going back: as much as an
// archive entry may hold. A read that needs more fails with EFBIG.
constexpr std::uint64_t forward_only_bound = 512u * 1024 * 1024;

class PackageStream {
public:
    // The stream starts at the file's current position. The caller keeps ownership of the file.
    // A pipe, socket or character device is read forward through its descriptor and what was
    // read is kept (up to the bound), so that positioning behaves as on a plain file. A
    // character device's size is known only once a read met its end.
    explicit PackageStream(std::FILE* file, std::uint64_t kept_bound = forward_only_bound);
    // Bytes that the caller keeps alive while the stream is used.
    explicit PackageStream(std::span<const unsigned char> bytes);
    // Bytes that the stream owns.
    explicit PackageStream(std::vector<unsigned char> bytes);
    // Bytes from a source of the caller's making, from its start.
    explicit PackageStream(std::unique_ptr<ByteSource> source) : PackageStream(std::move(source), 0) {}
    PackageStream(const PackageStream&) = delete;
    PackageStream& operator=(const PackageStream&) = delete;

    // Delivers up to n bytes and tells how many arrived: fewer at the end of the file (which
    // sets the end-of-file indicator) or on a read error (which records the error number).
    std::size_t read(void* destination, std::size_t n) {
        if (n <= static_cast<std::size_t>(buffer_end() - position_)) {
            if (n > 0) std::memcpy(destination, buffer_.get() + (position_ - buffer_start_), n);
            position_ += static_cast<std::int64_t>(n);
            read_error_ = false;
            return n;
        }
        return read_beyond_buffer(destination, n);
    }

    // One byte, or false when none arrived; the fast path of the byte-wise walks.
    bool read_byte(unsigned char& byte) {
        if (position_ < buffer_end()) {
            byte = buffer_[static_cast<std::size_t>(position_ - buffer_start_)];
            ++position_;
            return true;
        }
        return read(&byte, 1) == 1;
    }

    // Absolute and relative positioning. A position at or past the end of the file is accepted;
    // a negative one is refused with EINVAL. Success clears the end-of-file indicator.
    bool seek(std::int64_t position) {
        // Moves inside the buffered bytes, and to its end, never reach the operating system.
        if (position >= buffer_start_ && position <= buffer_end()) {
            position_ = position;
            end_of_file_ = false;
            return true;
        }
        return seek_outside_buffer(position);
    }
    bool move(std::int64_t distance) { return seek(position_ + distance); }

    // The current position as the signed 32-bit offset that is shown and compared.
    std::int32_t position() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(position_)); }
    std::int64_t wide_position() const { return position_; }

    bool end_of_file() const { return end_of_file_; }
    // True when the last failed read met a read error rather than the end of the file.
    bool read_error() const { return read_error_; }
    // The error number captured when the last read or positioning failed.
    int error_number() const { return error_number_; }

    // True when the stream stands at or past an end of file that a read has already met:
    // every further read there delivers nothing.
    bool past_known_end() const { return known_end_ >= 0 && position_ >= known_end_; }

    // The size of the open file or the memory, when it can be told. A pipe is read to its end
    // for it; when that fails (past the bound, a read error), read_error() and error_number()
    // say so, as after a failed read.
    std::optional<std::uint64_t> size();

    // Bytes available in the buffer from the current position, for decoders that want to read
    // several bytes without a call per byte.
    const unsigned char* buffered(std::size_t& available) const {
        available = position_ < buffer_end() ? static_cast<std::size_t>(buffer_end() - position_) : 0;
        return buffer_.get() + (position_ - buffer_start_);
    }
    void advance_within_buffer(std::size_t n) { position_ += static_cast<std::int64_t>(n); }

    // For each buffered byte from the current position on, the length of a CompactIndex that
    // would start there, known for every byte that has three more after it in the buffer.
    // Walkers that only step over values follow these instead of decoding each value after the
    // one before. Noted when first asked for, so that buffers no walk steps through cost nothing.
    const unsigned char* buffered_value_lengths() {
        const auto from = static_cast<std::size_t>(position_ - buffer_start_);
        if (from < lengths_noted_from_) note_value_lengths_from(from);
        return value_lengths_.get() + from;
    }

private:
    static constexpr std::size_t buffer_capacity = 128 * 1024;
    // The first read after a positioning asks for little, and each further read in a row for
    // twice as much, up to the buffer's capacity: a table of a few KiB costs a few KiB, a large
    // one soon goes in whole buffers.
    static constexpr std::size_t first_read_size = 2 * 1024;

    std::int64_t buffer_end() const { return buffer_start_ + static_cast<std::int64_t>(buffer_length_); }
    PackageStream(std::unique_ptr<ByteSource> source, std::int64_t start);
    std::size_t read_beyond_buffer(void* destination, std::size_t n);
    bool seek_outside_buffer(std::int64_t position);
    // Reads from the source at the current position; notes an end or an error it met.
    std::size_t read_from_source(unsigned char* destination, std::size_t n);
    bool refill();
    // How much the next refill reads: the next read size, or what is left of a file of known size.
    std::size_t refill_size() const;
    void note_value_lengths_from(std::size_t from);

    std::unique_ptr<ByteSource> source_;
    std::int64_t position_ = 0;
    std::int64_t buffer_start_ = 0;    // file position of buffer_[0]
    std::size_t buffer_length_ = 0;
    std::size_t next_read_size_ = first_read_size;
    std::size_t lengths_noted_from_ = SIZE_MAX;  // buffer offset from which value lengths are noted
    std::int64_t known_end_ = -1;      // a position at which a read met the end of the file
    bool end_of_file_ = false;
    bool read_error_ = false;
    int error_number_ = 0;
    // Made at the first read and made larger as the reads grow, never larger than a read: a
    // file smaller than the buffer's capacity gets a buffer of its size.
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t buffer_room_ = 0;
    std::unique_ptr<unsigned char[]> value_lengths_;  // made when first asked for
    std::size_t lengths_room_ = 0;
};

}  // namespace corvane::package
