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
    // The failure of the stream's last read or positioning.
    static IoFailure of_stream(const PackageStream& stream);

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
void skip_bytes(PackageStream& stream, std::int64_t distance);
std::int32_t read_compact_index(PackageStream& stream);
void read_export_entry(PackageStream& stream);
void read_import_entry(PackageStream& stream);

}  // namespace corvane
