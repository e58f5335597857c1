// The deep reading's view of the layout: the header's fields at their offsets, the sizes that
// bound how many entries a file can hold, and where each table lies. All taken from the package
// layer's layouts of the first two generations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "deep/deep_report.h"
#include "package/compact_index.h"
#include "package/layout.h"

namespace corvane::deep {

// The header's fields that the reading takes, at their offsets.
namespace header_field {
constexpr std::uint64_t version = package::header_field::version.offset;
constexpr std::uint64_t name_count = package::header_field::name_count.offset;
constexpr std::uint64_t name_offset = package::header_field::name_offset.offset;
constexpr std::uint64_t export_count = package::header_field::export_count.offset;
constexpr std::uint64_t export_offset = package::header_field::export_offset.offset;
constexpr std::uint64_t import_count = package::header_field::import_count.offset;
constexpr std::uint64_t import_offset = package::header_field::import_offset.offset;
constexpr std::uint64_t heritage_count = package::header_field::heritage_count.offset;
constexpr std::uint64_t heritage_offset = package::header_field::heritage_offset.offset;
constexpr std::uint64_t generation_count = package::header_field::generation_count.offset;
}  // namespace header_field

constexpr std::uint16_t first_covered_version = package::first_generation.first_version;
constexpr std::uint16_t last_covered_version = package::second_generation.last_version;
constexpr std::uint16_t last_zero_terminated_names = package::last_zero_terminated_names_version;
constexpr std::uint16_t last_heritage_layout = package::first_generation.last_version;
constexpr std::int64_t heritage_layout_header_size = package::first_generation.header_size;
constexpr std::int64_t generation_layout_header_size = package::second_generation.header_size;
constexpr std::int64_t heritage_entry_size = package::heritage_entry_size;
constexpr std::int64_t generation_entry_size = package::generation_entry_size;
constexpr std::int64_t name_flags_size = package::name_flags_size;
constexpr std::int64_t longest_name = package::longest_name_characters;

// The smallest entries, which bound how many entries a file of a given size can hold: a name is
// at least a zero byte (or a length and a zero) and its flags, an entry without the fields that
// are not always there has every CompactIndex at its shortest.
constexpr std::int64_t smallest_name_entry = 1 + name_flags_size;
constexpr auto smallest_import_entry = static_cast<std::int64_t>(package::entry_size(package::import_entry, 1, false));
constexpr auto smallest_export_entry = static_cast<std::int64_t>(package::entry_size(package::export_entry, 1, false));
// The longest entries: every CompactIndex at its longest.
constexpr std::size_t longest_import_entry = package::entry_size(package::import_entry, package::compact_index::longest, true);
constexpr std::size_t longest_export_entry = package::entry_size(package::export_entry, package::compact_index::longest, true);

// The fields' names, as the findings give them.
template <std::size_t N>
constexpr std::array<std::string_view, N> names_of(const package::EntryField (&fields)[N]) {
    std::array<std::string_view, N> names{};
    for (std::size_t k = 0; k < N; ++k) names[k] = fields[k].name;
    return names;
}
constexpr std::array<std::string_view, 4> import_fields = names_of(package::import_entry);
constexpr std::array<std::string_view, 7> export_fields = names_of(package::export_entry);
static_assert(smallest_import_entry == 7 && smallest_export_entry == 12 && longest_import_entry == 19 &&
              longest_export_entry == 33);


struct Header {
    std::uint16_t file_version = 0;
    std::uint16_t licensee = 0;
    std::int32_t name_count = 0, name_offset = 0;
    std::int32_t export_count = 0, export_offset = 0;
    std::int32_t import_count = 0, import_offset = 0;
    std::int32_t heritage_count = 0, heritage_offset = 0;
    std::int32_t generation_count = 0;

    bool heritage_layout() const { return file_version <= last_heritage_layout; }
    std::int64_t size() const {
        return heritage_layout() ? heritage_layout_header_size : generation_layout_header_size;
    }
};

// Bytes of a table in the file. Only a table read to its last entry takes part in the overlap
// tests: where a cut-short table would end is not known.
struct Extent {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool whole = false;

    bool usable() const { return whole && end > start; }
    bool shares_bytes_with(std::int64_t other_start, std::int64_t other_end) const {
        return start < other_end && other_start < end;
    }
};

struct TablePlace {
    Table table;
    std::int32_t count;
    std::int32_t offset;
    std::string_view count_field;
    std::uint64_t count_at;
    std::string_view offset_field;
    std::uint64_t offset_at;
};

// Reserving for the entries the file can hold keeps a lying count from costing anything.
inline std::size_t entries_that_fit(std::int32_t count, std::int64_t offset, std::int64_t file_size,
                             std::int64_t smallest_entry) {
    const std::int64_t fitting = (file_size - offset) / smallest_entry + 1;
    return static_cast<std::size_t>(std::min<std::int64_t>(count, fitting));
}

// The offset of each field of an entry in the buffer, from the value lengths noted for its bytes:
// each field starts where the one before ends (a field present only with serial data as if it
// were there). Unrolled by the compiler into the sums of the entry's layout.
template <const auto& Fields>
[[gnu::always_inline]] inline std::array<std::size_t, std::size(Fields)> field_offsets(const unsigned char* length) {
    std::array<std::size_t, std::size(Fields)> at{};
    for (std::size_t k = 1; k < at.size(); ++k) {
        const package::FieldKind kind = Fields[k - 1].kind;
        at[k] = at[k - 1] + (kind == package::FieldKind::compact_index ? length[at[k - 1]] : package::fixed_size_of(kind));
    }
    return at;
}

}  // namespace corvane::deep
