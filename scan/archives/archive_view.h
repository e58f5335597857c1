// What one libarchive handle of the archive reader reads: the archive's bytes in a file read at
// any position, a pipe or device read in order, or memory, seen through a view that may end in
// a tail of its own (a zip's stretch of directory), with the callbacks libarchive calls.
#pragma once

#include <archive.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <span>
#include <unistd.h>
#include <vector>

#include "common/uninitialised_array.h"
#include "package/io_failure.h"
#include "scan/platform.h"

namespace corvane::scan::archive_view {

// How much libarchive reads from the archive file at a time.
constexpr std::size_t file_block_size = 64 * 1024;
// How long a read waits on a pipe's writer before it looks whether the scan is to stop.
constexpr int pipe_wait_ms = 200;

// Reads from a pipe or a device, waiting for a writer that is there but has written nothing
// yet (the file is opened without waiting, and a FIFO without any writer reads as its end).
inline ssize_t read_in_order(int descriptor, unsigned char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = read(descriptor, into, size);
        if (got >= 0) return got;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (interrupting_signal() != 0) {
            errno = EINTR;
            return -1;
        }
        if (errno != EINTR) {
            pollfd wanted{descriptor, POLLIN, 0};
            poll(&wanted, 1, pipe_wait_ms);
        }
    }
}

// Where the archive's bytes are: a file read at any position, a pipe or device read in order,
// or memory.
struct Source {
    int descriptor = -1;
    bool seekable = false;  // a regular file, or memory
    std::span<const unsigned char> memory;
    std::uint64_t size = 0;  // of a seekable one

    bool in_memory() const { return descriptor < 0; }

    bool read_at(std::uint64_t offset, std::span<unsigned char> into) const {
        if (offset > size || into.size() > size - offset) return false;
        if (in_memory()) {
            std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
            return true;
        }
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t got = pread(descriptor, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
};

// What one libarchive handle reads: the source's bytes up to `shown`, then `tail` after them
// (a zip's stretch of directory and its end record), as one file.
struct View {
    const Source* source = nullptr;
    std::uint64_t shown = 0;
    std::vector<unsigned char> tail;
    std::uint64_t position = 0;
    // The blocks last read from a file, which the handles of a zip share: each handle reads
    // the file's start and its end before it seeks to a local header, often in a block that the
    // handle before it had.
    struct Block {
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t used = 0;  // when it was last used
        std::unique_ptr<unsigned char[]> bytes;
        bool holds(std::uint64_t offset) const { return bytes && offset >= start && offset - start < length; }
    };
    std::array<Block, 4> blocks;
    std::uint64_t uses = 0;
    std::unique_ptr<unsigned char[]> block;  // of a pipe

    std::uint64_t size() const { return shown + tail.size(); }

    la_ssize_t read(archive* handle, const void** into) {
        if (!source->seekable) return read_stream(handle, into);
        if (position >= size()) return 0;
        if (position >= shown) {
            *into = tail.data() + (position - shown);
            const std::uint64_t got = size() - position;
            position = size();
            return static_cast<la_ssize_t>(got);
        }
        if (source->in_memory()) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(shown - position, file_block_size));
            *into = source->memory.data() + position;
            position += wanted;
            return static_cast<la_ssize_t>(wanted);
        }
        const Block* found = block_at(position);
        if (found == nullptr) return failed(handle);
        const std::uint64_t got = std::min(found->start + found->length, shown) - position;
        *into = found->bytes.get() + (position - found->start);
        position += got;
        return static_cast<la_ssize_t>(got);
    }

    // The block that holds the offset of the file, read if none does; null, with errno set,
    // when it cannot be read.
    const Block* block_at(std::uint64_t offset) {
        for (Block& held : blocks) {
            if (held.holds(offset)) {
                held.used = ++uses;
                return &held;
            }
        }
        Block& block_read = *std::min_element(blocks.begin(), blocks.end(),
                                              [](const Block& a, const Block& b) { return a.used < b.used; });
        if (!block_read.bytes) block_read.bytes = make_uninitialised_array<unsigned char>(file_block_size);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(source->size - offset, file_block_size));
        for (;;) {
            const ssize_t got = pread(source->descriptor, block_read.bytes.get(), wanted, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return nullptr;
            if (got == 0) {
                errno = EIO;  // the file is shorter than it was
                return nullptr;
            }
            block_read.start = offset;
            block_read.length = static_cast<std::size_t>(got);
            block_read.used = ++uses;
            return &block_read;
        }
    }

    // Bytes of the source, from the blocks held or read where they fit in one.
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) {
        if (!source->in_memory() && offset < source->size && into.size() <= file_block_size) {
            const Block* found = block_at(offset);
            if (found != nullptr && into.size() <= found->length - (offset - found->start)) {
                std::copy_n(found->bytes.get() + (offset - found->start), into.size(), into.begin());
                return true;
            }
        }
        return source->read_at(offset, into);
    }

    la_ssize_t read_stream(archive* handle, const void** into) {
        if (!block) block = make_uninitialised_array<unsigned char>(file_block_size);
        const ssize_t got = read_in_order(source->descriptor, block.get(), file_block_size);
        if (got < 0) return failed(handle);
        *into = block.get();
        return got;
    }

    static la_ssize_t failed(archive* handle) {
        const int error_number = errno;
        archive_set_error(handle, error_number, "%s", package::IoFailure::from_error_number(error_number).description().c_str());
        return -1;
    }

    la_int64_t seek(la_int64_t offset, int whence) {
        const auto base = static_cast<la_int64_t>(whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : size());
        const la_int64_t target = base + offset;
        if (target < 0) return ARCHIVE_FATAL;
        position = std::min(static_cast<std::uint64_t>(target), size());
        return static_cast<la_int64_t>(position);
    }

    la_int64_t skip(la_int64_t request) {
        if (!source->seekable || request <= 0) return 0;
        const std::uint64_t skipped = std::min(static_cast<std::uint64_t>(request), size() - std::min(position, size()));
        position += skipped;
        return static_cast<la_int64_t>(skipped);
    }
};

inline la_ssize_t read_view(archive* handle, void* view, const void** into) { return static_cast<View*>(view)->read(handle, into); }
inline la_int64_t seek_view(archive*, void* view, la_int64_t offset, int whence) {
    return static_cast<View*>(view)->seek(offset, whence);
}
inline la_int64_t skip_view(archive*, void* view, la_int64_t request) { return static_cast<View*>(view)->skip(request); }

}  // namespace corvane::scan::archive_view
