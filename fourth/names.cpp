// The name table: length-prefixed names (UTF-16 ones where the length is negative), each followed
// by its hashes from the layout that has them, the sound single-byte ones read where they lie.
#include <algorithm>
#include <array>

#include "deep/lanes.h"
#include "fourth/table_reading.h"
#include "package/zero_byte.h"

namespace corvane::fourth {

namespace {

// The offset of the first zero among text[0] to text[last], or more when there is none.
// Names of fewer than 64 characters, most of them, by two looks at 32 bytes and no branch.
[[gnu::always_inline]] inline std::size_t first_zero(const unsigned char* text, std::size_t last) {
    if (last >= 64) [[unlikely]]
        return package::first_zero_byte_up_to(text, last);
    const std::size_t low = deep::first_zero_among_32(text);
    const std::size_t high = 32 + deep::first_zero_among_32(text + 32);
    return low < 32 ? low : high;
}

}  // namespace

void TableReading::read_names() {
    const TablePlace& place = summary_.names;
    if (!placed(place, Table::names)) return;
    const std::int64_t hashes = layout_.name_hashes() ? name_hashes_size : 0;
    cursor_.seek(place.offset);
    const auto count = static_cast<std::uint32_t>(place.count);
    std::uint32_t index = 0;
    try {
        while (index < count) {
            index = read_sound_names_at_hand(index, count, static_cast<std::size_t>(hashes));
            if (index == count) break;
            // One that lies across the buffer's end, or that is not a sound single-byte name.
            if (!read_name(index, hashes)) break;
            ++index;
        }
    } catch (const PastEnd&) {
        add(entry_finding(Cause::runs_past_end, Table::names, index, "Name", cursor_.at(), cursor_.at(), cursor_.size()));
    }
    note_end(Table::names, place, cursor_.at(), false);
}

// The sound single-byte names that lie whole in the bytes at hand, one after another, each
// tested with one look for its zeros; returns the index of the first one not read.
std::uint32_t TableReading::read_sound_names_at_hand(std::uint32_t index, std::uint32_t count, std::size_t hashes) {
    std::size_t available = 0;
    const unsigned char* bytes = cursor_.at_hand(available);
    std::size_t p = 0;
    // The test for zeros looks at 64 bytes from the name's start, or for a longer name reads
    // whole words, up to 7 bytes past its last: the bytes at hand hold them.
    while (index < count && p + 4 <= available) {
        const std::int32_t length = int32_at(bytes + p);
        if (length <= 0 || length - 1 > longest_name) break;
        const auto characters = static_cast<std::size_t>(length);
        const std::size_t looked_at = std::max<std::size_t>(64, characters + 7);
        if (p + 4 + looked_at > available || p + 4 + characters + hashes > available) break;
        const std::size_t last = characters - 1;
        if (first_zero(bytes + p + 4, last) != last) break;
        p += 4 + characters + hashes;
        ++index;
    }
    cursor_.advance(p);
    return index;
}

// One name through the cursor; false when the table cannot be read further.
bool TableReading::read_name(std::uint32_t index, std::int64_t hashes) {
    std::array<unsigned char, 2 * longest_name + 2> spare;
    const std::int64_t at = cursor_.at();
    const std::int32_t length = cursor_.i32();
    if (length == 0) {
        add(entry_finding(Cause::name_length_not_positive, Table::names, index, "Name", at, 0, {}));
        cursor_.skip(hashes);
        return true;
    }
    const bool wide = length < 0;
    const std::int64_t characters = wide ? -static_cast<std::int64_t>(length) : length;
    const std::int64_t bytes = wide ? 2 * characters : characters;
    if (bytes > cursor_.left()) {
        add(entry_finding(Cause::runs_past_end, Table::names, index, "Name", at, at, cursor_.size()));
        return false;
    }
    if (characters - 1 > longest_name) {
        add(entry_finding(Cause::name_too_long, Table::names, index, "Name", at, characters - 1, longest_name));
        cursor_.skip(bytes + hashes);
        return true;
    }
    const unsigned char* text = cursor_.take(static_cast<std::size_t>(bytes), spare.data());
    check_name_text(index, at, text, bytes, wide);
    if (hashes > 0) cursor_.take(static_cast<std::size_t>(hashes), spare.data());
    return true;
}

void TableReading::check_name_text(std::uint32_t index, std::int64_t at, const unsigned char* text, std::int64_t bytes, bool wide) {
    const auto unit = [&](std::int64_t i) { return wide ? (text[2 * i] | text[2 * i + 1]) : text[i]; };
    const std::int64_t units = wide ? bytes / 2 : bytes;
    if (unit(units - 1) != 0) {
        add(entry_finding(Cause::name_without_final_zero, Table::names, index, "Name", at, bytes, {}));
        return;
    }
    bool zero_inside = false;
    if (!wide) {
        zero_inside = package::contains_zero_byte(text, static_cast<std::size_t>(bytes - 1));
    } else {
        for (std::int64_t i = 0; i + 1 < units && !zero_inside; ++i) zero_inside = unit(i) == 0;
    }
    if (zero_inside) add(entry_finding(Cause::name_with_zero_inside, Table::names, index, "Name", at, bytes, {}));
}

}  // namespace corvane::fourth
