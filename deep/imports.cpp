// The import table: each import's references tested by one rule, over a block of eight where
// the buffer holds them and over one import read alone.
#include "deep/reading.h"

#include <algorithm>
#include <bit>

#include "package/processor.h"

namespace corvane::deep {

struct ImportLengthAt {
    const unsigned char* bytes;  // not needed: an import's length follows from the value lengths
    const unsigned char* lengths;
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const;
};


void DeepReading::read_imports() {
    const TablePlace place{Table::imports, header_.import_count, header_.import_offset, "ImportCount",
                           header_field::import_count, "ImportOffset", header_field::import_offset};
    if (!table_can_be_read(place)) return;
    imports_readable_ = true;
    seek(header_.import_offset);
    imports_maybe_class_.assign_zeros(
        entries_that_fit(header_.import_count, header_.import_offset, size_, smallest_import_entry) + 1);
    const auto count = static_cast<std::uint32_t>(header_.import_count);
    ImportFields fields;
    // Counted here, and handed over at the end, so that no entry waits for the one before.
    std::uint64_t only_counted = 0;
    std::uint32_t i = 0;
    while (i < count) {
        i = read_buffered_imports(i, count, only_counted);
        if (i == count) break;
        const int failed = parse_entry(fields, longest_import_entry);
        if (failed >= 0) {
            imports_maybe_class_.assign_size(i);
            findings_.count_entries(only_counted);
            runs_past_end(Table::imports, i, import_fields[static_cast<std::size_t>(failed)],
                          fields.at[static_cast<std::size_t>(failed)]);
            return;
        }
        note_import(i, fields, only_counted);
        ++i;
    }
    imports_maybe_class_.assign_size(count);
    findings_.count_entries(only_counted);
    imports_ = {header_.import_offset, stream_.wide_position(), true};
}

// The offset of each field in an import entry in the buffer, from the value lengths noted for
// its bytes, and the entry's length.
[[gnu::always_inline]] inline std::array<std::size_t, 4> import_field_offsets(const unsigned char* length) {
    return field_offsets<package::import_entry>(length);
}
[[gnu::always_inline]] inline std::size_t import_length(const unsigned char* length) {
    const std::size_t object_name_at = import_field_offsets(length)[3];
    return object_name_at + length[object_name_at];
}
inline std::size_t ImportLengthAt::operator()(std::size_t at) const { return import_length(lengths + at); }

// For each lane's ClassName, all ones when it may be "Class": a name read that is, or an index
// inside the name table of a name not read. Any other is known not to be (in most packages,
// almost every import), and keeps its bit 0.
template <std::size_t N>
[[gnu::always_inline]] inline LanesI<N> may_be_class(const ClassNames& names, LanesI<N> class_name) {
    const auto name = reinterpret_cast<LanesU<N>>(class_name);
    const LanesI<N> was_read = name < names.read;
    LanesI<N> is_class{};
    if (names.indexes.few()) {
        is_class = names.indexes.hold(name);
    } else {
        for (std::uint32_t k = 0; k < N; ++k)
            is_class[k] = -static_cast<std::int32_t>(bit_at(names.words, was_read[k] != 0 ? name[k] : names.read));
    }
    return (was_read & is_class) | (~was_read & (name < names.in_table));
}

// One bit for each finding of the import in each lane, in field order, found without a branch
// per field. Run on a block of eight, and on one lane for an import read alone.
template <std::size_t N>
[[gnu::always_inline]] inline LanesU<N> check_imports(const ImportBounds& bounds, const ImportLanes<N>& v) {
    using U = LanesU<N>;
    return lane_ones(reinterpret_cast<U>(v.class_package) >= bounds.names) |
           lane_ones(reinterpret_cast<U>(v.class_name) >= bounds.names) << 1 |
           object_outside_lanes<N>(v.package, bounds.imports, bounds.exports) << 2 |
           lane_ones(reinterpret_cast<U>(v.object_name) >= bounds.names) << 3;
}

[[gnu::always_inline]] inline ImportLanes<1> one_lane(const ImportFields& f) {
    ImportLanes<1> lanes;
    lanes.class_package[0] = f.class_package;
    lanes.class_name[0] = f.class_name;
    lanes.package[0] = f.package;
    lanes.object_name[0] = f.object_name;
    return lanes;
}

// The imports from `index` on that the buffer holds whole, and that end inside the file, read
// where they lie: their starts found first, then a block at a time, then the rest one by one.
// Returns the index of the first import not read.
[[gnu::always_inline]] inline std::uint32_t DeepReading::read_buffered_imports_here(std::uint32_t index,
                                                                                   std::uint32_t count,
                                                                                   std::uint64_t& only_counted) {
    const std::optional<WalkedSpan> walked =
        walk_buffered_span<ImportLengthAt>(smallest_import_entry, longest_import_entry, count - index);
    if (!walked) return index;
    const auto [bytes, lengths, position, last_start] = walked->span;
    const std::uint32_t* starts = walked->starts;
    const std::size_t found = walked->found;
    const ImportBounds bounds = import_bounds();
    const ClassNames class_names = class_names_in_table();
    std::uint64_t counted = only_counted;
    BlockU counted_in_lanes{};
    bool room = findings_.has_room();
    std::size_t k = 0;
    for (; k + block_size <= found; k += block_size, index += block_size) {
        const auto v = gather_block<package::import_entry, import_lane_members, ImportBlockValues>(bytes, lengths, starts + k);
        const BlockU bits = check_imports<block_size>(bounds, v);
        if (const std::uint32_t maybe = lane_bits(may_be_class<block_size>(class_names, v.class_name)); maybe != 0)
            note_maybe_class_imports(index, maybe);
        if (!room) {
            counted_in_lanes += bits_in_lanes(bits);
            continue;
        }
        if (!any_lane(bits != 0)) continue;
        for (std::uint32_t lane = 0; lane < block_size; ++lane) {
            if (bits[lane] == 0) continue;
            if (!room) {
                counted += bit_count(bits[lane]);
                continue;
            }
            const std::uint32_t start = starts[k + lane];
            const std::array<std::size_t, 4> field = import_field_offsets(lengths + start);
            ImportFields f;
            for (std::size_t n = 0; n < f.at.size(); ++n)
                f.at[n] = position + std::int64_t{start} + static_cast<std::int64_t>(field[n]);
            f.class_package = v.class_package[lane];
            f.class_name = v.class_name[lane];
            f.package = v.package[lane];
            f.object_name = v.object_name[lane];
            report_import(index + lane, f, bits[lane]);
            room = findings_.has_room();
        }
    }
    for (; k < found; ++k, ++index) {
        const std::size_t at = starts[k];
        const unsigned char* entry = bytes + at;
        const unsigned char* length = lengths + at;
        ImportFields f;
        const std::size_t class_name_at = length[0];
        const std::size_t package_at = class_name_at + length[class_name_at];
        const std::size_t object_name_at = package_at + 4;
        const std::size_t object_name_length = length[object_name_at];
        const package::compact_index::ValuePair classes = package::compact_index::values_of_lengths_from_words(
            entry, class_name_at, entry + class_name_at, package_at - class_name_at);
        f.class_package = classes.first;
        f.class_name = classes.second;
        f.package = as_int32(package::little_endian_u32(entry + package_at));
        f.object_name = package::compact_index::value_of_length_from_word(entry + object_name_at, object_name_length);
        const ImportLanes<1> lanes = one_lane(f);
        const std::uint32_t bits = check_imports<1>(bounds, lanes)[0];
        if (bits != 0) {
            if (room) {
                const auto start = position + static_cast<std::int64_t>(at);
                f.at = {start, start + static_cast<std::int64_t>(class_name_at), start + static_cast<std::int64_t>(package_at),
                        start + static_cast<std::int64_t>(object_name_at)};
                report_import(index, f, bits);
                room = findings_.has_room();
            } else {
                counted += bit_count(bits);
            }
        }
        if (lane_bits(may_be_class<1>(class_names, lanes.class_name)) != 0) note_maybe_class_imports(index, 1);
    }
    only_counted = counted + sum_of_lanes(counted_in_lanes);
    stream_.advance_within_buffer(starts[found]);
    return index;
}

#ifdef CORVANE_AVX2_PATHS
[[gnu::target("avx2")]] std::uint32_t DeepReading::read_buffered_imports_with_avx2(std::uint32_t index,
                                                                                  std::uint32_t count,
                                                                                  std::uint64_t& only_counted) {
    return read_buffered_imports_here(index, count, only_counted);
}
#endif

std::uint32_t DeepReading::read_buffered_imports(std::uint32_t index, std::uint32_t count, std::uint64_t& only_counted) {
#ifdef CORVANE_AVX2_PATHS
    if (package::processor::has_avx2()) return read_buffered_imports_with_avx2(index, count, only_counted);
#endif
    return read_buffered_imports_here(index, count, only_counted);
}

[[gnu::always_inline]] inline void DeepReading::note_import(std::uint32_t index, const ImportFields& f,
                                                           std::uint64_t& only_counted) {
    const ImportLanes<1> lanes = one_lane(f);
    const std::uint32_t bits = check_imports<1>(import_bounds(), lanes)[0];
    if (!findings_.has_room())
        only_counted += bit_count(bits);
    else if (bits != 0)
        report_import(index, f, bits);
    if (lane_bits(may_be_class<1>(class_names_in_table(), lanes.class_name)) != 0) note_maybe_class_imports(index, 1);
}

// The imports from `index` on whose lanes are set in `lanes` may have "Class" as ClassName.
[[gnu::noinline, gnu::cold]] void DeepReading::note_maybe_class_imports(std::uint32_t index, std::uint32_t lanes) {
    for (; lanes != 0; lanes &= lanes - 1) {
        const auto import = index + static_cast<std::uint32_t>(std::countr_zero(lanes));
        imports_maybe_class_.words()[import / 64] |= std::uint64_t{1} << (import % 64);
        maybe_class_imports_.note(import);
    }
}

ImportBounds DeepReading::import_bounds() const {
    return {static_cast<std::uint32_t>(name_bound_), static_cast<std::int32_t>(import_bound_),
            static_cast<std::int32_t>(export_bound_)};
}

[[gnu::noinline]] void DeepReading::report_import(std::uint32_t index, const ImportFields& f, std::uint32_t bits) {
    if ((bits & 1u) != 0)
        add_entry(Cause::name_index_outside, Table::imports, index, import_fields[0], f.at[0], f.class_package,
                  name_bound_);
    if ((bits & 2u) != 0)
        add_entry(Cause::name_index_outside, Table::imports, index, import_fields[1], f.at[1], f.class_name,
                  name_bound_);
    if ((bits & 4u) != 0) add_object_index(Table::imports, index, import_fields[2], f.at[2], f.package);
    if ((bits & 8u) != 0)
        add_entry(Cause::name_index_outside, Table::imports, index, import_fields[3], f.at[3], f.object_name,
                  name_bound_);
}

ClassNames DeepReading::class_names_in_table() const {
    ClassNames names;
    names.read = names_read_;
    names.in_table = static_cast<std::uint32_t>(name_bound_);
    names.indexes = few_class_names_;
    names.words = class_names_.words();
    return names;
}

}  // namespace corvane::deep
