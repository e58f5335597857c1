// The findings of an export's serial data, from the bits its rule gave (serial_data.h).
#include "deep/reading.h"

namespace corvane::deep {

// Several findings can come from one export, but a negative offset stands alone: check_serial_data
// sets the other bits for placed data, whose offset is not negative.
void DeepReading::report_serial_data(std::uint32_t index, const ExportFields& f, std::uint32_t bits) {
    using namespace export_bit;
    auto has = [&](int bit) { return (bits & (1u << bit)) != 0; };
    if (has(offset_negative))
        add_entry(Cause::serial_offset_negative, Table::exports, index, export_fields[6], f.at[6], f.serial_offset,
                  size_);
    // Added in 64 bits: an offset of 2000000000 and a size of 1000000000 end at 3000000000, past
    // the range of int32.
    if (has(past_end))
        add_entry(Cause::serial_past_end, Table::exports, index, export_fields[6], f.at[6],
                  std::int64_t{f.serial_offset} + f.serial_size, size_);
    // Data that spans two tables gives a finding for each.
    for (std::size_t k = 0; k < export_table_slot; ++k) {
        if (!has(first_overlap + static_cast<int>(k))) continue;
        const auto& [table, extent] = overlap_tables_[k];
        add_entry(Cause::serial_overlaps, Table::exports, index, export_fields[6], f.at[6], f.serial_offset,
                  extent.start, table);
    }
}

}  // namespace corvane::deep
