// What the deep reading of a package found: every fault of its header and tables, each with its
// place, the value found and the bound that value broke.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::deep {

enum class Kind : std::uint8_t {
    version_not_covered,  // information: the file was not read further
    table_outside_file,
    table_overlaps,
    generation_mismatch,
    name_malformed,
    name_too_long,
    name_index,
    object_index,
    class_not_class,
    outer_cycle,
    serial_outside_file,
    serial_overlaps_table,
    // Found only in the third engine generation's layout.
    name_number,
    header_size,
    outside_header,
    compression_unknown,
    chunk_outside_file,
    chunk_overlaps,
    chunk_not_contiguous,
    chunk_header,
    block_damaged,
    // Found only in the fourth and fifth generations' layout.
    string_malformed,
    not_a_boolean,
    summary_value,
    preload_index,
    uexp_missing,
    uexp_short,
};

// In the order in which their findings are listed.
// The chunks and blocks of a compressed package, and the tables after the exports, are the third
// engine generation's.
enum class Table : std::uint8_t {
    header,
    generations,
    heritage,
    chunks,
    blocks,
    names,
    imports,
    exports,
    depends,
    import_guids,
    export_guids,
    thumbnails,
    // The fourth and fifth generations'.
    custom_versions,
    soft_package_references,
    preload_dependencies,
};

// What exactly broke the bound; it selects the finding's message.
enum class Cause : std::uint8_t {
    version_too_old,
    version_too_new,
    header_cut_short,
    count_negative,
    offset_negative,
    starts_past_end,
    runs_past_end,
    starts_inside_header,
    shares_bytes,
    no_generations,
    generation_count_differs,
    name_length_not_positive,
    name_without_final_zero,
    name_with_zero_inside,
    utf16_name_without_final_zero,
    utf16_name_with_zero_inside,
    name_too_long,
    name_index_outside,
    object_index_outside,
    class_import_not_class,
    class_export_not_class,
    outer_cycle,
    serial_size_negative,
    serial_offset_negative,
    serial_past_end,
    serial_overlaps,
    // The third engine generation's.
    name_number_negative,
    header_size_below_summary,
    header_size_past_end,
    past_header_end,
    serial_inside_header,
    net_counts_over_generations,
    thumbnail_outside_file,
    compression_unknown,
    chunk_starts_inside_summary,
    chunk_past_end,
    chunk_value_negative,
    chunk_before_previous,
    chunk_shares_bytes,
    chunk_not_after_summary,
    chunk_not_after_previous,
    chunk_header_past_chunk,
    chunk_tag,
    chunk_block_size,
    chunk_total_differs,
    chunk_blocks_sum_differs,
    chunk_blocks_over_compressed_total,
    block_over_block_size,
    block_past_chunk,
    block_not_decoded,
    block_size_differs,
    // The fourth and fifth generations'.
    legacy_version_not_covered,
    string_past_end,
    string_without_final_zero,
    boolean_not_boolean,
    chunks_not_empty,
    texture_allocations_not_empty,
    preload_outside,
    serial_past_pair_end,
    uexp_missing,
    uexp_short,
};

Kind kind_of(Cause cause);

struct Finding {
    Kind kind;
    Cause cause;
    Table table;
    std::optional<std::uint32_t> index;  // the entry; absent for a finding about a whole table
    std::string_view field;              // as the format names it; empty for a whole table
    std::uint64_t offset = 0;            // file offset of the field (of the header field, for a table)
    std::int64_t value = 0;
    std::optional<std::int64_t> bound;   // absent where no number is broken
    // For the message: the header field that a whole-table finding is about (NameCount, say),
    // the other table of an overlap, and the steps round an outer cycle.
    std::string_view header_field;
    Table other_table = Table::header;
    std::int64_t steps = 0;
    // A compressed package's tables lie in its uncompressed image, whose end bounds them.
    bool in_image = false;
};

// At most this many findings are kept; the others are only counted.
constexpr std::size_t kept_findings = 10'000;

struct DeepReport {
    std::uint16_t file_version = 0;
    std::uint16_t licensee = 0;
    bool version_known = false;  // false when the file ends before the version field
    std::vector<Finding> findings;  // the first kept_findings, in order
    std::uint64_t finding_count = 0;  // all of them
    // The package check, whose walk reads the same bytes, passes on this file: every table was
    // found whole, with names that the check reads as sound. False says nothing either way.
    bool check_passes = false;

    // Findings that are faults: every kind but version-not-covered, which is information.
    std::uint64_t fault_count() const;
    std::uint64_t left_out() const { return finding_count - findings.size(); }
    // A licensee's variant is read as the base layout, which its output says once.
    bool read_as_base_layout() const { return version_known && licensee != 0; }
};

std::string_view kind_name(Kind kind);    // "name-index"
std::string_view table_name(Table table); // "exports"

// "exports[17].ObjectName at 0x00004F9A: name index 5120 outside the name table (5020 names)"
std::string finding_message(const Finding& finding);
// The message as a line of the text report: indented by two spaces, no line end.
std::string finding_text(const Finding& finding);

}  // namespace corvane::deep
