// An export's serial data, SerialOffset to SerialOffset + SerialSize: it must lie inside the
// file and share no bytes with the header or the name, import and export tables. The rules over
// N lanes, as the export rule takes them (exports.cpp); the export table's own extent is known
// only once it is read, so data that reaches it is noted for then (later_findings.cpp).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "deep/entries.h"
#include "deep/lanes.h"

namespace corvane::deep {

// The data of the exports in the lanes. Placed data starts below 2^31 and ends below 2^32, so
// it is tested in 32 bits, as unsigned numbers biased to compare as signed ones.
template <std::size_t N>
struct SerialData {
    LanesI<N> has_data;  // SerialSize is positive
    LanesI<N> placed;    // and SerialOffset is not negative
    LanesI<N> start, end;
};

template <std::size_t N>
[[gnu::always_inline]] inline SerialData<N> serial_data_of(const ExportLanes<N>& v) {
    const auto start_bits = reinterpret_cast<LanesU<N>>(v.serial_offset);
    SerialData<N> data;
    data.has_data = v.serial_size > 0;
    data.placed = data.has_data & (v.serial_offset >= 0);
    data.start = biased<N>(start_bits);
    data.end = biased<N>(start_bits + reinterpret_cast<LanesU<N>>(v.serial_size));
    return data;
}

// A file's size past 2^32 - 1 is as good as 2^32 - 1 for data that ends below 2^32.
inline std::uint32_t file_size_bound(const ExportTally& t) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(t.file_size, UINT32_MAX));
}

// The finding bits of the lanes' data: an offset that is negative, data past the end of the
// file, and data that shares bytes with each of the four tables known before the export table.
template <std::size_t N>
[[gnu::always_inline]] inline LanesU<N> check_serial_data(const ExportTally& t, const SerialData<N>& data) {
    using namespace export_bit;
    using I = LanesI<N>;
    const I offset_below_zero = data.has_data & ~data.placed;
    LanesU<N> bits = lane_ones(offset_below_zero) << offset_negative;
    bits |= lane_ones(data.placed & (data.end > biased<N>(file_size_bound(t)))) << past_end;
    I overlaps{};
    for (int k = 0; k < 4; ++k)
        overlaps |= (data.start < biased<N>(t.table_ends[k])) & (biased<N>(t.table_starts[k]) < data.end) &
                    (I{} + static_cast<std::int32_t>(1u << (first_overlap + k)));
    return bits | reinterpret_cast<LanesU<N>>(overlaps & data.placed);
}

// All ones in the lanes whose data ends past the export table's start.
template <std::size_t N>
[[gnu::always_inline]] inline LanesI<N> reaches_export_table(const ExportTally& t, const SerialData<N>& data) {
    return data.placed & (data.end > biased<N>(static_cast<std::uint32_t>(t.export_offset)));
}

// Data that reaches the export table is inside it when it starts before the table's end: known
// already when it starts before its own entry's end, else noted with its SerialOffset.
template <std::size_t N>
[[gnu::always_inline]] inline void note_data_in_export_table(ExportTally& t, std::uint32_t index,
                                                             const SerialData<N>& data, LanesI<N> reaches_table,
                                                             LanesU<N> entry_end, LanesI<N> serial_offset) {
    const LanesI<N> known_inside = reaches_table & (data.start < biased<N>(entry_end));
    const LanesI<N> maybe_inside = reaches_table & ~known_inside & (data.start < biased<N>(file_size_bound(t)));
    const std::uint32_t inside = lane_bits(known_inside);
    if (inside != 0) {
        t.data_in_export_table += bit_count(inside);
        t.first_data_in_export_table =
            std::min(t.first_data_in_export_table, index + static_cast<std::uint32_t>(std::countr_zero(inside)));
    }
    note_lanes<N>(t.maybe_in_export_table, maybe_inside, index, serial_offset);
}

}  // namespace corvane::deep
