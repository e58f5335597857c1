// The name table: zero-terminated names up to file version 63, length-prefixed ones from 64
// (UTF-16 ones where the length is negative), the sound short ones read where they lie.
#include "deep/reading.h"

#include <algorithm>
#include <cstring>

namespace corvane::deep {

namespace {

// The longest length-prefixed name that the check reads and tests.
constexpr std::int32_t longest_name_the_check_reads = 255;

}  // namespace

void DeepReading::read_names() {
    const TablePlace place{Table::names, header_.name_count, header_.name_offset, "NameCount",
                           header_field::name_count, "NameOffset", header_field::name_offset};
    if (!table_can_be_read(place)) return;
    names_readable_ = true;
    seek(header_.name_offset);
    class_names_.assign_zeros(entries_that_fit(header_.name_count, header_.name_offset, size_, smallest_name_entry) + 1);
    const bool length_prefixed = header_.file_version > last_zero_terminated_names;
    const auto count = static_cast<std::uint32_t>(header_.name_count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (length_prefixed) {
            i += read_sound_short_names(count - i);
            if (i == count) break;
        }
        const bool read = length_prefixed ? read_length_prefixed_name(i) : read_zero_terminated_name(i);
        if (!read) return;
    }
    names_ = {header_.name_offset, stream_.wide_position(), true};
}

// Consumes the next bytes up to and including the first zero among the next n, or all n when
// there is none, and tells where the zero is (n when none). The first bytes are copied out.
std::int64_t DeepReading::first_zero_among_next(std::int64_t n, unsigned char* first_bytes,
                                                std::size_t first_wanted) {
    std::int64_t done = 0;
    while (done < n) {
        std::size_t available = 0;
        const unsigned char* bytes = stream_.buffered(available);
        if (available == 0) {
            unsigned char byte = 0;
            StreamSource(stream_, size_).take(&byte, 1);
            if (static_cast<std::size_t>(done) < first_wanted) first_bytes[done] = byte;
            if (byte == 0) return done;
            ++done;
            continue;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(n - done, static_cast<std::int64_t>(available)));
        const auto* zero = static_cast<const unsigned char*>(std::memchr(bytes, 0, take));
        const std::size_t scanned = zero != nullptr ? static_cast<std::size_t>(zero - bytes) + 1 : take;
        if (static_cast<std::size_t>(done) < first_wanted)
            std::memcpy(first_bytes + done, bytes, std::min(scanned, first_wanted - static_cast<std::size_t>(done)));
        stream_.advance_within_buffer(scanned);
        if (zero != nullptr) return done + static_cast<std::int64_t>(scanned) - 1;
        done += static_cast<std::int64_t>(take);
    }
    return n;
}

// The same for n UTF-16 characters of two bytes: consumes them up to and including the first
// that is 0, or all n, and tells where that character is (n when none). The first bytes are
// copied out.
std::int64_t DeepReading::first_zero_character_among_next(std::int64_t n, unsigned char* first_bytes,
                                                          std::size_t first_wanted) {
    std::int64_t done = 0;
    while (done < n) {
        std::size_t available = 0;
        const unsigned char* bytes = stream_.buffered(available);
        const auto wanted_from = static_cast<std::size_t>(2 * done);
        if (available < 2) {
            // A character across the buffer's end: its two bytes through the stream.
            unsigned char character[2];
            StreamSource(stream_, size_).take(character, sizeof character);
            for (std::size_t k = 0; k < 2; ++k)
                if (wanted_from + k < first_wanted) first_bytes[wanted_from + k] = character[k];
            if ((character[0] | character[1]) == 0) return done;
            ++done;
            continue;
        }
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(n - done, static_cast<std::int64_t>(available / 2)));
        std::size_t zero = 0;
        while (zero < take && (bytes[2 * zero] | bytes[2 * zero + 1]) != 0) ++zero;
        const std::size_t scanned = zero < take ? zero + 1 : take;
        if (wanted_from < first_wanted)
            std::memcpy(first_bytes + wanted_from, bytes, std::min(2 * scanned, first_wanted - wanted_from));
        stream_.advance_within_buffer(2 * scanned);
        if (zero < take) return done + static_cast<std::int64_t>(zero);
        done += static_cast<std::int64_t>(take);
    }
    return n;
}

// The length of a sound short name's entry from a buffer offset, for the walks: its length
// byte (which counts the terminator), its bytes and its flags. Any other first byte gives a
// length too, so that a walk goes on; the name there is the one the reading stops at.
struct ShortNameLengthAt {
    const unsigned char* bytes;
    const unsigned char* lengths;  // not used: names need no value lengths
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const {
        return 1 + (bytes[at] & package::compact_index::largest_one_byte_value) + name_flags_size;
    }
};

// Whether the characters of a name of at most 62 have a zero after them and none among them.
// A name of fewer than 32 characters is tested by one look at 32 bytes from `name`, which the
// span holds: it holds a whole entry of the longest short name after each name's start.
[[gnu::always_inline]] inline bool short_name_is_whole(const unsigned char* name, std::size_t characters) {
    if (characters < 32) return first_zero_among_32(name) == characters;
    return package::first_zero_byte_up_to(name, characters) == characters;
}

// The common case, read where it lies in the buffer: sound names whose length is one byte (at
// most 62 characters), that the buffer holds whole and that end inside the file, their starts
// found first by the walks. Stops before any other name, which read_length_prefixed_name reads.
// Returns how many names were read, at most `left`.
std::uint32_t DeepReading::read_sound_short_names(std::uint32_t left) {
    constexpr auto longest_length = static_cast<std::size_t>(package::compact_index::largest_one_byte_value);
    constexpr std::size_t shortest_entry = 1 + name_flags_size;
    constexpr std::size_t longest_entry = 1 + longest_length + name_flags_size;
    // A name that is not a sound short name ends the walks' use; so that names of other kinds
    // between short ones do not have each a whole span walked, a walk takes at most twice as
    // many names as the last one could use, and 16 more. The span leaves a margin after its
    // last entry for the zero test, which reads whole words: up to 7 bytes past a terminator.
    const std::size_t most = std::min<std::size_t>(left, short_names_to_walk_);
    const std::optional<WalkedSpan> walked =
        walk_buffered_span<ShortNameLengthAt>(shortest_entry, longest_entry, most, false);
    if (!walked) return 0;
    const unsigned char* bytes = walked->span.bytes;
    const std::uint32_t* starts = walked->starts;
    const std::size_t found = walked->found;
    std::uint32_t read = 0;
    const std::size_t first = class_names_.size();
    for (; read < found; ++read) {
        const std::size_t at = starts[read];
        const std::size_t length = bytes[at];
        if (length - 1 >= longest_length) break;  // 0, or a length of more than one byte
        const unsigned char* name = bytes + at + 1;
        const std::size_t characters = length - 1;
        if (!short_name_is_whole(name, characters)) break;
        if (is_class_name(name, characters)) note_class_name(first + read);
    }
    class_names_.assign_size(first + read);
    stream_.advance_within_buffer(starts[read]);
    short_names_to_walk_ = 2 * std::size_t{read} + 16;
    return read;
}

// A name as the engine reads it from file version 64: a CompactIndex length that counts the
// terminating zero, the bytes (or, for a negative length, UTF-16 characters), the flags. The table's reading stops at the first that cannot be read.
bool DeepReading::read_length_prefixed_name(std::uint32_t index) {
    StreamSource source(stream_, size_);
    const std::int64_t at = source.position();
    std::int32_t length = 0;
    if (!source.compact(length)) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    if (length < 0) {
        names_as_the_check_reads_them_ = false;  // its negative length is a problem to the check
        return read_utf16_name(index, at, length);
    }
    // The check passes over a name longer than it reads, by its own bound.
    if (length > longest_name_the_check_reads) names_as_the_check_reads_them_ = false;
    if (length == 0) {
        add_entry(Cause::name_length_not_positive, Table::names, index, "Name", at, length, {});
        return false;
    }
    if (source.position() + length > size_) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    unsigned char first[8] = {};
    const std::int64_t zero = first_zero_among_next(length, first, sizeof first);
    if (zero != length - 1) {
        const Cause cause = zero < length ? Cause::name_with_zero_inside : Cause::name_without_final_zero;
        add_entry(cause, Table::names, index, "Name", at, length, {});
        return false;
    }
    const std::int64_t characters = length - 1;
    return end_name(index, at, characters, is_class_name(first, static_cast<std::size_t>(characters)));
}

// A negative length -L is a name of L UTF-16 characters, two bytes each, of which the last is
// 0; then the flags, as for any name. The stream is right after the length.
bool DeepReading::read_utf16_name(std::uint32_t index, std::int64_t at, std::int32_t length) {
    const std::int64_t characters_with_zero = -std::int64_t{length};
    if (stream_.wide_position() + 2 * characters_with_zero > size_) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    unsigned char first[16] = {};
    const std::int64_t zero = first_zero_character_among_next(characters_with_zero, first, sizeof first);
    if (zero != characters_with_zero - 1) {
        const Cause cause = zero < characters_with_zero ? Cause::utf16_name_with_zero_inside
                                                        : Cause::utf16_name_without_final_zero;
        add_entry(cause, Table::names, index, "Name", at, length, {});
        return false;
    }
    const std::int64_t characters = characters_with_zero - 1;
    return end_name(index, at, characters, is_utf16_class_name(first, static_cast<std::size_t>(characters)));
}

// Up to file version 63 a name is its bytes up to a zero, then the flags.
bool DeepReading::read_zero_terminated_name(std::uint32_t index) {
    const std::int64_t at = stream_.wide_position();
    unsigned char first[8] = {};
    const std::int64_t characters = first_zero_among_next(size_ - at, first, sizeof first);
    if (characters == size_ - at) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    return end_name(index, at, characters, is_class_name(first, static_cast<std::size_t>(characters)));
}

// What every kind of name ends with, once its characters are read: a name too long is a finding,
// one that is "Class" is noted, then come its flags, at which the table's reading stops when
// they run past the end of the file.
bool DeepReading::end_name(std::uint32_t index, std::int64_t at, std::int64_t characters, bool is_class) {
    if (characters > longest_name)
        add_entry(Cause::name_too_long, Table::names, index, "Name", at, characters, longest_name);
    note_name(is_class);
    const std::int64_t flags_at = stream_.wide_position();
    if (flags_at + name_flags_size > size_) {
        runs_past_end(Table::names, index, "Flags", flags_at);
        return false;
    }
    stream_.move(name_flags_size);
    return true;
}

}  // namespace corvane::deep
