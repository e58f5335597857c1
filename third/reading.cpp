/*
 * Collects the findings of one reading and holds the checks its steps share. The inline tests of
 * Reading call the reporters here when a reference or an extent fails; these build a Finding
 * through at_entry or at_header and pass it to Findings::add. table_can_be_read and
 * entries_that_fit look at a table's count and offset before its entries are read. check_overlaps
 * compares the extents recorded for the tables, so it has to come after them, and move_into sorts
 * what was kept once nothing more is to be added.
 */
#include "third/reading.h"

#include <algorithm>
#include <tuple>

namespace corvane::third {

namespace {

// Findings of the summary, the generations, the chunks and the blocks, and of whole tables,
// come before those of entries.
bool of_an_entry(const Finding& f) {
    return f.index.has_value() && f.table != Table::header && f.table != Table::generations &&
           f.table != Table::chunks && f.table != Table::blocks;
}

}  // namespace

// The limit applies in order of arrival, before any sorting, so the order of the checks decides
// which findings survive. With kept_ at 2, five calls store two findings and leave count_ at 5.
void Findings::add(const Finding& finding) {
    ++count_;
    if (findings_.size() < kept_) findings_.push_back(finding);
}

// Empties findings_ into the report but leaves count_ as it is, so this belongs at the end of a
// reading. The stable sort keeps findings with equal keys in the order they were added.
void Findings::move_into(deep::DeepReport& report) {
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
        const bool a_entry = of_an_entry(a), b_entry = of_an_entry(b);
        // When just one of the two is an entry's finding, a goes first exactly when b is that one.
        if (a_entry != b_entry) return b_entry;
        if (!a_entry) return std::tuple(a.table, a.index.value_or(0)) < std::tuple(b.table, b.index.value_or(0));
        // Dereferencing the index is sound here because of_an_entry requires it to be present.
        return std::tuple(a.table, *a.index, a.offset) < std::tuple(b.table, *b.index, b.offset);
    });
    report.findings = std::move(findings_);
    report.finding_count = count_;
}

Finding Reading::at_entry(Cause cause, Table table, std::int64_t index, std::string_view field, std::int64_t at,
                          std::int64_t value, std::optional<std::int64_t> bound) const {
    Finding finding{};
    finding.kind = deep::kind_of(cause);
    finding.cause = cause;
    finding.table = table;
    finding.index = static_cast<std::uint32_t>(index);
    finding.field = field;
    finding.offset = static_cast<std::uint64_t>(at);
    finding.value = value;
    finding.bound = bound;
    // Offsets of chunks and blocks refer to the file itself even when the other tables lie in an
    // uncompressed image.
    finding.in_image = (compressed || fully_compressed) && table != Table::chunks && table != Table::blocks;
    return finding;
}

Finding Reading::at_header(Cause cause, Table table, std::string_view field, std::uint64_t at, std::int64_t value,
                           std::optional<std::int64_t> bound) const {
    // Index 0 is a placeholder, removed on the next line so that the finding sorts with those of
    // whole tables.
    Finding finding = at_entry(cause, table, 0, {}, static_cast<std::int64_t>(at), value, bound);
    finding.index.reset();
    finding.header_field = field;
    return finding;
}

// Repeats both tests of name_reference, whose caller learns only that one of them failed; a
// reference bad in both parts gives two findings.
void Reading::report_name_reference(Table table, std::int64_t index, std::string_view field,
                                    const unsigned char* bytes, std::int64_t at) {
    const std::int32_t name = i32_at(bytes);
    if (name < 0 || name >= name_bound)
        findings.add(at_entry(Cause::name_index_outside, table, index, field, at, name, name_bound));
    if (version >= since::name_number) {
        const std::int32_t number = i32_at(bytes + 4);
        if (number < 0) findings.add(at_entry(Cause::name_number_negative, table, index, field, at + 4, number, 0));
    }
}

void Reading::report_object_reference(Table table, std::int64_t index, std::string_view field, std::int32_t value,
                                      std::int64_t at) {
    // Negative values refer to imports and are measured against their count: with 10 imports, -11
    // is reported with bound 10.
    findings.add(at_entry(Cause::object_index_outside, table, index, field, at, value,
                              value < 0 ? import_bound : export_bound));
}

void Reading::runs_past_end(Table table, std::int64_t index, std::string_view field, std::int64_t at) {
    findings.add(at_entry(Cause::runs_past_end, table, index, field, at, at, image_size));
}

bool Reading::report_past_header_end(Table table, std::int64_t index, std::int64_t start, std::int64_t end) {
    findings.add(at_entry(Cause::past_header_end, table, index, {}, start, end, *header_end));
    // The constant true lets past_header_end return this call as the last term of its condition;
    // that condition has also made sure header_end is set.
    return true;
}

bool table_can_be_read(Reading& reading, Table table, Field count_field, std::int64_t count, Field offset_field) {
    const Summary& s = reading.summary;
    auto whole_table = [&](Cause cause, Field field, std::int64_t value) {
        reading.findings.add(reading.at_header(cause, table, summary_field(field).name, s.place(field), value,
                                               reading.image_size));
    };
    if (count < 0) {
        whole_table(Cause::count_negative, count_field, count);
        return false;
    }
    // Tested before the offset, so an empty table gives no finding whatever its offset holds.
    if (count == 0) return false;
    const std::int64_t offset = s.get(offset_field);
    if (offset < 0) {
        whole_table(Cause::offset_negative, offset_field, offset);
        return false;
    }
    // An offset equal to the size is refused too, since a table with entries needs at least one
    // byte there.
    if (offset >= reading.image_size) {
        whole_table(Cause::starts_past_end, offset_field, offset);
        return false;
    }
    return true;
}

std::size_t entries_that_fit(std::int64_t count, std::int64_t offset, std::int64_t end, std::int64_t smallest) {
    // The added 1 leaves room for a last entry that is cut off and keeps the upper limit above 0.
    // For count 1000, offset 100, end 220 and smallest 28, 120 / 28 + 1 gives 5. A negative count
    // gives 0, and smallest must not be 0.
    const std::int64_t fitting = std::max<std::int64_t>(end - offset, 0) / smallest + 1;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, fitting));
}

// A table that starts inside the summary, and two tables that share bytes (reported at the
// later one in table order).
void check_overlaps(Reading& reading) {
    std::vector<Extent>& tables = reading.extents;
    std::stable_sort(tables.begin(), tables.end(), [](const Extent& a, const Extent& b) { return a.table < b.table; });
    for (std::size_t b = 0; b < tables.size(); ++b) {
        const Extent& later = tables[b];
        // Needs only the start, so it also covers tables that were not read to their end.
        if (later.start < reading.image_summary_end) {
            Finding finding = reading.at_header(Cause::starts_inside_header, later.table, {}, later.offset_at,
                                                later.start, 0);
            reading.findings.add(finding);
        }
        if (!later.whole || later.end <= later.start) continue;
        for (std::size_t a = 0; a < b; ++a) {
            const Extent& earlier = tables[a];
            if (!earlier.whole || earlier.end <= earlier.start) continue;
            // Ends are exclusive: 100 to 200 and 200 to 300 do not overlap, while 100 to 200 and
            // 180 to 260 do.
            if (!(earlier.start < later.end && later.start < earlier.end)) continue;
            Finding finding = reading.at_header(Cause::shares_bytes, later.table, {}, later.offset_at, later.start,
                                                earlier.start);
            finding.other_table = earlier.table;
            reading.findings.add(finding);
        }
    }
}

}  // namespace corvane::third
