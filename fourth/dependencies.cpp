// The tables after the exports: the depends map (a count of object references per export), the
// soft package references (names, or before UE4 514 strings) and the preload dependencies.
#include <array>

#include "fourth/table_reading.h"

namespace corvane::fourth {

// The map has no count of its own: it holds one entry per export, so ExportCount bounds it. Runs
// of sound entries are passed over in the buffer, and the loop below takes single entries that
// need a finding or more bytes.
void TableReading::read_depends() {
    const OffsetField& depends = summary_.depends;
    const std::int32_t exports = summary_.exports.count;
    if (!depends.present || depends.value == 0 || exports <= 0) return;
    TablePlace place;
    place.present = true;
    place.count = exports;
    place.offset = depends.value;
    place.offset_at = depends.at;
    place.count_field = "ExportCount";
    place.offset_field = "DependsOffset";
    if (!placed(place, Table::depends)) return;
    cursor_.seek(place.offset);
    std::uint32_t index = 0;
    try {
        while (index < static_cast<std::uint32_t>(exports)) {
            // May return the index unchanged; the code below then takes exactly one entry or
            // stops, so the loop cannot stand still.
            index = read_sound_depends_at_hand(index, static_cast<std::uint32_t>(exports));
            if (index == static_cast<std::uint32_t>(exports)) break;
            // One that lies across the buffer's end, or holds a fault.
            const std::int64_t at = cursor_.at();
            const std::int32_t n = cursor_.i32();
            // An entry's count decides where the next one starts, so a bad count ends the whole
            // table.
            if (n < 0) {
                add(entry_finding(Cause::count_negative, Table::depends, index, "Count", at, n, {}));
                break;
            }
            // Multiplied in 64 bits, since a count of 1000000000 would overflow 32, and tested
            // before the loop so that a false count costs no reading.
            if (static_cast<std::int64_t>(n) * object_reference_size > cursor_.left()) {
                add(entry_finding(Cause::runs_past_end, Table::depends, index, "Count", at, at, cursor_.size()));
                break;
            }
            // Goes on to the last reference even when one is outside, which keeps the next entry's
            // start right.
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int64_t ref_at = cursor_.at();
                object_reference(Table::depends, index, "Reference", ref_at, cursor_.i32());
            }
            ++index;
        }
    } catch (const PastEnd&) {
        // The references were measured before being read, so what ends here is a count cut short
        // by the end of the file.
        add(entry_finding(Cause::runs_past_end, Table::depends, index, "Count", cursor_.at(), cursor_.at(),
                          cursor_.size()));
    }
    note_end(Table::depends, place, cursor_.at(), false);
}

// The sound entries of the depends map that lie whole in the bytes at hand, one after
// another; returns the index of the first one not read.
std::uint32_t TableReading::read_sound_depends_at_hand(std::uint32_t index, std::uint32_t count) {
    // Takes no finding itself: it stops before the first entry that is faulty or not wholly
    // buffered, and read_depends reads that one again.
    std::size_t available = 0;
    const unsigned char* bytes = cursor_.at_hand(available);
    const std::int64_t lowest = imports_;
    const std::uint64_t span = object_span_;
    std::size_t p = 0;
    while (index < count && p + 4 <= available) {
        const std::int32_t n = int32_at(bytes + p);
        // The loop's condition keeps the subtraction from wrapping, and dividing avoids an
        // overflowing product. With 20 bytes left, (20 - 4) / 4 allows 4 references, so a count of
        // 5 stops here.
        if (n < 0 || static_cast<std::size_t>(n) > (available - p - 4) / 4) break;
        const unsigned char* refs = bytes + p + 4;
        int outside = 0;
        // One unsigned comparison tests both ends of the range. With imports_ at 10, a reference
        // of -10 becomes 0 and passes, while -11 becomes -1, a huge unsigned number, and fails.
        for (std::int32_t k = 0; k < n; ++k)
            outside |= int{static_cast<std::uint64_t>(std::int64_t{int32_at(refs + 4 * k)} + lowest) > span};
        // Leaves before p moves, so the cursor stays at this entry's count.
        if (outside != 0) break;
        p += 4 + 4 * static_cast<std::size_t>(n);
        ++index;
    }
    cursor_.advance(p);
    return index;
}

// Names have a fixed size and can be counted out beforehand; strings must be walked one by one, as
// each length decides where the next begins.
void TableReading::read_soft_package_references() {
    const TablePlace& place = summary_.soft_package_references;
    if (!placed(place, Table::soft_package_references)) return;
    cursor_.seek(place.offset);
    if (layout_.soft_references_as_names()) {
        const std::int64_t count = entries_in_file(place, Table::soft_package_references, name_reference_size);
        std::array<unsigned char, name_reference_size> entry;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t at = cursor_.at();
            cursor_.bytes(entry.data(), entry.size());
            name_reference(Table::soft_package_references, static_cast<std::uint32_t>(i), "PackageName", at, entry.data());
        }
        note_end(Table::soft_package_references, place, cursor_.at(), true);
        return;
    }
    // Declared outside the try so that the handler can name the entry being read.
    std::uint32_t index = 0;
    try {
        for (; index < static_cast<std::uint32_t>(place.count); ++index) {
            const std::int64_t at = cursor_.at();
            const std::int32_t length = cursor_.i32();
            // A negative length counts characters of two bytes: -5 takes 10 bytes. Widened before
            // multiplying, because the lowest int32 gives 4294967296.
            const std::int64_t bytes = length < 0 ? -2 * static_cast<std::int64_t>(length) : length;
            if (bytes > cursor_.left()) {
                add(entry_finding(Cause::string_past_end, Table::soft_package_references, index, "PackageName", at,
                                  bytes, cursor_.size()));
                break;
            }
            // The characters are passed over unread; a length of 0 moves nothing.
            cursor_.skip(bytes);
        }
    } catch (const PastEnd&) {
        add(entry_finding(Cause::runs_past_end, Table::soft_package_references, index, "PackageName", cursor_.at(),
                          cursor_.at(), cursor_.size()));
    }
    note_end(Table::soft_package_references, place, cursor_.at(), false);
}

void TableReading::read_preload_dependencies() {
    const TablePlace& place = summary_.preload_dependencies;
    // An editor's package writes -1: it has no such table.
    if (place.present && place.count == -1) return;
    if (!placed(place, Table::preload_dependencies)) return;
    const std::int64_t count = entries_in_file(place, Table::preload_dependencies, object_reference_size);
    // The walk below starts from the cursor's position, so the seek must come first.
    cursor_.seek(place.offset);
    for_each_entry(count, object_reference_size, [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
        object_reference(Table::preload_dependencies, static_cast<std::uint32_t>(i), "Reference", at, int32_at(e));
    });
    note_end(Table::preload_dependencies, place, cursor_.at(), true);
}

}  // namespace corvane::fourth
