// The findings as the deep reading gathers them: those of the header and the tables' extents
// first, in table order, then those of the entries in the order they are read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "deep/deep_report.h"
#include "deep/tables.h"

namespace corvane::deep {

// Findings about the header and the extents of the tables come first, in table order; those of
// entries follow in the order they are read, and only the first kept_findings are kept.
class Findings {
public:
    void add_table_level(const Finding& finding) { table_level_.push_back(finding); }
    // A finding of an entry is built only while there is room for it; past that it is counted.
    bool has_room() const { return entries_.size() < kept_findings; }
    void add_entry(const Finding& finding) {
        ++entry_count_;
        if (has_room()) entries_.push_back(finding);
    }
    void count_entry() { ++entry_count_; }
    void count_entries(std::uint64_t n) { entry_count_ += n; }
    std::size_t kept_entries() const { return entries_.size(); }
    const Finding& last_kept() const { return entries_.back(); }

    // Findings of the entries from the kept one at `from` on that were only found after their
    // table was read, already counted, merged in by entry and field; as many as there is room for
    // are kept.
    template <class Order>
    void merge_in(std::size_t from, const std::vector<Finding>& later, Order order) {
        std::vector<Finding> merged;
        merged.reserve(entries_.size() - from + later.size());
        std::merge(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end(), later.begin(), later.end(),
                   std::back_inserter(merged), order);
        entries_.resize(from);
        for (const Finding& finding : merged) {
            if (entries_.size() == kept_findings) break;
            entries_.push_back(finding);
        }
    }

    void move_into(DeepReport& report) {
        std::stable_sort(table_level_.begin(), table_level_.end(),
                         [](const Finding& a, const Finding& b) { return a.table < b.table; });
        report.finding_count = table_level_.size() + entry_count_;
        report.findings = std::move(table_level_);
        for (const Finding& finding : entries_) {
            if (report.findings.size() == kept_findings) break;
            report.findings.push_back(finding);
        }
    }

private:
    std::vector<Finding> table_level_;
    std::vector<Finding> entries_;
    std::uint64_t entry_count_ = 0;
};

inline Finding make_finding(Cause cause, Table table, std::uint64_t offset, std::int64_t value,
                     std::optional<std::int64_t> bound) {
    Finding finding{};
    finding.kind = kind_of(cause);
    finding.cause = cause;
    finding.table = table;
    finding.offset = offset;
    finding.value = value;
    finding.bound = bound;
    return finding;
}

inline Finding entry_finding(Cause cause, Table table, std::uint32_t index, std::string_view field, std::int64_t offset,
                      std::int64_t value, std::optional<std::int64_t> bound) {
    Finding finding = make_finding(cause, table, static_cast<std::uint64_t>(offset), value, bound);
    finding.index = index;
    finding.field = field;
    return finding;
}

// The engine compares names without regard to case.
// The order of an export's findings within the entry: by field in layout order, and within a
// field by the order in which its tests are listed.
inline int order_within_export(const Finding& finding) {
    const auto field = static_cast<int>(std::find(export_fields.begin(), export_fields.end(), finding.field) -
                                        export_fields.begin());
    int within = 0;
    switch (finding.cause) {
    case Cause::class_import_not_class:
    case Cause::class_export_not_class:
    case Cause::outer_cycle:
    case Cause::serial_past_end: within = 1; break;
    case Cause::serial_overlaps: within = 2 + static_cast<int>(finding.other_table); break;
    default: break;
    }
    return field * 16 + within;
}

inline bool export_finding_before(const Finding& a, const Finding& b) {
    if (*a.index != *b.index) return *a.index < *b.index;
    return order_within_export(a) < order_within_export(b);
}

}  // namespace corvane::deep
