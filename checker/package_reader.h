// Reading operations over an open package. None returns an error: a short read or a refused
// positioning throws IoFailure, which ends up in report_io_failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/package_stream.h"
#include "checker/user_interface.h"

namespace corvane {

// A failed read, positioning or open, with what the stream knew at that moment.
class IoFailure {
public:
    static IoFailure from_error_number(int error_number) { return IoFailure(error_number, false); }
    static IoFailure unexpected_end_of_file() { return IoFailure(0, true); }
    // The failure of the stream's last read: the end of the file, or a read error.
    static IoFailure of_read(const PackageStream& stream);
    // The failure of the stream's last positioning.
    static IoFailure of_positioning(const PackageStream& stream) { return from_error_number(stream.error_number()); }

    // The text of the "I/O Error" box.
    std::string description() const;
    int error_number() const { return error_number_; }
    bool end_of_file() const { return end_of_file_; }

private:
    IoFailure(int error_number, bool end_of_file) : error_number_(error_number), end_of_file_(end_of_file) {}

    int error_number_;
    bool end_of_file_;
};

// Shows the "I/O Error" box and ends the process with status 1.
[[noreturn]] void report_io_failure(UserInterface& ui, const IoFailure& failure);

void read_exact(PackageStream& stream, void* destination, std::size_t n);
void seek_to(PackageStream& stream, std::uint32_t offset);
inline void skip_bytes(PackageStream& stream, std::int64_t distance) {
    if (!stream.move(distance)) throw IoFailure::of_positioning(stream);
}
// The walkers of one table entry: the values are decoded only to find the next entry.
void read_export_entry(PackageStream& stream);
void read_import_entry(PackageStream& stream);

// A CompactIndex is a signed 32-bit value in 1 to 5 bytes, least significant group first. The
// first byte holds the sign (bit 7), a continuation flag (bit 6) and value bits 0-5; the next
// three hold a continuation flag (bit 7) and seven value bits each; a fifth byte always ends the
// value, its eight bits shifted up to bit 27 so that its top three fall off. The sign negates
// the 32-bit magnitude, so sign with magnitude 0 is 0.
inline std::int32_t compact_index_value(std::uint32_t first_byte, std::uint32_t magnitude) {
    return static_cast<std::int32_t>((first_byte & 0x80u) != 0 ? 0u - magnitude : magnitude);
}

// Reads each byte on its own: the path for values that the buffer does not hold whole.
std::int32_t read_compact_index_byte_by_byte(PackageStream& stream);

// Decodes the value starting at bytes, of which at least five are readable, and tells how many
// it took. There is no branch per byte: the lengths of the values in a table follow no pattern
// that a branch predictor could learn.
inline std::int32_t decode_compact_index(const unsigned char* bytes, std::size_t& length) {
    const std::uint32_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3], b4 = bytes[4];
    const std::uint32_t second = (b0 >> 6) & 1u;
    const std::uint32_t third = second & (b1 >> 7);
    const std::uint32_t fourth = third & (b2 >> 7);
    const std::uint32_t fifth = fourth & (b3 >> 7);
    length = 1 + second + third + fourth + fifth;
    static constexpr std::uint32_t value_bits[] = {0, 0x3Fu, 0x1FFFu, 0xFFFFFu, 0x7FFFFFFu, 0xFFFFFFFFu};
    const std::uint32_t magnitude =
        ((b0 & 0x3Fu) | (b1 & 0x7Fu) << 6 | (b2 & 0x7Fu) << 13 | (b3 & 0x7Fu) << 20 | b4 << 27) & value_bits[length];
    return compact_index_value(b0, magnitude);
}

inline std::int32_t read_compact_index(PackageStream& stream) {
    std::size_t available = 0;
    const unsigned char* bytes = stream.buffered(available);
    if (available < 5) return read_compact_index_byte_by_byte(stream);
    std::size_t length = 0;
    const std::int32_t value = decode_compact_index(bytes, length);
    stream.advance_within_buffer(length);
    return value;
}

}  // namespace corvane
