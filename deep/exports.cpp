// The export table: each export's references and serial data tested by one rule, over a block
// of eight where the buffer holds them and over one export read alone.
#include "deep/reading.h"
#include "deep/serial_data.h"

#include <algorithm>
#include <cstring>

#include "package/processor.h"

namespace corvane::deep {

// 1 when an export of this SerialSize has a SerialOffset: any size but 0. (A negative size has
// no data to place, but its offset is read all the same.) Taken from the bits rather than by a
// comparison: a compiler that keeps a comparison's result in memory may store a byte and load a
// word, which the processor cannot hand over from the store and waits for.
inline std::uint32_t has_offset_of_size(std::int32_t serial_size) {
    const auto size = static_cast<std::uint32_t>(serial_size);
    return (size | (0u - size)) >> 31;
}

// The length of an entry from a buffer offset, for the walks: inlined into them, unlike a lambda,
// so that a walk built for AVX2 takes it in its own build.
struct ExportLengthAt {
    const unsigned char* bytes;
    const unsigned char* lengths;
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const;
};
// Notes the exports of the lanes from `index` on, each of which ends at its entry_end, and
// returns in each lane one bit for each of its findings that are known when it is read, in field
// order; found without a branch per field: in a table of random values every such branch would
// be a guess. A Class that names a later export, and data that may share bytes with the export
// table, are noted for when the table is read; so are the outers, for the cycles. Run on a block
// of eight, and on one lane for an export read alone.
template <std::size_t N>
[[gnu::always_inline]] inline LanesU<N> check_exports(ExportTally& t, std::uint32_t index, const ExportLanes<N>& v,
                                                     LanesU<N> entry_end) {
    using namespace export_bit;
    using I = LanesI<N>;
    using U = LanesU<N>;
    // The bounds fit in 32 bits: counts are positive 32-bit numbers, and a file's size past
    // 2^32 - 1 is as good as 2^32 - 1 for data that ends below 2^32.
    const auto export_bound = static_cast<std::int32_t>(t.export_bound);
    const auto import_bound = static_cast<std::int32_t>(t.import_bound);
    const I lane = lane_numbers<N>() + static_cast<std::int32_t>(index);

    const I outer_is_export = (v.package >= 1) & (v.package <= export_bound);
    const U outers = reinterpret_cast<U>(v.package & outer_is_export);
    const I chain_start = outer_is_export & (v.package - 1 >= lane);
    if (t.outers == nullptr && any_lane(chain_start)) keep_outers_from(t, index);
    // Most exports' outers are no export: a block of them has nothing to keep.
    if (t.outers != nullptr && any_lane(outer_is_export)) {
        const std::uint32_t kept = index - t.first_outer;
        for (std::uint32_t k = 0; k < N; ++k) {
            t.outers[t.outers_kept] = outers[k];
            t.outers_kept += static_cast<std::uint32_t>(outers[k] != 0);
        }
        set_lane_bits<N>(t.with_outer, kept, lane_bits(outer_is_export));
        set_lane_bits<N>(t.chain_starts, kept, lane_bits(chain_start));
    }
    const std::uint32_t class_zero = lane_bits(v.class_ref == 0);
    set_lane_bits<N>(t.own_class_zero, index, class_zero);
    t.class_zero_exports |= class_zero != 0;

    // The Class names an import, or an earlier export (or itself), that is no class: known
    // unless the import's ClassName may be "Class", or the export's own Class is 0. Most
    // packages have few such imports, and none such exports till their first class.
    const auto imports_read = static_cast<std::uint32_t>(t.imports_read);
    const I names_import = (v.class_ref < 0) & (reinterpret_cast<U>(~v.class_ref) < imports_read);
    const I names_export = (v.class_ref > 0) & (v.class_ref - 1 <= lane);
    const auto import_named = reinterpret_cast<U>(~v.class_ref);
    U may_be_class = t.maybe_class_imports.few()
                         ? lane_ones(names_import & t.maybe_class_imports.hold(import_named))
                         : bits_at<N>(t.imports_maybe_class, names_import, import_named);
    if (t.class_zero_exports) may_be_class |= bits_at<N>(t.own_class_zero, names_export, reinterpret_cast<U>(v.class_ref - 1));
    const U no_class = lane_ones(names_import | names_export) & ~may_be_class;

    const auto name_index = reinterpret_cast<U>(v.object_name);
    U bits = object_outside_lanes<N>(v.class_ref, import_bound, export_bound) << class_outside |
             no_class << class_not_class | object_outside_lanes<N>(v.super_ref, import_bound, export_bound) << super_outside |
             object_outside_lanes<N>(v.package, import_bound, export_bound) << package_outside |
             lane_ones(name_index >= t.name_bound) << object_name | lane_ones(v.serial_size < 0) << size_negative;
    const SerialData<N> data = serial_data_of<N>(v);
    bits |= check_serial_data<N>(t, data);

    // What is judged once the export table is read: rare in a sound package, so looked at lane
    // by lane only when some lane has any of it.
    const I later_class = (v.class_ref > 0) & (v.class_ref - 1 > lane) & (v.class_ref <= export_bound);
    const I reaches_table = reaches_export_table<N>(t, data);
    if (!any_lane(later_class | reaches_table)) return bits;
    note_lanes<N>(t.later_classes, later_class, index, v.class_ref);
    note_data_in_export_table<N>(t, index, data, reaches_table, entry_end, v.serial_offset);
    return bits;
}

// check_exports for one export that ends at entry_end in the file.
[[gnu::always_inline]] inline std::uint32_t check_export(ExportTally& t, std::uint32_t index, const ExportValues& v,
                                                         std::int64_t entry_end) {
    const LanesU<1> end = {static_cast<std::uint32_t>(std::min<std::int64_t>(entry_end, UINT32_MAX))};
    return check_exports<1>(t, index, one_lane(v), end)[0];
}

// One reading of the export table. Each export's findings are known when it is read, but for a
// Class that names a later export, an outer cycle, and data that shares bytes with the export
// table itself: those are found once the table is read, and merged in by entry and field.
void DeepReading::read_exports() {
    const TablePlace place{Table::exports, header_.export_count, header_.export_offset, "ExportCount",
                           header_field::export_count, "ExportOffset", header_field::export_offset};
    if (!table_can_be_read(place)) return;
    exports_readable_ = true;
    seek(header_.export_offset);
    const std::size_t fitting =
        entries_that_fit(header_.export_count, header_.export_offset, size_, smallest_export_entry) + 1;
    exports_own_class_zero_.assign_zeros(fitting);
    // Beside the Package reference and a bit per export, at most 2 bytes more per export for these.
    later_classes_.set_room(fitting / 8 + 16);
    maybe_in_export_table_.set_room(fitting / 8 + 16);
    ExportTally& t = export_tally_;
    t.name_bound = static_cast<std::uint32_t>(name_bound_);
    t.import_bound = import_bound_;
    t.export_bound = export_bound_;
    t.file_size = size_;
    t.export_offset = header_.export_offset;
    for (int k = 0; k < 4; ++k) {
        const Extent& table = overlap_tables_[static_cast<std::size_t>(k)].second;
        t.table_starts[k] = static_cast<std::uint32_t>(table.start);
        t.table_ends[k] = static_cast<std::uint32_t>(std::min<std::int64_t>(table.end, UINT32_MAX));
    }
    t.imports_maybe_class = imports_maybe_class_.words();
    t.maybe_class_imports = maybe_class_imports_;
    t.class_zero_exports = false;
    t.imports_read = imports_read_;
    export_outers_ = {};
    t.outers = nullptr;
    t.outer_rooms = &export_outers_;
    t.outer_rooms_end = fitting;
    t.own_class_zero = exports_own_class_zero_.words();
    t.later_classes = later_classes_.notes;
    t.maybe_in_export_table = maybe_in_export_table_.notes;

    const std::size_t first_kept_export = findings_.kept_entries();
    const auto count = static_cast<std::uint32_t>(header_.export_count);
    ExportFields fields;
    int failed = -1;
    std::uint32_t i = 0;
    while (i < count) {
        i = read_buffered_exports(i, count);
        if (i == count) break;
        failed = parse_entry(fields, longest_export_entry);
        if (failed >= 0) break;
        note_export(i, fields, stream_.wide_position());
        ++i;
    }
    exports_read_ = i;
    findings_.count_entries(t.only_counted);
    later_classes_.notes = t.later_classes;
    maybe_in_export_table_.notes = t.maybe_in_export_table;
    data_in_export_table_ = t.data_in_export_table;
    first_data_in_export_table_ = t.first_data_in_export_table;
    first_outer_ = t.first_outer;
    if (failed < 0) exports_ = {header_.export_offset, stream_.wide_position(), true};
    if (t.outers != nullptr) export_outers_.count_outers_before(exports_read_ - first_outer_);
    // The entry that stands for any export not read: Class 0.
    exports_own_class_zero_.words()[exports_read_ / 64] |= std::uint64_t{1} << (exports_read_ % 64);
    find_outer_cycles();
    add_later_export_findings(first_kept_export);
    // The entry that runs past the end comes after every finding of the entries before it.
    if (failed >= 0)
        runs_past_end(Table::exports, exports_read_, export_fields[static_cast<std::size_t>(failed)],
                      fields.at[static_cast<std::size_t>(failed)]);
}

// The offset of each field in an export entry in the buffer (SerialOffset's as if present),
// from the value lengths noted for its bytes: each value's start is the one before plus its length.
[[gnu::always_inline]] inline std::array<std::size_t, 7> export_field_offsets(const unsigned char* length) {
    return field_offsets<package::export_entry>(length);
}

// The length of the export that starts here in the buffer.
[[gnu::always_inline]] inline std::size_t export_length(const unsigned char* entry, const unsigned char* length) {
    const std::array<std::size_t, 7> field = export_field_offsets(length);
    const bool has_offset = package::compact_index::is_not_zero_of_length_from_word(entry + field[5], length[field[5]]);
    return field[6] + (length[field[6]] & (0u - std::size_t{has_offset}));
}
inline std::size_t ExportLengthAt::operator()(std::size_t at) const { return export_length(bytes + at, lengths + at); }

// Where each of a block's exports ends in the file, from where the next starts in the buffer at
// `position`; as compared with data that starts below 2^31, an end past that is any end past it.
[[gnu::always_inline]] inline BlockU export_block_ends(const std::uint32_t* next_starts, std::int64_t position) {
    if (position >= INT32_MAX) return BlockU{} + UINT32_MAX;
    BlockU ends;
    std::memcpy(&ends, next_starts, sizeof ends);
    return ends + static_cast<std::uint32_t>(position);
}

// The exports from `index` on that the buffer holds whole, and that end inside the file, read
// where they lie on a copy of the tally: their starts found first, then a block at a time, then
// the rest one by one. Returns the index of the first export not read.
[[gnu::always_inline]] inline std::uint32_t DeepReading::read_buffered_exports_here(std::uint32_t index,
                                                                                   std::uint32_t count) {
    const std::optional<WalkedSpan> walked =
        walk_buffered_span<ExportLengthAt>(smallest_export_entry, longest_export_entry, count - index);
    if (!walked) return index;
    const auto [bytes, lengths, position, last_start] = walked->span;
    const std::uint32_t* starts = walked->starts;
    const std::size_t found = walked->found;
    ExportTally t = export_tally_;
    BlockU counted_in_lanes{};
    bool room = findings_.has_room();
    std::size_t k = 0;
    for (; k + block_size <= found; k += block_size, index += block_size) {
        const auto v = gather_block<package::export_entry, export_lane_members, ExportBlockValues>(bytes, lengths, starts + k);
        const BlockU bits = check_exports<block_size>(t, index, v, export_block_ends(starts + k + 1, position));
        if (!room) {
            counted_in_lanes += bits_in_lanes(bits);
            continue;
        }
        if (!any_lane(bits != 0)) continue;
        for (std::uint32_t lane = 0; lane < block_size; ++lane) {
            if (bits[lane] == 0) continue;
            if (!room) {
                t.only_counted += bit_count(bits[lane]);
                continue;
            }
            const ExportValues values{v.class_ref[lane],   v.super_ref[lane],   v.package[lane],
                                      v.object_name[lane], v.serial_size[lane], v.serial_offset[lane]};
            const std::uint32_t start = starts[k + lane];
            report_buffered_export(index + lane, values, bits[lane], position + std::int64_t{start}, lengths + start);
            room = findings_.has_room();
        }
    }
    for (; k < found; ++k, ++index) {
        const std::size_t at = starts[k];
        const unsigned char* entry = bytes + at;
        const unsigned char* length = lengths + at;
        // Each field's offset in the entry; then the values, two at a time.
        const std::array<std::size_t, 7> field = export_field_offsets(length);
        ExportValues v;
        const package::compact_index::ValuePair classes =
            package::compact_index::values_of_lengths_from_words(entry, field[1], entry + field[1], field[2] - field[1]);
        v.class_ref = classes.first;
        v.super_ref = classes.second;
        v.package = as_int32(package::little_endian_u32(entry + field[2]));
        const package::compact_index::ValuePair name_and_size = package::compact_index::values_of_lengths_from_words(
            entry + field[3], field[4] - field[3], entry + field[5], field[6] - field[5]);
        v.object_name = name_and_size.first;
        v.serial_size = name_and_size.second;
        // The engine reads SerialOffset after any SerialSize but 0: decoded anyway, and kept or
        // dropped by a mask, since whether an export has it follows no pattern (and compilers
        // turn a choice of two values into a branch).
        const std::size_t offset_length = length[field[6]];
        const std::int32_t offset = package::compact_index::value_of_length_from_word(entry + field[6], offset_length);
        const std::uint32_t present = 0u - has_offset_of_size(v.serial_size);
        v.serial_offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) & present);
        const std::size_t q = field[6] + (offset_length & present);
        const std::uint32_t bits = check_export(t, index, v, position + static_cast<std::int64_t>(at + q));
        if (bits != 0) {
            if (room) {
                report_buffered_export(index, v, bits, position + static_cast<std::int64_t>(at), length);
                room = findings_.has_room();
            } else {
                t.only_counted += bit_count(bits);
            }
        }
    }
    t.only_counted += sum_of_lanes(counted_in_lanes);
    export_tally_ = t;
    stream_.advance_within_buffer(starts[found]);
    return index;
}

#ifdef CORVANE_AVX2_PATHS
[[gnu::target("avx2")]] std::uint32_t DeepReading::read_buffered_exports_with_avx2(std::uint32_t index,
                                                                                  std::uint32_t count) {
    return read_buffered_exports_here(index, count);
}
#endif

std::uint32_t DeepReading::read_buffered_exports(std::uint32_t index, std::uint32_t count) {
#ifdef CORVANE_AVX2_PATHS
    if (package::processor::has_avx2()) return read_buffered_exports_with_avx2(index, count);
#endif
    return read_buffered_exports_here(index, count);
}

// An export read from the buffer that has findings; its fields' places are found again from the
// value lengths, so that the loop need not keep them.
[[gnu::noinline]] void DeepReading::report_buffered_export(std::uint32_t index, const ExportValues& v,
                                                           std::uint32_t bits, std::int64_t start,
                                                           const unsigned char* length) {
    const std::array<std::size_t, 7> field = export_field_offsets(length);
    ExportFields f;
    for (std::size_t k = 0; k < f.at.size(); ++k) f.at[k] = start + static_cast<std::int64_t>(field[k]);
    f.class_ref = v.class_ref;
    f.super_ref = v.super_ref;
    f.package = v.package;
    f.object_name = v.object_name;
    f.serial_size = v.serial_size;
    f.serial_offset = v.serial_offset;
    report_export(index, f, bits);
}

// An export read through the stream, field by field.
void DeepReading::note_export(std::uint32_t index, const ExportFields& f, std::int64_t entry_end) {
    const ExportValues v{f.class_ref, f.super_ref, f.package, f.object_name, f.serial_size, f.serial_offset};
    const std::uint32_t bits = check_export(export_tally_, index, v, entry_end);
    if (!findings_.has_room())
        export_tally_.only_counted += bit_count(bits);
    else if (bits != 0)
        report_export(index, f, bits);
}

[[gnu::noinline]] void DeepReading::report_export(std::uint32_t index, const ExportFields& f, std::uint32_t bits) {
    using namespace export_bit;
    auto has = [&](int bit) { return (bits & (1u << bit)) != 0; };
    if (has(class_outside)) add_object_index(Table::exports, index, export_fields[0], f.at[0], f.class_ref);
    if (has(class_not_class))
        add_entry(f.class_ref < 0 ? Cause::class_import_not_class : Cause::class_export_not_class, Table::exports,
                  index, export_fields[0], f.at[0], f.class_ref, {});
    if (has(super_outside)) add_object_index(Table::exports, index, export_fields[1], f.at[1], f.super_ref);
    if (has(package_outside)) add_object_index(Table::exports, index, export_fields[2], f.at[2], f.package);
    if (has(object_name))
        add_entry(Cause::name_index_outside, Table::exports, index, export_fields[3], f.at[3], f.object_name,
                  name_bound_);
    if (has(size_negative))
        add_entry(Cause::serial_size_negative, Table::exports, index, export_fields[5], f.at[5], f.serial_size, size_);
    report_serial_data(index, f, bits);
}

}  // namespace corvane::deep
