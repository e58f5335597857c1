#include "checker/package_reader.h"

#include <cstring>
#include <exception>

#include "checker/package_layout.h"

namespace corvane {

IoFailure IoFailure::of_read(const PackageStream& stream) {
    return stream.read_error() ? from_error_number(stream.error_number()) : unexpected_end_of_file();
}

std::string IoFailure::description() const {
    if (end_of_file_) return "Unexpected end of file";
    return std::strerror(error_number_);
}

void report_io_failure(UserInterface& ui, const IoFailure& failure) {
    ui.show_box(failure.description(), "I/O Error", BoxIcon::error);
    ui.end_process(1);
    std::terminate();  // end_process never returns; the compiler cannot see that through the call
}

void read_exact(PackageStream& stream, void* destination, std::size_t n) {
    if (stream.read(destination, n) != n) throw IoFailure::of_read(stream);
}

void seek_to(PackageStream& stream, std::uint32_t offset) {
    // Offsets are signed 32-bit positions: bit 31 set makes a negative one, which is refused.
    if (!stream.seek(static_cast<std::int32_t>(offset))) throw IoFailure::of_positioning(stream);
}

namespace {

std::uint32_t read_one_byte(PackageStream& stream) {
    unsigned char byte = 0;
    if (!stream.read_byte(byte)) throw IoFailure::of_read(stream);
    return byte;
}

}  // namespace

std::int32_t read_compact_index_byte_by_byte(PackageStream& stream) {
    const std::uint32_t first = read_one_byte(stream);
    std::uint32_t magnitude = first & 0x3Fu;
    if ((first & 0x40u) != 0) {
        int shift = 6;
        for (int group = 1; group < 4; ++group, shift += 7) {
            const std::uint32_t byte = read_one_byte(stream);
            magnitude |= (byte & 0x7Fu) << shift;
            if ((byte & 0x80u) == 0) return compact_index_value(first, magnitude);
        }
        magnitude |= read_one_byte(stream) << 27;
    }
    return compact_index_value(first, magnitude);
}

namespace {

constexpr std::size_t plain_field = plain_field_size;
// Entry sizes when every CompactIndex takes its longest form.
constexpr std::size_t longest_export_entry = 5 * 5 + 2 * plain_field;
constexpr std::size_t longest_import_entry = 3 * 5 + plain_field;

}  // namespace

void read_export_entry(PackageStream& stream) {
    std::size_t available = 0;
    stream.buffered(available);
    if (available >= longest_export_entry) {
        const unsigned char* length = stream.buffered_value_lengths();
        std::size_t at = length[0];
        at += length[at];
        at += plain_field;
        at += length[at];
        at += plain_field;
        at += length[at];
        at += length[at];
        stream.advance_within_buffer(at);
        return;
    }
    read_compact_index(stream);
    read_compact_index(stream);
    skip_bytes(stream, plain_field_size);
    read_compact_index(stream);
    skip_bytes(stream, plain_field_size);
    read_compact_index(stream);
    read_compact_index(stream);
}

void read_import_entry(PackageStream& stream) {
    std::size_t available = 0;
    stream.buffered(available);
    if (available >= longest_import_entry) {
        const unsigned char* length = stream.buffered_value_lengths();
        std::size_t at = length[0];
        at += length[at];
        at += plain_field;
        at += length[at];
        stream.advance_within_buffer(at);
        return;
    }
    read_compact_index(stream);
    read_compact_index(stream);
    skip_bytes(stream, plain_field_size);
    read_compact_index(stream);
}

}  // namespace corvane
