// The tables of a fourth- or fifth-generation package read in turn: the summary's own fields
// checked, each table placed, its extent noted and the extents checked for overlaps.
#include <algorithm>
#include <vector>

#include "fourth/table_reading.h"

namespace corvane::fourth {

TableReading::TableReading(Cursor& cursor, const Layout& layout, const Summary& summary, std::int64_t object_data_end,
                           bool split, Collector& findings)
    : cursor_(cursor), layout_(layout), summary_(summary), object_data_end_(object_data_end), split_(split),
      findings_(findings), exports_(export_places(layout)) {
    const std::int64_t total = summary.total_header_size;
    name_bound_ = static_cast<std::uint32_t>(std::max(summary.names.count, 0));
    imports_ = std::max(summary.imports.count, 0);
    exports_count_ = std::max(summary.exports.count, 0);
    object_span_ = static_cast<std::uint64_t>(std::int64_t{imports_} + exports_count_);
    header_valid_ = total > 0 && total <= cursor.size();
    for (std::size_t b = 0; b < exports_.booleans.size(); ++b) {
        if (exports_.booleans[b] < 0) continue;
        const bool second = b >= 3 && layout.export_net_counts();
        boolean_bytes_[present_booleans_++] = exports_.booleans[b] + (second ? exports_.first_part : 0);
    }
    header_end_ = header_valid_ ? total : cursor.size();
}

void TableReading::run(bool fit_order) {
    check_total_header_size();
    check_other_offsets();
    if (fit_order) {
        check_overlaps(least_extents());
        read_exports();
        read_imports();
        read_names();
    } else {
        read_names();
        read_imports();
        read_exports();
    }
    read_depends();
    read_soft_package_references();
    read_preload_dependencies();
    check_overlaps(extents_);
    check_outers();
}

void TableReading::check_total_header_size() {
    const std::int32_t total = summary_.total_header_size;
    if (total < 0) {
        add(table_finding(Cause::offset_negative, Table::header, summary_.total_header_size_at, total,
                          cursor_.size(), "TotalHeaderSize"));
    } else if (total > cursor_.size()) {
        add(field_finding(Cause::header_size_past_end, "TotalHeaderSize", summary_.total_header_size_at, total,
                          cursor_.size()));
    } else if (total < summary_.end) {
        add(field_finding(Cause::header_size_below_summary, "TotalHeaderSize", summary_.total_header_size_at, total,
                          summary_.end));
    }
}

// Offsets of parts the reading does not walk: inside the package and its .uexp, when the
// .uexp's size is known.
void TableReading::check_other_offsets() {
    if (object_data_end_ < 0) return;
    const std::int64_t end = object_data_end_;
    for (const OffsetField& offset : summary_.other_offsets) {
        // -1 (INDEX_NONE) is how the engine writes a part that is not there.
        if (offset.value < -1) {
            add(table_finding(Cause::offset_negative, Table::header, offset.at, offset.value, end, offset.field));
        } else if (offset.value > end) {
            add(table_finding(Cause::starts_past_end, Table::header, offset.at, offset.value, end, offset.field));
        }
    }
}

// Whether a table with entries of at least least_size bytes can be read: its count and
// offset sound, its start inside the file. Notes an end past the header.
bool TableReading::placed(const TablePlace& place, Table table) {
    if (!place.present) return false;
    if (place.count < 0) {
        add(table_finding(Cause::count_negative, table, place.count_at, place.count, cursor_.size(), place.count_field));
        return false;
    }
    if (place.count == 0) return false;
    if (place.offset < 0) {
        add(table_finding(Cause::offset_negative, table, place.offset_at, place.offset, cursor_.size(),
                          place.offset_field));
        return false;
    }
    if (place.offset >= cursor_.size()) {
        add(table_finding(Cause::starts_past_end, table, place.offset_at, place.offset, cursor_.size(),
                          place.offset_field));
        return false;
    }
    return true;
}

// How many entries of entry_size bytes the file holds from the offset; a table that runs past
// the file's end or past the header is a finding.
std::int64_t TableReading::entries_in_file(const TablePlace& place, Table table, std::int64_t entry_size) {
    const std::int64_t room = cursor_.size() - place.offset;
    const std::int64_t end = place.offset + place.count * entry_size;
    if (end > cursor_.size()) {
        add(table_finding(Cause::runs_past_end, table, place.offset_at, place.offset, cursor_.size()));
    } else if (header_valid_ && end > header_end_) {
        add(table_finding(Cause::past_header_end, table, place.offset_at, end, header_end_));
    }
    return std::min<std::int64_t>(place.count, room / entry_size);
}

void TableReading::note_end(Table table, const TablePlace& place, std::int64_t end, bool checked_already) {
    extents_.push_back({table, place.offset, end, place.offset_at});
    if (!checked_already && header_valid_ && end > header_end_)
        add(table_finding(Cause::past_header_end, table, place.offset_at, end, header_end_));
}

// The least each table takes: for a first look at whether a layout can hold, before any
// table is read.
std::vector<Extent> TableReading::least_extents() const {
    std::vector<Extent> least;
    const auto add_least = [&](Table table, const TablePlace& place, std::int64_t size) {
        if (place.present && place.count > 0 && place.offset >= 0)
            least.push_back({table, place.offset, place.offset + place.count * size, place.offset_at});
    };
    add_least(Table::names, summary_.names, 4 + (layout_.name_hashes() ? name_hashes_size : 0));
    add_least(Table::imports, summary_.imports, layout_.import_size());
    add_least(Table::exports, summary_.exports, exports_.second_part + (layout_.export_net_counts() ? exports_.first_part + 4 : 0));
    if (summary_.depends.present && summary_.depends.value > 0 && summary_.exports.count > 0)
        least.push_back({Table::depends, summary_.depends.value,
                         summary_.depends.value + summary_.exports.count * std::int64_t{4}, summary_.depends.at});
    return least;
}

// A table that starts inside the summary, or shares bytes with another.
void TableReading::check_overlaps(std::vector<Extent> extents) {
    std::erase_if(extents, [](const Extent& e) { return e.end <= e.start; });
    std::stable_sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
    const Extent* furthest = nullptr;
    for (const Extent& extent : extents) {
        if (extent.start < summary_.end) {
            add(table_finding(Cause::starts_inside_header, extent.table, extent.offset_at, extent.start, 0));
        } else if (furthest != nullptr && extent.start < furthest->end) {
            Finding finding = table_finding(Cause::shares_bytes, extent.table, extent.offset_at, extent.start,
                                            furthest->start);
            finding.other_table = furthest->table;
            add(finding);
        }
        if (furthest == nullptr || extent.end > furthest->end) furthest = &extent;
    }
}

std::int64_t read_tables(Cursor& cursor, const Layout& layout, const Summary& summary, std::int64_t object_data_end,
                         bool split, bool fit_order, Collector& findings) {
    TableReading reading(cursor, layout, summary, object_data_end, split, findings);
    reading.run(fit_order);
    return reading.furthest_data_end();
}

}  // namespace corvane::fourth
