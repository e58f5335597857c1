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

std::int32_t read_compact_index_byte_by_byte(PackageStream& stream) {
    return compact_index::decode_byte_by_byte([&stream]() -> std::uint32_t {
        unsigned char byte = 0;
        if (!stream.read_byte(byte)) throw IoFailure::of_read(stream);
        return byte;
    });
}

namespace {

template <const auto& Fields>
constexpr std::size_t longest_entry() {
    std::size_t size = 0;
    for (const EntryField field : Fields)
        size += field == EntryField::compact_index ? compact_index::longest : plain_word_size;
    return size;
}

// The length of the entry whose values' lengths start here (the buffer's value lengths).
template <const auto& Fields>
std::size_t entry_length(const unsigned char* value_lengths) {
    std::size_t at = 0;
    for (const EntryField field : Fields) at += field == EntryField::compact_index ? value_lengths[at] : plain_word_size;
    return at;
}

// Field by field through the stream's reading operations, across refills and the end.
template <const auto& Fields>
void read_entry_field_by_field(PackageStream& stream) {
    for (const EntryField field : Fields) {
        if (field == EntryField::compact_index)
            read_compact_index(stream);
        else
            skip_bytes(stream, plain_word_size);
    }
}

// Entries that the buffer holds whole are stepped over by their values' lengths, in one loop
// that keeps its place in a local; the one that crosses the buffer's end goes field by field.
template <const auto& Fields>
void read_entries(PackageStream& stream, std::uint32_t count) {
    constexpr std::size_t longest = longest_entry<Fields>();
    while (count > 0) {
        std::size_t available = 0;
        stream.buffered(available);
        if (available < longest) {
            read_entry_field_by_field<Fields>(stream);
            --count;
            continue;
        }
        const unsigned char* value_lengths = stream.buffered_value_lengths();
        const std::size_t last_whole_start = available - longest;
        std::size_t at = 0;
        for (; count > 0 && at <= last_whole_start; --count) at += entry_length<Fields>(value_lengths + at);
        stream.advance_within_buffer(at);
    }
}

}  // namespace

void read_export_entry(PackageStream& stream) { read_entries<ExportEntry::fields>(stream, 1); }
void read_import_entry(PackageStream& stream) { read_entries<ImportEntry::fields>(stream, 1); }
void read_export_entries(PackageStream& stream, std::uint32_t count) { read_entries<ExportEntry::fields>(stream, count); }
void read_import_entries(PackageStream& stream, std::uint32_t count) { read_entries<ImportEntry::fields>(stream, count); }

}  // namespace corvane
