// Reading operations over an open package. None returns an error: a short read or a refused
// positioning throws IoFailure, which ends up in report_io_failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/compact_index.h"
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
// The same walk of count entries one after another, as a table is walked.
void read_export_entries(PackageStream& stream, std::uint32_t count);
void read_import_entries(PackageStream& stream, std::uint32_t count);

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

}  // namespace corvane
