#include "checker/package_reader.h"

#include <algorithm>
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
constexpr std::size_t guessed_walks_span = 4096;
// Walks that go along at the same time over a large span: the true one and guessed ones.
constexpr int walks_at_once = 4;

// One of the walks over the buffer's entries.
struct Walk {
    std::size_t at = 0;               // where it stands
    std::uint32_t* starts = nullptr;  // a guessed walk's: where its entries started, then `at`
    std::size_t steps = 0;            // entries stepped over
    bool stopped = false;
    int joined = -1;                  // the later walk whose way it met, if it did
    std::size_t joined_at = 0;        // at which of that walk's starts
    int watched = 0;                  // the later walk whose starts it looks out for
    std::size_t next_watched = 0;     // the first of those starts not below `at`
};

// True, with the walk stopped and joined, when it stands where the later walk it watches
// started an entry (or stands). Past the end of a watched walk that met another, it watches
// that one from the meeting on.
inline bool meets_a_later_walk(Walk& walk, Walk* walks) {
    while (walk.watched < walks_at_once) {
        const Walk& watched = walks[walk.watched];
        if (walk.at < watched.starts[0]) return false;
        std::size_t& next = walk.next_watched;
        while (next < watched.steps && watched.starts[next] < walk.at) ++next;
        if (watched.starts[next] == walk.at) {
            walk.stopped = true;
            walk.joined = walk.watched;
            walk.joined_at = next;
            return true;
        }
        if (next < watched.steps || !watched.stopped || watched.joined < 0) return false;
        next = watched.joined_at;  // past the watched walk's last start: go on with the one it met
        walk.watched = watched.joined;
    }
    return false;
}

// Steps all walks along together, without looking out for each other, as long as none can come
// to the start of the walk after it, to the end of the span or to the end of the count.
template <const auto& Fields>
void step_while_no_walk_can_meet_another(const unsigned char* lengths, std::size_t last_start, std::uint32_t left,
                                         Walk* walks) {
    constexpr std::size_t longest = entry_size<Fields>(compact_index::longest);
    for (;;) {
        std::size_t steps = left - walks[0].steps;
        for (int i = 0; i < walks_at_once; ++i) {
            const std::size_t bound = i + 1 < walks_at_once ? walks[i + 1].starts[0] : last_start + 1;
            steps = std::min(steps, walks[i].at < bound ? (bound - walks[i].at) / longest : 0);
        }
        if (steps < 8) return;
        std::size_t at[walks_at_once];
        for (int i = 0; i < walks_at_once; ++i) at[i] = walks[i].at;
        for (std::size_t step = 1; step <= steps; ++step) {
            at[0] += entry_length<Fields>(lengths + at[0]);
            for (int i = 1; i < walks_at_once; ++i) {
                at[i] += entry_length<Fields>(lengths + at[i]);
                walks[i].starts[walks[i].steps + step] = static_cast<std::uint32_t>(at[i]);
            }
        }
        for (int i = 0; i < walks_at_once; ++i) {
            walks[i].at = at[i];
            walks[i].steps += steps;
        }
    }
}

// Steps over entries that start at offsets up to last_start of the buffer, whose value lengths
// are given, and counts them down from `left`; returns the offset after the last one.
//
// Each entry's end waits on the lengths of its values, so one walk is as slow as a chain of
// look-ups. Over a large span, guessed walks start at offsets spread over it and go along at
// the same time as the true walk from its start, noting where their entries start. Where a walk
// lands on an entry start of a later one, both are the same walk from there on: the way is
// taken from the later walk. The true walk's way is its own up to where it met a later walk,
// then that walk's up to where it met another, and so on. Where no walk meets another (entries
// of one size, say, and guesses between two entries), the true walk goes all the way itself.
template <const auto& Fields>
std::size_t step_over_entries(const unsigned char* lengths, std::size_t last_start, std::uint32_t& left,
                              std::vector<std::uint32_t>& noted) {
    if (last_start < guessed_walks_span) {
        std::size_t at = 0;
        for (; left > 0 && at <= last_start; --left) at += entry_length<Fields>(lengths + at);
        return at;
    }
    const std::size_t most_steps = last_start / entry_size<Fields>(1) + 2;
    if (noted.size() < most_steps * (walks_at_once - 1)) noted.resize(most_steps * (walks_at_once - 1));
    Walk walks[walks_at_once];
    walks[0].watched = 1;
    for (int i = 1; i < walks_at_once; ++i) {
        Walk& walk = walks[i];
        walk.at = last_start / walks_at_once * static_cast<std::size_t>(i);
        walk.starts = noted.data() + most_steps * static_cast<std::size_t>(i - 1);
        walk.starts[0] = static_cast<std::uint32_t>(walk.at);
        walk.watched = i + 1;
    }
    step_while_no_walk_can_meet_another<Fields>(lengths, last_start, left, walks);
    for (bool going = true; going;) {
        going = false;
        for (int i = 0; i < walks_at_once; ++i) {
            Walk& walk = walks[i];
            if (walk.stopped || meets_a_later_walk(walk, walks)) continue;
            if (walk.at > last_start || (i == 0 && walk.steps == left)) {
                walk.stopped = true;
                continue;
            }
            going = true;
            walk.at += entry_length<Fields>(lengths + walk.at);
            ++walk.steps;
            if (i > 0) walk.starts[walk.steps] = static_cast<std::uint32_t>(walk.at);
        }
    }
    // The true way: walk by walk, as far as the count goes.
    std::size_t walked = walks[0].steps;
    std::size_t at = walks[0].at;
    for (const Walk* walk = &walks[0]; walk->joined >= 0 && walked < left;) {
        const Walk& later = walks[walk->joined];
        const std::size_t ahead = later.steps - walk->joined_at;
        if (walked + ahead >= left) {
            at = later.starts[walk->joined_at + (left - walked)];
            walked = left;
            break;
        }
        walked += ahead;
        at = later.at;
        walk = &later;
    }
    left -= static_cast<std::uint32_t>(walked);
    return at;
}

// Entries that the buffer holds whole are stepped over by their values' lengths, keeping the
// place in a local; the one that crosses the buffer's end goes field by field.
template <const auto& Fields>
void read_entries(PackageStream& stream, std::uint32_t count) {
    constexpr std::size_t longest = entry_size<Fields>(compact_index::longest);
    // The guessed walks' notes, kept from file to file: made anew for every table, they cost
    // more than the walks save on packages of a few MiB.
    thread_local std::vector<std::uint32_t> noted;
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
