/*
 * Serves reads of a package from one buffer over a C file, going to the file only when the buffer
 * cannot supply the bytes. position_ is where the caller reads and file_position_ where the FILE
 * stands; they differ while buffered bytes are unread, so place_file_at brings the two together
 * before a refill or a direct read. Each refill also notes, by buffer offset, how long a value
 * starting there would be. Failures are kept in read_error_, end_of_file_ and error_number_ rather
 * than thrown.
 */
#include "checker/package_stream.h"

#include <cerrno>
#include <cstring>

#include "checker/file_access.h"

namespace corvane {

namespace {


// A value's length follows from the continuation flags of its first four bytes: bit 6 of the
// first, bit 7 of the next three. One pass over the buffer, which the compiler vectorises.
void note_value_lengths(const unsigned char* __restrict bytes, unsigned char* __restrict lengths, std::size_t n) {
    // The last three bytes get no length, since the flags of four bytes are looked at. For 0x40
    // 0x80 0x01, second and third are 1 and fourth is 0, so the length is 3.
    for (std::size_t i = 0; i + 3 < n; ++i) {
        const unsigned second = (bytes[i] >> 6) & 1u;
        const unsigned third = second & (bytes[i + 1] >> 7);
        const unsigned fourth = third & (bytes[i + 2] >> 7);
        const unsigned fifth = fourth & (bytes[i + 3] >> 7);
        lengths[i] = static_cast<unsigned char>(1 + second + third + fourth + fifth);
    }
}

}  // namespace

PackageStream::PackageStream(std::FILE* file) : file_(file) {
    // A stream that cannot tell its position gives -1 and is counted from 0.
    const std::int64_t start = file_access::tell(file);
    position_ = file_position_ = buffer_start_ = start > 0 ? start : 0;
}

bool PackageStream::seek_outside_buffer(std::int64_t position) {
    if (position < 0) {
        error_number_ = errno = EINVAL;
        return false;
    }
    if (!place_file_at(position)) return false;
    // Emptied at the new position, so that the next read beyond the buffer refills from there.
    buffer_start_ = position;
    buffer_length_ = 0;
    position_ = position;
    end_of_file_ = false;
    return true;
}

bool PackageStream::place_file_at(std::int64_t position) {
    if (position == file_position_) return true;
    if (!file_access::seek(file_, position)) {
        error_number_ = errno;
        return false;
    }
    file_position_ = position;
    return true;
}

std::size_t PackageStream::read_from_file(unsigned char* destination, std::size_t n) {
    const std::size_t got = std::fread(destination, 1, n, file_);
    file_position_ += static_cast<std::int64_t>(got);
    if (got < n) {
        if (std::ferror(file_)) {
            read_error_ = true;
            error_number_ = errno;
            // Cleared after errno is taken, so that a later short read is not mistaken for this
            // error.
            std::clearerr(file_);
        } else {
            known_end_ = file_position_;
        }
    }
    return got;
}

bool PackageStream::refill() {
    if (!place_file_at(position_)) {
        read_error_ = true;
        return false;
    }
    buffer_start_ = position_;
    buffer_length_ = read_from_file(buffer_.get(), buffer_capacity);
    note_value_lengths(buffer_.get(), value_lengths_.get(), buffer_length_);
    // False at the end of the file and on an error alike; read_error_ tells them apart.
    return buffer_length_ > 0;
}

std::size_t PackageStream::read_beyond_buffer(void* destination, std::size_t n) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t delivered = 0;
    read_error_ = false;
    while (delivered < n) {
        if (position_ == buffer_end()) {
            if (past_known_end()) break;
            // A large read goes straight into the caller's memory.
            if (n - delivered >= buffer_capacity) {
                if (!place_file_at(position_)) {
                    read_error_ = true;
                    break;
                }
                const std::size_t wanted = n - delivered;
                const std::size_t got = read_from_file(out + delivered, wanted);
                position_ += static_cast<std::int64_t>(got);
                delivered += got;
                // These bytes went past the buffer, so it is left empty right after them; its old
                // contents would not match position_.
                buffer_start_ = position_;
                buffer_length_ = 0;
                if (got < wanted) break;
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

std::optional<std::uint64_t> PackageStream::size() {
    if (const std::optional<std::uint64_t> size = file_access::regular_file_size(file_)) return size;
    // Not a plain file (a memory stream, say): ask the stream itself for its end.
    const std::int64_t here = file_access::tell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return std::nullopt;
    const std::int64_t end = file_access::tell(file_);
    // file_position_ is not changed here, so the file has to stand where it stood before.
    file_access::seek(file_, here);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

}  // namespace corvane
