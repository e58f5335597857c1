/*
 * Delivers package bytes by position from three kinds of content behind one interface. The
 * positioned file passes each request on to the file access functions, and memory copies straight
 * from its span. The forward reader holds the most state: it gathers what it has read in a growing
 * buffer, serves earlier positions from there, and sends both read_at and size through read_on_to.
 * Callers get a source from the factory functions at the end, one for each kind of file and two
 * for memory.
 */
#include "package/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "package/file_access.h"
#include "common/uninitialised_array.h"

namespace corvane::package {

namespace {

class SeekableFile final : public ByteSource {
public:
    SeekableFile(std::FILE* file, std::optional<std::uint64_t> regular_size) : file_(file), regular_size_(regular_size) {}

    Delivery read_at(std::int64_t position, unsigned char* destination, std::size_t n) override {
        int error_number = 0;
        const std::size_t got = file_access::read_at(file_, position, destination, n, error_number);
        // A short read without an error means the content ended. A read that exactly fills n
        // leaves at_end false even at the end, and the next one reports it.
        return {got, error_number, got < n && error_number == 0};
    }

    int refusal_of_position(std::int64_t position) override { return file_access::refusal_of_position(file_, position); }

    std::optional<std::uint64_t> size(int&) override {
        if (regular_size_) return regular_size_;
        // Not a plain file (a block device, a memory stream): ask the stream itself for its end.
        if (std::fseek(file_, 0, SEEK_END) != 0) return std::nullopt;
        const std::int64_t end = file_access::tell(file_);
        if (end < 0) return std::nullopt;
        return static_cast<std::uint64_t>(end);
    }

    std::optional<std::uint64_t> known_size() const override { return regular_size_; }

private:
    std::FILE* file_;
    std::optional<std::uint64_t> regular_size_;
};

// Everything read so far stays, up to the bound: the check goes back to tables it passed.
class ForwardOnlyFile final : public ByteSource {
public:
    ForwardOnlyFile(std::FILE* file, std::uint64_t bound, bool read_on_for_size)
        : file_(file), bound_(bound), read_on_for_size_(read_on_for_size) {}

    Delivery read_at(std::int64_t position, unsigned char* destination, std::size_t n) override {
        const auto from = static_cast<std::uint64_t>(position);
        // One byte past the position is enough, because a delivery may be shorter than n; nothing
        // is read when that byte is already kept.
        const int error_number = read_on_to(from + 1);
        if (from < kept_) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, kept_ - from));
            std::memcpy(destination, bytes_.get() + from, count);
            // With 65536 bytes kept, a request for 1000 from 65000 delivers 536, and at_end is
            // true only if the content is known to end there.
            return {count, 0, ended_ && from + count == kept_};
        }
        if (error_number != 0) return {0, error_number, false};
        if (ended_) return {0, 0, true};
        return {0, EFBIG, false};  // the bound is reached and the content goes on
    }

    // Nothing moves here, so a position is accepted as it is; one past the end shows up in
    // read_at.
    int refusal_of_position(std::int64_t) override { return 0; }

    std::optional<std::uint64_t> known_size() const override { return std::nullopt; }

    std::optional<std::uint64_t> size(int& error_number) override {
        if (!read_on_for_size_) return ended_ ? std::optional<std::uint64_t>(kept_) : std::nullopt;
        // Asking for one byte beyond the bound makes read_on_to probe there, which tells content
        // of exactly bound_ bytes from longer content.
        error_number = read_on_to(bound_ + 1);
        if (ended_) return kept_;
        if (error_number == 0) error_number = EFBIG;
        return std::nullopt;
    }

private:
    static constexpr std::size_t least_read = 64 * 1024;

    // Reads until `end` bytes are kept, the content ends, the bound is reached or an error
    // stops it; returns that error's number, or 0.
    int read_on_to(std::uint64_t end) {
        int error_number = 0;
        while (kept_ < std::min(end, bound_) && !ended_) {
            // At least 64 KiB is asked for, clipped by make_room to the bound. The room cannot be
            // 0 here since kept_ is below bound_; a read of 0 bytes would look like the end.
            const std::size_t room = make_room(std::max<std::uint64_t>(end - kept_, least_read));
            const std::ptrdiff_t got = file_access::read_some(file_, bytes_.get() + kept_, room, error_number);
            if (got < 0) return error_number;
            if (got == 0) ended_ = true;
            kept_ += static_cast<std::uint64_t>(got);
        }
        // At the bound: whether the content ends there, or goes on past what may be kept.
        if (end > bound_ && kept_ == bound_ && !ended_ && !over_bound_) {
            unsigned char probe = 0;
            const std::ptrdiff_t got = file_access::read_some(file_, &probe, 1, error_number);
            if (got < 0) return error_number;
            ended_ = got == 0;
            // The probed byte is gone from the file and not kept, so the probe must not run again:
            // with bound_ + 1 bytes of content a second one would meet the end and set ended_.
            over_bound_ = got > 0;
        }
        return 0;
    }

    // Room for up to `wanted` more bytes, within the bound; returns how many fit.
    std::size_t make_room(std::uint64_t wanted) {
        wanted = std::min(wanted, bound_ - kept_);
        if (kept_ + wanted > capacity_) {
            // Doubling keeps the copying in proportion to the bytes kept: a full 65536 grows to
            // 131072 and so on, up to the bound.
            const std::uint64_t capacity = std::min(bound_, std::max(kept_ + wanted, 2 * capacity_));
            auto grown = make_uninitialised_array<unsigned char>(static_cast<std::size_t>(capacity));
            if (kept_ > 0) std::memcpy(grown.get(), bytes_.get(), static_cast<std::size_t>(kept_));
            bytes_ = std::move(grown);
            capacity_ = capacity;
        }
        return static_cast<std::size_t>(wanted);
    }

    std::FILE* file_;
    std::uint64_t bound_;
    bool read_on_for_size_;
    std::unique_ptr<unsigned char[]> bytes_;
    std::uint64_t kept_ = 0;
    std::uint64_t capacity_ = 0;
    bool ended_ = false;
    bool over_bound_ = false;
};

class Memory final : public ByteSource {
public:
    explicit Memory(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    explicit Memory(std::vector<unsigned char> owned) : owned_(std::move(owned)), bytes_(owned_) {}

    Delivery read_at(std::int64_t position, unsigned char* destination, std::size_t n) override {
        const auto from = static_cast<std::uint64_t>(position);
        // Checked first, because the subtraction below would wrap for a position past the end.
        if (from >= bytes_.size()) return {0, 0, true};
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - from));
        std::memcpy(destination, bytes_.data() + from, count);
        return {count, 0, from + count == bytes_.size()};
    }

    int refusal_of_position(std::int64_t) override { return 0; }

    std::optional<std::uint64_t> size(int&) override { return bytes_.size(); }
    std::optional<std::uint64_t> known_size() const override { return bytes_.size(); }

private:
    // Must stay declared before bytes_: members are initialised in declaration order, and the
    // owning constructor makes bytes_ a view of owned_.
    std::vector<unsigned char> owned_;
    std::span<const unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> seekable_file_source(std::FILE* file, std::optional<std::uint64_t> regular_size) {
    return std::make_unique<SeekableFile>(file, regular_size);
}

std::unique_ptr<ByteSource> forward_only_file_source(std::FILE* file, std::uint64_t bound, bool read_on_for_size) {
    return std::make_unique<ForwardOnlyFile>(file, bound, read_on_for_size);
}

// Borrows: the caller's bytes must outlive the source.
std::unique_ptr<ByteSource> memory_source(std::span<const unsigned char> bytes) {
    return std::make_unique<Memory>(bytes);
}

// Takes the vector over, so the source depends on no storage of the caller's.
std::unique_ptr<ByteSource> memory_source(std::vector<unsigned char> bytes) {
    return std::make_unique<Memory>(std::move(bytes));
}

}  // namespace corvane::package
