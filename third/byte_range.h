// Where the third generation's reading takes its bytes: a range from offset 0 to its size, held
// in memory, read from a file through its stream, or decompressed block by block; and a cursor
// that reads little-endian fields from one, each tested against the range's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <span>

#include "common/uninitialised_array.h"
#include "package/package_stream.h"

namespace corvane::third {

class ByteRange {
public:
    virtual ~ByteRange() = default;
    virtual std::int64_t size() const = 0;
    // Bytes from `at` (below size()) on, at least one and at most `wanted`, valid until the next
    // call; none when the bytes there cannot be had (in a block that does not decompress).
    virtual std::span<const unsigned char> view(std::int64_t at, std::size_t wanted) = 0;
    // Copies the n bytes from `at` on (inside the range) to `to`; false when they cannot be had.
    // A range that reads a file reads them there directly, without its window.
    virtual bool copy(std::int64_t at, unsigned char* to, std::size_t n);
};

class MemoryRange final : public ByteRange {
public:
    explicit MemoryRange(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::span<const unsigned char> view(std::int64_t at, std::size_t wanted) override;

private:
    std::span<const unsigned char> bytes_;
};

// A file of `size` bytes through its stream, read a window at a time. Throws IoFailure when the
// stream delivers fewer bytes than the size promises.
class StreamRange final : public ByteRange {
public:
    StreamRange(package::PackageStream& stream, std::int64_t size) : stream_(stream), size_(size) {}
    std::int64_t size() const override { return size_; }
    std::span<const unsigned char> view(std::int64_t at, std::size_t wanted) override;
    bool copy(std::int64_t at, unsigned char* to, std::size_t n) override;

private:
    static constexpr std::size_t window_capacity = 1024 * 1024;
    package::PackageStream& stream_;
    std::int64_t size_;
    std::unique_ptr<unsigned char[]> window_ = make_uninitialised_array<unsigned char>(window_capacity);
    std::int64_t window_start_ = 0;
    std::size_t window_length_ = 0;
};

inline std::uint32_t u32_at(const unsigned char* p) {
    // One load where the processor is little-endian: the compiler does not always merge the
    // four bytes' loads into one.
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
}
inline std::int32_t i32_at(const unsigned char* p) { return static_cast<std::int32_t>(u32_at(p)); }

// Reads forward through a range up to `end`. A read that would pass the end, or meet bytes
// that cannot be had, delivers nothing and says which it was.
class Cursor {
public:
    enum class Stop : std::uint8_t { none, past_end, unavailable };

    Cursor(ByteRange& range, std::int64_t at, std::int64_t end) : range_(range), position_(at), end_(end) {}

    std::int64_t position() const { return position_ + (p_ - window_); }
    std::int64_t end() const { return end_; }
    Stop stop() const { return stop_; }

    // The next n bytes (n at most scratch_size), or nullptr.
    const unsigned char* take(std::size_t n) {
        if (static_cast<std::size_t>(window_end_ - p_) >= n) {
            const unsigned char* at = p_;
            p_ += n;
            return at;
        }
        return take_slowly(n);
    }
    bool skip(std::int64_t n);

    // For the loops over many entries: the bytes at hand from the position on, at least n of them
    // where the range holds n more in a row (false otherwise), and a step over bytes at hand.
    bool ensure(std::size_t n) {
        if (static_cast<std::size_t>(window_end_ - p_) >= n) return true;
        if (position() + static_cast<std::int64_t>(n) > end_) return false;
        return refill(n) && static_cast<std::size_t>(window_end_ - p_) >= n;
    }
    std::size_t available() const { return static_cast<std::size_t>(window_end_ - p_); }
    const unsigned char* here() const { return p_; }
    void advance(std::size_t n) { p_ += n; }
    // Calls piece(bytes, length) over the next n bytes, a view at a time; false when they do
    // not all arrive.
    template <class Piece>
    bool over_pieces(std::int64_t n, Piece piece) {
        while (n > 0) {
            if (p_ == window_end_ && !refill(1)) return false;
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(n, window_end_ - p_));
            piece(p_, length);
            p_ += length;
            n -= static_cast<std::int64_t>(length);
        }
        return true;
    }

    static constexpr std::size_t scratch_size = 64;

private:
    const unsigned char* take_slowly(std::size_t n);
    // A window of at least `wanted` bytes from position() on, or as many as there are in a row.
    bool refill(std::size_t wanted);

    ByteRange& range_;
    std::int64_t position_;  // of window_
    std::int64_t end_;
    const unsigned char* window_ = nullptr;
    const unsigned char* p_ = nullptr;
    const unsigned char* window_end_ = nullptr;
    Stop stop_ = Stop::none;
    unsigned char scratch_[scratch_size] = {};
};

}  // namespace corvane::third
