// The export table: entries of one size for the layout, tested at once and checked field by field
// only where a test fails, or before UE4 196 entries whose net counts set them apart; with the
// serial data they place and the run of preload dependencies they select.
#include <algorithm>
#include <array>
#include <cstdint>

#include "fourth/table_reading.h"

namespace corvane::fourth {

void TableReading::read_exports() {
    const TablePlace& place = summary_.exports;
    if (!placed(place, Table::exports)) return;
    const ExportPlaces& p = exports_;
    const bool net_counts = layout_.export_net_counts();
    const std::int64_t least = net_counts ? p.first_part + 4 + p.second_part : p.second_part;
    const std::int64_t count = entries_in_file(place, Table::exports, least);
    outers_.assign(static_cast<std::size_t>(count), 0);
    cursor_.seek(place.offset);
    if (!net_counts) {
        // Entries of one size, every one of them in the file.
        for_each_entry(count, p.second_part, [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
            if (!sound_export(static_cast<std::uint32_t>(i), e)) check_export(static_cast<std::uint32_t>(i), at, at, e);
        });
        note_end(Table::exports, place, cursor_.at(), true);
        return;
    }
    std::array<unsigned char, 192> entry;
    std::int64_t index = 0;
    try {
        for (; index < count; ++index) {
            const std::int64_t at = cursor_.at();
            cursor_.bytes(entry.data(), static_cast<std::size_t>(p.first_part));
            std::int64_t second_at = at;
            {
                const std::int32_t n = cursor_.i32();
                if (n < 0 || static_cast<std::int64_t>(n) * 4 > cursor_.left()) {
                    add(entry_finding(Cause::runs_past_end, Table::exports, static_cast<std::uint32_t>(index),
                                      "NetObjectCounts", at + p.first_part, at + p.first_part, cursor_.size()));
                    ++index;
                    break;
                }
                cursor_.skip(n * std::int64_t{4});
                second_at = cursor_.at();
                cursor_.bytes(entry.data() + p.first_part, static_cast<std::size_t>(p.second_part));
            }
            check_export(static_cast<std::uint32_t>(index), at, second_at, entry.data());
        }
    } catch (const PastEnd&) {
        add(entry_finding(Cause::runs_past_end, Table::exports, static_cast<std::uint32_t>(index), {}, cursor_.at(),
                          cursor_.at(), cursor_.size()));
    }
    outers_.resize(static_cast<std::size_t>(index));
    note_end(Table::exports, place, cursor_.at(), !net_counts);
}

// Whether an export without net counts passes every test, all made at once without a branch
// between them; a sound one is noted as check_export notes it. The bounds in locals: a
// finding's report could change anything the reading holds, so the compiler would load them
// again for every export.
[[gnu::always_inline]] inline bool TableReading::sound_export(std::uint32_t index, const unsigned char* e) {
    const ExportPlaces& p = exports_;
    const std::int64_t lowest = imports_;
    const std::uint64_t span = object_span_;
    const auto outside = [&](std::int64_t place) {
        return int{static_cast<std::uint64_t>(std::int64_t{int32_at(e + place)} + lowest) > span};
    };
    const std::int32_t outer = int32_at(e + p.outer);
    int unsound = outside(0) | outside(4) | outside(p.outer);
    if (p.template_ref >= 0) unsound |= outside(p.template_ref);
    if (p.archetype >= 0) unsound |= outside(p.archetype);
    unsound |= int{static_cast<std::uint32_t>(int32_at(e + p.object_name)) >= name_bound_} |
               int{int32_at(e + p.object_name + 4) < 0};
    for (std::size_t k = 0; k < present_booleans_; ++k)
        unsound |= int{static_cast<std::uint32_t>(int32_at(e + boolean_bytes_[k])) > 1u};
    const std::int64_t size = p.wide_serial ? int64_at(e + p.serial_size) : int32_at(e + p.serial_size);
    const std::int64_t offset = p.wide_serial ? int64_at(e + p.serial_offset) : int32_at(e + p.serial_offset);
    const std::int64_t data_end = object_data_end_;
    const bool has_data = size > 0;
    unsound |= int{size < 0} | int{offset < 0};
    if (unsound != 0) [[unlikely]]
        return false;
    if (has_data) {
        if ((header_valid_ && offset < header_end_) || offset > INT64_MAX - size) return false;
        const std::int64_t end = offset + size;
        if (data_end >= 0 && end > data_end) return false;
        furthest_data_end_ = std::max(furthest_data_end_, end);
    }
    if (p.preload >= 0 && !sound_preload_fields(e + p.preload)) return false;
    outers_[index] = outer;
    upward_outer_ |= outer > static_cast<std::int32_t>(index);
    return true;
}

// The preload fields of a sound export: none, or a run inside the preload table.
[[gnu::always_inline]] inline bool TableReading::sound_preload_fields(const unsigned char* e) const {
    const std::int32_t first = int32_at(e);
    const std::int32_t a = int32_at(e + 4), b = int32_at(e + 8), c = int32_at(e + 12), d = int32_at(e + 16);
    if ((a | b | c | d) < 0) return false;
    const std::int64_t run = std::int64_t{a} + b + c + d;
    if (first == -1 && run == 0) return true;
    const std::int64_t available = std::max<std::int32_t>(summary_.preload_dependencies.count, 0);
    return first >= 0 && first + run <= available;
}

// second_at is where the fields after the net counts lie in the file; in the entry's bytes
// they follow the first part directly.
void TableReading::check_export(std::uint32_t index, std::int64_t at, std::int64_t second_at,
                                 const unsigned char* e) {
    const ExportPlaces& p = exports_;
    const bool net_counts = layout_.export_net_counts();
    const auto file_at = [&](std::int64_t place, bool second) {
        return second && net_counts ? second_at + place : at + place;
    };
    const auto bytes_at = [&](std::int64_t place, bool second) {
        return second && net_counts ? e + p.first_part + place : e + place;
    };
    object_reference(Table::exports, index, "Class", at, int32_at(e));
    object_reference(Table::exports, index, "Super", at + 4, int32_at(e + 4));
    if (p.template_ref >= 0) object_reference(Table::exports, index, "Template", at + p.template_ref, int32_at(e + p.template_ref));
    const std::int32_t outer = int32_at(e + p.outer);
    object_reference(Table::exports, index, "Outer", at + p.outer, outer);
    outers_[index] = outer;
    upward_outer_ |= outer > static_cast<std::int32_t>(index);  // export outer - 1, not before this one
    name_reference(Table::exports, index, "ObjectName", at + p.object_name, e + p.object_name);
    if (p.archetype >= 0) object_reference(Table::exports, index, "Archetype", at + p.archetype, int32_at(e + p.archetype));
    check_serial(index, at, e);
    // The booleans are tested together first: on a sound entry, one test for all of them.
    std::uint32_t unsound = 0;
    for (std::size_t k = 0; k < present_booleans_; ++k)
        unsound |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(int32_at(e + boolean_bytes_[k])) > 1u);
    for (std::size_t b = 0; unsound != 0 && b < p.booleans.size(); ++b) {
        if (p.booleans[b] < 0) continue;
        const bool second = b >= 3;
        boolean(Table::exports, index, export_booleans[b], file_at(p.booleans[b], second), bytes_at(p.booleans[b], second));
    }
    if (p.preload >= 0) check_preload_fields(index, file_at(p.preload, true), bytes_at(p.preload, true));
}

void TableReading::check_serial(std::uint32_t index, std::int64_t at, const unsigned char* e) {
    const ExportPlaces& p = exports_;
    const std::int64_t size = p.wide_serial ? int64_at(e + p.serial_size) : int32_at(e + p.serial_size);
    const std::int64_t offset = p.wide_serial ? int64_at(e + p.serial_offset) : int32_at(e + p.serial_offset);
    const std::int64_t size_at = at + p.serial_size, offset_at = at + p.serial_offset;
    if (size < 0) add(entry_finding(Cause::serial_size_negative, Table::exports, index, "SerialSize", size_at, size, 0));
    if (offset < 0) {
        add(entry_finding(Cause::serial_offset_negative, Table::exports, index, "SerialOffset", offset_at, offset, 0));
        return;
    }
    if (size <= 0) return;
    if (header_valid_ && offset < header_end_)
        add(entry_finding(Cause::serial_inside_header, Table::exports, index, "SerialOffset", offset_at, offset,
                          header_end_));
    const std::int64_t end = offset > INT64_MAX - size ? INT64_MAX : offset + size;
    furthest_data_end_ = std::max(furthest_data_end_, end);
    if (object_data_end_ >= 0 && end > object_data_end_)
        add(entry_finding(split_ ? Cause::serial_past_pair_end : Cause::serial_past_end, Table::exports, index,
                          "SerialOffset", offset_at, end, object_data_end_));
}

// FirstExportDependency and the four counts after it select a run of the preload table.
void TableReading::check_preload_fields(std::uint32_t index, std::int64_t at, const unsigned char* e) {
    const std::int32_t first = int32_at(e);
    std::int64_t run = 0;
    bool counts_sound = true;
    for (int i = 1; i <= 4; ++i) {
        const std::int32_t n = int32_at(e + 4 * i);
        counts_sound = counts_sound && n >= 0;
        run += n;
    }
    if (first == -1 && run == 0 && counts_sound) return;
    const std::int64_t available = std::max<std::int32_t>(summary_.preload_dependencies.count, 0);
    if (!counts_sound || first < 0 || first + run > available) {
        Finding finding = entry_finding(Cause::preload_outside, Table::exports, index, "FirstExportDependency", at,
                                        first, available);
        finding.steps = first + run - 1;
        add(finding);
    }
}

}  // namespace corvane::fourth
