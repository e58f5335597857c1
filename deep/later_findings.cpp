// The findings known only once the export table is read: a Class that names a later export that
// is no class, an outer cycle, and data inside the export table itself; merged in by entry and
// field among those found as the table was read.
#include "deep/reading.h"

#include <algorithm>

namespace corvane::deep {

// The findings known only once the export table is read, counted from what was kept; the index
// of the first of them is set (UINT32_MAX when there is none).
std::uint64_t DeepReading::count_later_export_findings(std::uint32_t& first_index) const {
    std::uint64_t count = 0;
    first_index = UINT32_MAX;
    for (const Deferred::Entry& entry : later_classes_) {
        const auto named = static_cast<std::uint32_t>(entry.value - 1);
        const bool finding = named < exports_read_ && !exports_own_class_zero_[named];
        count += finding;
        if (finding) first_index = std::min(first_index, entry.index);
    }
    const std::uint64_t* lowest = exports_lowest_of_cycle_.words();
    for (std::size_t w = 0; w * 64 < exports_lowest_of_cycle_.size(); ++w) {
        if (lowest[w] == 0) continue;
        count += std::uint64_t{bits_in_word(lowest[w])};
        first_index = std::min(first_index, static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(lowest[w]))));
    }
    if (exports_.whole) {
        count += data_in_export_table_;
        first_index = std::min(first_index, first_data_in_export_table_);
        for (const Deferred::Entry& entry : maybe_in_export_table_) {
            const bool finding = entry.value < exports_.end;
            count += finding;
            if (finding) first_index = std::min(first_index, entry.index);
        }
    }
    return count;
}

// Bits of the findings known only once the export table is read: 1 a Class that names a later
// export that is no class, 2 an outer cycle found lowest here, 4 data inside the export table.
std::uint32_t DeepReading::later_finding_bits(std::uint32_t index, const ExportFields& f) const {
    const auto named = static_cast<std::int64_t>(f.class_ref) - 1;
    const bool later_no_class = named > index && named < exports_read_ &&
                                !exports_own_class_zero_[static_cast<std::size_t>(named)];
    const bool cycle = exports_lowest_of_cycle_.size() != 0 && exports_lowest_of_cycle_[index];
    const Extent& table = overlap_tables_[export_table_slot].second;
    const std::int64_t end = std::int64_t{f.serial_offset} + f.serial_size;
    const bool inside = f.serial_size > 0 && f.serial_offset >= 0 && f.serial_offset < table.end && table.start < end;
    return static_cast<std::uint32_t>(later_no_class) | static_cast<std::uint32_t>(cycle) << 1 |
           static_cast<std::uint32_t>(inside) << 2;
}

Finding DeepReading::outer_cycle_finding(std::uint32_t index, const ExportFields& f) const {
    Finding finding = entry_finding(Cause::outer_cycle, Table::exports, index, export_fields[2], f.at[2], f.package, {});
    std::int64_t steps = 1;
    // Every export on a cycle has an outer that is an export, kept.
    auto next = [&](std::size_t j) -> std::size_t {
        return (export_outers_.outers[export_outers_.place_of(j - first_outer_)] & ~followed) - 1;
    };
    for (std::size_t j = next(index); j != index; j = next(j)) ++steps;
    finding.steps = steps;
    return finding;
}

// Reads the export table again for the places of its later findings, up to the export of the
// last finding kept (all of them when there is room), and until `wanted` are found; with `count`
// every one of them on the way is counted too.
void DeepReading::reread_exports_for_later_findings(std::uint32_t last_kept, bool count, std::uint64_t wanted,
                                                    std::vector<Finding>& later) {
    seek(header_.export_offset);
    ExportFields fields;
    std::uint64_t found = 0;
    const std::uint64_t end = count ? exports_read_ : std::min<std::uint64_t>(exports_read_, std::uint64_t{last_kept} + 1);
    for (std::uint32_t i = 0; i < end && (count || found < wanted); ++i) {
        parse_entry(fields, longest_export_entry);
        const std::uint32_t bits = later_finding_bits(i, fields);
        if (bits == 0) continue;
        const auto n = bit_count(bits);
        found += n;
        if (count) findings_.count_entries(n);
        if (i > last_kept || later.size() >= kept_findings) continue;
        if ((bits & 1u) != 0)
            later.push_back(entry_finding(Cause::class_export_not_class, Table::exports, i, export_fields[0], fields.at[0],
                                          fields.class_ref, {}));
        if ((bits & 2u) != 0) later.push_back(outer_cycle_finding(i, fields));
        if ((bits & 4u) != 0) {
            Finding finding = entry_finding(Cause::serial_overlaps, Table::exports, i, export_fields[6], fields.at[6],
                                            fields.serial_offset, exports_.start);
            finding.other_table = Table::exports;
            later.push_back(finding);
        }
    }
}

[[gnu::noinline]] void DeepReading::add_later_export_findings(std::size_t first_kept_export) {
    if (exports_.usable()) overlap_tables_[export_table_slot].second = exports_;
    const bool reread_all = later_classes_.full() || maybe_in_export_table_.full();
    std::uint32_t first_index = UINT32_MAX;
    const std::uint64_t count = reread_all ? 0 : count_later_export_findings(first_index);
    findings_.count_entries(count);
    if (!reread_all && count == 0) return;
    // Only findings up to the last export finding kept can take a place among the kept ones.
    std::uint32_t last_kept = UINT32_MAX;
    if (findings_.kept_entries() == kept_findings)
        last_kept = findings_.kept_entries() > first_kept_export ? *findings_.last_kept().index : 0;
    const bool none_kept = findings_.kept_entries() == kept_findings && findings_.kept_entries() == first_kept_export;
    if (!reread_all && (none_kept || first_index > last_kept)) return;
    std::vector<Finding> later;
    reread_exports_for_later_findings(last_kept, reread_all, count, later);
    if (!none_kept) findings_.merge_in(first_kept_export, later, export_finding_before);
}

}  // namespace corvane::deep
