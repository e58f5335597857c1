/*
 * Turns the stream's return values into exceptions, building each IoFailure from the error state
 * that the stream keeps. That state belongs to the last operation, so it is turned into a failure
 * at once, before another read can clear it.
 */
#include "package/reading.h"

#include <cstring>

namespace corvane::package {

IoFailure IoFailure::of_read(const PackageStream& stream) {
    return stream.read_error() ? from_error_number(stream.error_number()) : unexpected_end_of_file();
}

IoFailure IoFailure::of_positioning(const PackageStream& stream) { return from_error_number(stream.error_number()); }

std::string IoFailure::description() const {
    if (end_of_file_) return "Unexpected end of file";
    return std::strerror(error_number_);
}

void read_exact(PackageStream& stream, void* destination, std::size_t n) {
    if (stream.read(destination, n) != n) throw IoFailure::of_read(stream);
}

void seek_to(PackageStream& stream, std::uint32_t offset) {
    // The cast comes before the widening to 64 bits: 0xFFFFFFFF becomes -1, not a position near 4
    // GiB.
    if (!stream.seek(static_cast<std::int32_t>(offset))) throw IoFailure::of_positioning(stream);
}

std::int32_t read_compact_index_byte_by_byte(PackageStream& stream) {
    return compact_index::decode_byte_by_byte([&stream]() -> std::uint32_t {
        unsigned char byte = 0;
        // Throwing from inside the callback leaves the decoder midway, so a value cut short is
        // never returned.
        if (!stream.read_byte(byte)) throw IoFailure::of_read(stream);
        return byte;
    });
}

}  // namespace corvane::package
