// The reading of a fourth- or fifth-generation package's tables, a table at a time: the run, the
// tables' places and extents (tables.cpp), the names, the imports, the exports, the depends map
// with the soft package references and the preload dependencies (dependencies.cpp) and the
// outers' cycles, each in a file of its own. Each entry is checked against the others and
// against the package's size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fourth/entry_layouts.h"
#include "fourth/reading_parts.h"

namespace corvane::fourth {

// The bytes a table takes, and the summary field that places it.
struct Extent {
    Table table;
    std::int64_t start, end, offset_at;
};

class TableReading {
public:
    TableReading(Cursor& cursor, const Layout& layout, const Summary& summary, std::int64_t object_data_end,
                 bool split, Collector& findings);

    void run(bool fit_order);

    std::int64_t furthest_data_end() const { return furthest_data_end_; }

private:
    void add(const Finding& finding) { findings_.add(finding); }

    // The summary's own fields, and the places and extents of the tables.
    void check_total_header_size();
    void check_other_offsets();
    bool placed(const TablePlace& place, Table table);
    std::int64_t entries_in_file(const TablePlace& place, Table table, std::int64_t entry_size);
    void note_end(Table table, const TablePlace& place, std::int64_t end, bool checked_already);
    std::vector<Extent> least_extents() const;
    void check_overlaps(std::vector<Extent> extents);

    // The checks of one field, each a single comparison on the sound path.
    void name_reference(Table table, std::uint32_t index, std::string_view field, std::int64_t at,
                        const unsigned char* bytes) {
        const std::int32_t name = int32_at(bytes);
        const std::int32_t number = int32_at(bytes + 4);
        if (static_cast<std::uint32_t>(name) >= name_bound_) [[unlikely]]
            add(entry_finding(Cause::name_index_outside, table, index, field, at, name, summary_.names.count));
        if (number < 0) [[unlikely]]
            add(entry_finding(Cause::name_number_negative, table, index, field, at + 4, number, 0));
    }

    void object_reference(Table table, std::uint32_t index, std::string_view field, std::int64_t at,
                          std::int32_t value) {
        // -imports..exports, shifted to 0..imports + exports.
        if (static_cast<std::uint64_t>(std::int64_t{value} + imports_) > object_span_) [[unlikely]]
            add(entry_finding(Cause::object_index_outside, table, index, field, at, value, value < 0 ? imports_ : exports_count_));
    }

    void boolean(Table table, std::uint32_t index, std::string_view field, std::int64_t at, const unsigned char* bytes) {
        const std::int32_t value = int32_at(bytes);
        if (static_cast<std::uint32_t>(value) > 1) [[unlikely]]
            add(entry_finding(Cause::boolean_not_boolean, table, index, field, at, value, 1));
    }

    // Calls check(index, file offset, bytes) for each of count entries of size bytes from the
    // cursor on, every one of which lies in the file: those that lie whole in the bytes at hand
    // from there, one that lies across the buffer's end through a copy.
    template <class Check>
    void for_each_entry(std::int64_t count, std::int64_t size, Check check) {
        std::array<unsigned char, 192> spare;
        const auto entry = static_cast<std::size_t>(size);
        std::int64_t i = 0;
        while (i < count) {
            std::size_t available = 0;
            const unsigned char* bytes = cursor_.at_hand(available);
            const std::int64_t at_hand = std::min<std::int64_t>(static_cast<std::int64_t>(available / entry), count - i);
            const std::int64_t start = cursor_.at();
            for (std::int64_t k = 0; k < at_hand; ++k)
                check(i + k, start + k * size, bytes + static_cast<std::size_t>(k) * entry);
            cursor_.advance(static_cast<std::size_t>(at_hand) * entry);
            i += at_hand;
            if (i == count) break;
            const std::int64_t at = cursor_.at();
            check(i++, at, cursor_.take(entry, spare.data()));
        }
    }

    // names.cpp
    void read_names();
    std::uint32_t read_sound_names_at_hand(std::uint32_t index, std::uint32_t count, std::size_t hashes);
    bool read_name(std::uint32_t index, std::int64_t hashes);
    void check_name_text(std::uint32_t index, std::int64_t at, const unsigned char* text, std::int64_t bytes, bool wide);

    // imports.cpp
    void read_imports();

    // exports.cpp
    void read_exports();
    [[gnu::always_inline]] inline bool sound_export(std::uint32_t index, const unsigned char* e);
    [[gnu::always_inline]] inline bool sound_preload_fields(const unsigned char* e) const;
    [[gnu::noinline]] void check_export(std::uint32_t index, std::int64_t at, std::int64_t second_at,
                                        const unsigned char* e);
    void check_serial(std::uint32_t index, std::int64_t at, const unsigned char* e);
    void check_preload_fields(std::uint32_t index, std::int64_t at, const unsigned char* e);

    // dependencies.cpp
    void read_depends();
    std::uint32_t read_sound_depends_at_hand(std::uint32_t index, std::uint32_t count);
    void read_soft_package_references();
    void read_preload_dependencies();

    // outers.cpp
    void check_outers();

    Cursor& cursor_;
    const Layout& layout_;
    const Summary& summary_;
    std::int64_t object_data_end_;
    bool split_;
    Collector& findings_;
    ExportPlaces exports_;
    bool header_valid_ = false;
    std::int64_t header_end_ = 0;
    std::uint32_t name_bound_ = 0;
    std::int32_t imports_ = 0, exports_count_ = 0;
    std::uint64_t object_span_ = 0;
    // Where in an export entry's bytes its booleans lie.
    std::array<std::int64_t, 7> boolean_bytes_{};
    std::size_t present_booleans_ = 0;
    std::vector<Extent> extents_;
    std::vector<std::int32_t> outers_;
    bool upward_outer_ = false;  // some export's outer is itself or a later export
    std::int64_t furthest_data_end_ = 0;
};

}  // namespace corvane::fourth
