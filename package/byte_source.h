// Where a package stream's bytes come from: an open file that can be positioned, a file that
// can only be read forward (a pipe, a character device), or bytes in memory. The stream buffers
// and positions; a source only delivers bytes from a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane::package {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    struct Delivery {
        std::size_t count = 0;
        int error_number = 0;  // set when a read error cut the delivery short
        bool at_end = false;   // the content ends right after what was delivered
    };

    // Up to n bytes from the position on, at least one unless the content ends there or an
    // error stops it.
    virtual Delivery read_at(std::int64_t position, unsigned char* destination, std::size_t n) = 0;

    // 0 when a positioning to this position (never negative) is accepted, else the error number.
    virtual int refusal_of_position(std::int64_t position) = 0;

    // The size of the whole content. Nothing when it cannot be told; error_number then says why
    // when a read stopped it, and stays 0 when the platform simply does not tell.
    virtual std::optional<std::uint64_t> size(int& error_number) = 0;

    // The size when it is known without a read or a system call (memory, a plain file whose
    // status was asked at the start); what the stream sizes its buffer by.
    virtual std::optional<std::uint64_t> known_size() const = 0;
};

// The file's own position is where the source starts; the caller keeps ownership of the file.
// regular_size is the size of a plain file as its status told it, nothing for any other.
std::unique_ptr<ByteSource> seekable_file_source(std::FILE* file, std::optional<std::uint64_t> regular_size);

// Reads the file's descriptor forward and keeps what it read, so that a position before the
// furthest one read is served from memory. Past `bound` bytes reads fail with EFBIG. With
// `read_on_for_size`, the size is found by reading to the end (a pipe); without, the size is
// known only once a read met the end (a device that may never end).
std::unique_ptr<ByteSource> forward_only_file_source(std::FILE* file, std::uint64_t bound, bool read_on_for_size);

std::unique_ptr<ByteSource> memory_source(std::span<const unsigned char> bytes);
std::unique_ptr<ByteSource> memory_source(std::vector<unsigned char> bytes);

}  // namespace corvane::package
