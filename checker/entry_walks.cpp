#include "checker/entry_walks.h"

#include <cstddef>

#include "package/entry_walk.h"
#include "package/layout.h"
#include "package/reading.h"

namespace corvane {

using package::EntryField;
using package::FieldKind;
using package::PackageStream;

namespace {

// The check takes every field of an entry, SerialOffset after every SerialSize too.
template <const auto& Fields>
constexpr std::size_t entry_size(std::size_t compact_index_size) {
    return package::entry_size(Fields, compact_index_size, true);
}

// The length of the entry whose values' lengths start here (the buffer's value lengths).
template <const auto& Fields>
std::size_t entry_length(const unsigned char* value_lengths) {
    std::size_t at = 0;
    for (const EntryField& field : Fields)
        at += field.kind == FieldKind::compact_index ? value_lengths[at] : package::fixed_size_of(field.kind);
    return at;
}

// Field by field through the stream's reading operations, across refills and the end.
template <const auto& Fields>
void read_entry_field_by_field(PackageStream& stream) {
    for (const EntryField& field : Fields) {
        if (field.kind == FieldKind::compact_index)
            package::read_compact_index(stream);
        else
            package::skip_bytes(stream, static_cast<std::int64_t>(package::fixed_size_of(field.kind)));
    }
}

// The length of the entry whose first byte is at a buffer offset, for the walks.
template <const auto& Fields>
struct EntryLengthAt {
    const unsigned char* lengths;
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const { return entry_length<Fields>(lengths + at); }
};

// Entries that the buffer holds whole are stepped over by their values' lengths, their starts
// found by the walks; the one that crosses the buffer's end goes field by field.
template <const auto& Fields>
void read_entries(PackageStream& stream, std::uint32_t count) {
    constexpr std::size_t shortest = entry_size<Fields>(1);
    constexpr std::size_t longest = entry_size<Fields>(package::compact_index::longest);
    // The walks' rooms, kept from file to file: made anew for every table, they cost more than
    // the walks save on packages of a few MiB.
    thread_local package::EntryStarts walked;
    while (count > 0) {
        std::size_t available = 0;
        stream.buffered(available);
        if (available < longest) {
            read_entry_field_by_field<Fields>(stream);
            --count;
            continue;
        }
        const unsigned char* lengths = stream.buffered_value_lengths();
        package::find_entry_starts(available - longest, count, shortest, longest, EntryLengthAt<Fields>{lengths}, walked);
        count -= static_cast<std::uint32_t>(walked.count);
        stream.advance_within_buffer(walked.starts[walked.count]);
    }
}

}  // namespace

void read_export_entry(PackageStream& stream) { read_entries<package::export_entry>(stream, 1); }
void read_import_entry(PackageStream& stream) { read_entries<package::import_entry>(stream, 1); }
void read_export_entries(PackageStream& stream, std::uint32_t count) { read_entries<package::export_entry>(stream, count); }
void read_import_entries(PackageStream& stream, std::uint32_t count) { read_entries<package::import_entry>(stream, count); }

}  // namespace corvane
