#include "checker/package_reader.h"

#include <cstring>
#include <exception>
#include <vector>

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
constexpr std::size_t entry_size(std::size_t compact_index_size) {
    std::size_t size = 0;
    for (const EntryField field : Fields)
        size += field == EntryField::compact_index ? compact_index_size : plain_word_size;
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

// Below this many bytes of whole entries in the buffer, one walk steps over them.
constexpr std::size_t second_walk_span = 4096;

// Steps over entries that start at offsets up to last_start of the buffer, whose value lengths
// are given, and counts them down from `left`; returns the offset after the last one.
//
// Each entry's end waits on the lengths of its values, so one walk is as slow as a chain of
// look-ups. Over a large span a second walk starts at a guessed offset in the middle and goes
// along at the same time, noting where its entries start. Where the true walk from the start
// lands on one of those, both are the same walk from there on, and the rest of the second
// walk's way is taken as it is. Where it never does (entries of one length, say, and a guess
// between two entries), the true walk goes on alone, as slow as without the guess.
template <const auto& Fields>
std::size_t step_over_entries(const unsigned char* lengths, std::size_t last_start, std::uint32_t& left,
                              std::vector<std::uint32_t>& noted) {
    std::size_t at = 0;
    if (last_start < second_walk_span) {
        for (; left > 0 && at <= last_start; --left) at += entry_length<Fields>(lengths + at);
        return at;
    }
    const std::size_t guess = last_start / 2;
    const std::size_t most_noted = (last_start - guess) / entry_size<Fields>(1) + 2;
    if (noted.size() < most_noted) noted.resize(most_noted);
    // noted[0..noted_count]: where the second walk's entries started, and where it stands now.
    std::uint32_t* const starts = noted.data();
    std::size_t noted_count = 0;
    std::size_t other = guess;
    starts[0] = static_cast<std::uint32_t>(guess);
    std::size_t next_noted = 0;  // the first noted start not below the true walk's place
    while (left > 0) {
        if (at >= guess) {
            while (next_noted < noted_count && starts[next_noted] < at) ++next_noted;
            if (starts[next_noted] == at) {
                const std::size_t ahead = noted_count - next_noted;  // entries the second walk went on
                if (ahead >= left) {
                    at = starts[next_noted + left];
                    left = 0;
                } else {
                    at = other;
                    left -= static_cast<std::uint32_t>(ahead);
                }
                return at;
            }
        }
        if (at > last_start) break;
        at += entry_length<Fields>(lengths + at);
        --left;
        if (other <= last_start) {
            other += entry_length<Fields>(lengths + other);
            starts[++noted_count] = static_cast<std::uint32_t>(other);
        }
    }
    return at;
}

// Entries that the buffer holds whole are stepped over by their values' lengths, keeping the
// place in a local; the one that crosses the buffer's end goes field by field.
template <const auto& Fields>
void read_entries(PackageStream& stream, std::uint32_t count) {
    constexpr std::size_t longest = entry_size<Fields>(compact_index::longest);
    std::vector<std::uint32_t> noted;
    while (count > 0) {
        std::size_t available = 0;
        stream.buffered(available);
        if (available < longest) {
            read_entry_field_by_field<Fields>(stream);
            --count;
            continue;
        }
        const unsigned char* lengths = stream.buffered_value_lengths();
        stream.advance_within_buffer(step_over_entries<Fields>(lengths, available - longest, count, noted));
    }
}

}  // namespace

void read_export_entry(PackageStream& stream) { read_entries<ExportEntry::fields>(stream, 1); }
void read_import_entry(PackageStream& stream) { read_entries<ImportEntry::fields>(stream, 1); }
void read_export_entries(PackageStream& stream, std::uint32_t count) { read_entries<ExportEntry::fields>(stream, count); }
void read_import_entries(PackageStream& stream, std::uint32_t count) { read_entries<ImportEntry::fields>(stream, count); }

}  // namespace corvane
