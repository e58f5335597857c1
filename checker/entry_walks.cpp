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

// The shortest entry leaves out the fields that only some entries have (an export's
// SerialOffset, after a SerialSize of 0); the longest has them all.
template <const auto& Fields>
constexpr std::size_t entry_size(std::size_t compact_index_size, bool with_optional_fields) {
    return package::entry_size(Fields, compact_index_size, with_optional_fields);
}

// A field that only entries with serial data have follows the SerialSize directly: the last
// CompactIndex before it.

// The length of the entry whose bytes, and the buffer's value lengths for them, start here; the
// buffer holds eight bytes from the start of each value.
template <const auto& Fields>
[[gnu::always_inline]] inline std::size_t entry_length(const unsigned char* bytes, const unsigned char* value_lengths) {
    std::size_t at = 0;
    std::size_t last_value = 0;  // where the last CompactIndex started
    for (const EntryField& field : Fields) {
        if (field.kind != FieldKind::compact_index) {
            at += package::fixed_size_of(field.kind);
            continue;
        }
        std::size_t length = value_lengths[at];
        if (field.presence == package::Presence::with_serial_data) {
            // Added or not by a mask: whether an entry has the value follows no pattern.
            const bool present =
                package::compact_index::is_not_zero_of_length_from_word(bytes + last_value, value_lengths[last_value]);
            length &= 0u - std::size_t{present};
        }
        last_value = at;
        at += length;
    }
    return at;
}

// Field by field through the stream's reading operations, across refills and the end.
template <const auto& Fields>
void read_entry_field_by_field(PackageStream& stream) {
    std::int32_t last_value = 0;
    for (const EntryField& field : Fields) {
        if (field.kind != FieldKind::compact_index) {
            package::skip_bytes(stream, static_cast<std::int64_t>(package::fixed_size_of(field.kind)));
            continue;
        }
        if (field.presence == package::Presence::with_serial_data && last_value == 0) continue;
        last_value = package::read_compact_index(stream);
    }
}

// The length of the entry whose first byte is at a buffer offset, for the walks.
template <const auto& Fields>
struct EntryLengthAt {
    const unsigned char* bytes;
    const unsigned char* lengths;
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const {
        return entry_length<Fields>(bytes + at, lengths + at);
    }
};

// Entries that the buffer holds whole are stepped over by their values' lengths, their starts
// found by the walks; the one that crosses the buffer's end goes field by field.
template <const auto& Fields>
void read_entries(PackageStream& stream, std::uint32_t count) {
    constexpr std::size_t shortest = entry_size<Fields>(1, false);
    constexpr std::size_t longest = entry_size<Fields>(package::compact_index::longest, true);
    // The walks' rooms, kept from file to file: made anew for every table, they cost more than
    // the walks save on packages of a few MiB.
    thread_local package::EntryStarts walked;
    while (count > 0) {
        std::size_t available = 0;
        const unsigned char* bytes = stream.buffered(available);
        if (available < longest) {
            read_entry_field_by_field<Fields>(stream);
            --count;
            continue;
        }
        const unsigned char* lengths = stream.buffered_value_lengths();
        package::find_entry_starts(available - longest, count, shortest, longest, EntryLengthAt<Fields>{bytes, lengths}, walked);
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
