// Reading operations over an open package. None returns an error: a short read or a refused
// positioning throws IoFailure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/compact_index.h"
#include "package/io_failure.h"
#include "package/package_stream.h"

namespace corvane::package {

void read_exact(PackageStream& stream, void* destination, std::size_t n);
// Offsets are signed 32-bit positions: bit 31 set makes a negative one, which is refused.
void seek_to(PackageStream& stream, std::uint32_t offset);
inline void skip_bytes(PackageStream& stream, std::int64_t distance) {
    if (!stream.move(distance)) throw IoFailure::of_positioning(stream);
}

// Reads each byte of the value on its own: the path for values that the buffer does not hold whole.
std::int32_t read_compact_index_byte_by_byte(PackageStream& stream);

inline std::int32_t read_compact_index(PackageStream& stream) {
    std::size_t available = 0;
    const unsigned char* bytes = stream.buffered(available);
    if (available < compact_index::longest) return read_compact_index_byte_by_byte(stream);
    std::size_t length = 0;
    const std::int32_t value = compact_index::decode(bytes, length);
    stream.advance_within_buffer(length);
    return value;
}

}  // namespace corvane::package
