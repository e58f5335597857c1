/*
 * Serves reads and seeks over a byte source through one buffer that stands for a contiguous
 * stretch of the source, beginning at buffer_start_. A read drains what the buffer holds, then
 * refills it at the current position, or passes a large request straight to the source. Refills
 * double in size while reading goes on in a row, and a distant seek makes them small again. The
 * noted value lengths run parallel to the buffer, so whatever replaces or empties the buffer also
 * marks them void with SIZE_MAX.
 */
#include "package/package_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/uninitialised_array.h"
#include "package/file_access.h"
#include "package/value_lengths.h"

namespace corvane::package {

PackageStream::PackageStream(std::unique_ptr<ByteSource> source, std::int64_t start)
    : source_(std::move(source)), position_(start), buffer_start_(start) {}

namespace {

std::unique_ptr<ByteSource> source_for(std::FILE* file, std::uint64_t kept_bound) {
    const file_access::FileStatus status = file_access::status_of(file);
    if (status.kind == file_access::FileKind::seekable) return seekable_file_source(file, status.regular_size);
    return forward_only_file_source(file, kept_bound, status.kind == file_access::FileKind::pipe);
}

}  // namespace

// Reading starts where the FILE stands now; a file without a position (tell gives -1) counts from
// 0.
PackageStream::PackageStream(std::FILE* file, std::uint64_t kept_bound)
    : PackageStream(source_for(file, kept_bound), std::max<std::int64_t>(file_access::tell(file), 0)) {}

PackageStream::PackageStream(std::span<const unsigned char> bytes) : PackageStream(memory_source(bytes), 0) {}

PackageStream::PackageStream(std::vector<unsigned char> bytes) : PackageStream(memory_source(std::move(bytes)), 0) {}

// A refused position returns before anything but the error number changes, so the buffer and the
// old position stay usable.
bool PackageStream::seek_outside_buffer(std::int64_t position) {
    if (position < 0) {
        error_number_ = errno = EINVAL;
        return false;
    }
    if (const int refusal = source_->refusal_of_position(position)) {
        error_number_ = errno = refusal;
        return false;
    }
    // A move a little past the buffer's end (over a field that crosses it) still reads on in a
    // row; anything else starts small again.
    const std::int64_t past_end = position - buffer_end();
    // With a next read of 8192 and the buffer ending at 10000, a seek to 10016 keeps 8192; one to
    // 30000, or back before 10000, resets it.
    if (past_end < 0 || past_end >= static_cast<std::int64_t>(next_read_size_)) next_read_size_ = first_read_size;
    buffer_start_ = position;
    buffer_length_ = 0;
    lengths_noted_from_ = SIZE_MAX;
    position_ = position;
    end_of_file_ = false;
    return true;
}

// Leaves position_ alone: the callers advance it, which is why the known end is position_ plus the
// count.
std::size_t PackageStream::read_from_source(unsigned char* destination, std::size_t n) {
    const ByteSource::Delivery delivery = source_->read_at(position_, destination, n);
    if (delivery.error_number != 0) {
        read_error_ = true;
        error_number_ = delivery.error_number;
    } else if (delivery.at_end) {
        known_end_ = position_ + static_cast<std::int64_t>(delivery.count);
    }
    return delivery.count;
}

// With 1000 bytes known, position 900 and a next read of 4096, this asks for 100.
std::size_t PackageStream::refill_size() const {
    const std::optional<std::uint64_t> known = source_->known_size();
    if (!known) return next_read_size_;
    const auto from = static_cast<std::uint64_t>(position_);
    // At or past a known end one byte is asked for: the read tells whether the file grew.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(from < *known ? *known - from : 1, 1, next_read_size_));
}

// The old contents are dropped, not moved, so the buffer must be used up first. False means no
// bytes came, at the end or on an error.
bool PackageStream::refill() {
    buffer_start_ = position_;
    const std::size_t wanted = refill_size();
    if (wanted > buffer_room_) {
        buffer_ = make_uninitialised_array<unsigned char>(wanted);
        buffer_room_ = wanted;
    }
    buffer_length_ = read_from_source(buffer_.get(), wanted);
    next_read_size_ = std::min(2 * next_read_size_, buffer_capacity);
    lengths_noted_from_ = SIZE_MAX;
    return buffer_length_ > 0;
}

// Needs from to be at most buffer_length_, or the subtraction wraps.
void PackageStream::note_value_lengths_from(std::size_t from) {
    if (lengths_room_ < buffer_room_) {
        value_lengths_ = make_uninitialised_array<unsigned char>(buffer_room_);
        lengths_room_ = buffer_room_;
        lengths_noted_from_ = SIZE_MAX;
    }
    note_value_lengths(buffer_.get() + from, value_lengths_.get() + from, buffer_length_ - from);
    lengths_noted_from_ = from;
}

// Expects position_ inside the buffer or exactly at its end. A short delivery alone doesn't stop
// the loop, and bytes that arrive along with an error are still handed over.
std::size_t PackageStream::read_beyond_buffer(void* destination, std::size_t n) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t delivered = 0;
    read_error_ = false;
    while (delivered < n && !read_error_) {
        if (position_ == buffer_end()) {
            if (past_known_end()) break;
            // A large read goes straight into the caller's memory.
            if (n - delivered >= buffer_capacity) {
                const std::size_t got = read_from_source(out + delivered, n - delivered);
                position_ += static_cast<std::int64_t>(got);
                delivered += got;
                // An empty buffer at the new position keeps position_ equal to buffer_end(), so
                // the next pass asks the source again.
                buffer_start_ = position_;
                buffer_length_ = 0;
                lengths_noted_from_ = SIZE_MAX;
                if (got == 0) break;
                continue;
            }
            if (!refill()) break;
        }
        const std::size_t available = static_cast<std::size_t>(buffer_end() - position_);
        const std::size_t take = available < n - delivered ? available : n - delivered;
        std::memcpy(out + delivered, buffer_.get() + (position_ - buffer_start_), take);
        position_ += static_cast<std::int64_t>(take);
        delivered += take;
    }
    if (delivered < n && !read_error_) end_of_file_ = true;
    return delivered;
}

// No size with error number 0 means the source has none to give, which isn't a read error.
std::optional<std::uint64_t> PackageStream::size() {
    int error_number = 0;
    const std::optional<std::uint64_t> size = source_->size(error_number);
    read_error_ = !size && error_number != 0;
    if (read_error_) error_number_ = error_number;
    return size;
}

}  // namespace corvane::package
