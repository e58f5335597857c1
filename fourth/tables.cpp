// The tables of a fourth- or fifth-generation package: names, imports, exports, the depends map,
// soft package references and preload dependencies, each entry checked against the others and
// against the package's size.
#include <algorithm>
#include <array>
#include <vector>

#include "deep/lanes.h"
#include "fourth/entry_layouts.h"
#include "fourth/reading_parts.h"
#include "package/zero_byte.h"

namespace corvane::fourth {

namespace {

struct Extent {
    Table table;
    std::int64_t start, end, offset_at;
};

class TableReading {
public:
    TableReading(Cursor& cursor, const Layout& layout, const Summary& summary, std::int64_t object_data_end,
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

    void run(bool fit_order) {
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

    std::int64_t furthest_data_end() const { return furthest_data_end_; }

private:
    void add(const Finding& finding) { findings_.add(finding); }

    void check_total_header_size() {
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
    void check_other_offsets() {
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
    bool placed(const TablePlace& place, Table table) {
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
    std::int64_t entries_in_file(const TablePlace& place, Table table, std::int64_t entry_size) {
        const std::int64_t room = cursor_.size() - place.offset;
        const std::int64_t end = place.offset + place.count * entry_size;
        if (end > cursor_.size()) {
            add(table_finding(Cause::runs_past_end, table, place.offset_at, place.offset, cursor_.size()));
        } else if (header_valid_ && end > header_end_) {
            add(table_finding(Cause::past_header_end, table, place.offset_at, end, header_end_));
        }
        return std::min<std::int64_t>(place.count, room / entry_size);
    }

    void note_end(Table table, const TablePlace& place, std::int64_t end, bool checked_already) {
        extents_.push_back({table, place.offset, end, place.offset_at});
        if (!checked_already && header_valid_ && end > header_end_)
            add(table_finding(Cause::past_header_end, table, place.offset_at, end, header_end_));
    }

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

    void read_names() {
        const TablePlace& place = summary_.names;
        if (!placed(place, Table::names)) return;
        const std::int64_t hashes = layout_.name_hashes() ? name_hashes_size : 0;
        cursor_.seek(place.offset);
        const auto count = static_cast<std::uint32_t>(place.count);
        std::uint32_t index = 0;
        try {
            while (index < count) {
                index = read_sound_names_at_hand(index, count, static_cast<std::size_t>(hashes));
                if (index == count) break;
                // One that lies across the buffer's end, or that is not a sound single-byte name.
                if (!read_name(index, hashes)) break;
                ++index;
            }
        } catch (const PastEnd&) {
            add(entry_finding(Cause::runs_past_end, Table::names, index, "Name", cursor_.at(), cursor_.at(), cursor_.size()));
        }
        note_end(Table::names, place, cursor_.at(), false);
    }

    // The sound single-byte names that lie whole in the bytes at hand, one after another, each
    // tested with one look for its zeros; returns the index of the first one not read.
    std::uint32_t read_sound_names_at_hand(std::uint32_t index, std::uint32_t count, std::size_t hashes) {
        std::size_t available = 0;
        const unsigned char* bytes = cursor_.at_hand(available);
        std::size_t p = 0;
        // The test for zeros looks at 64 bytes from the name's start, or for a longer name reads
        // whole words, up to 7 bytes past its last: the bytes at hand hold them.
        while (index < count && p + 4 <= available) {
            const std::int32_t length = int32_at(bytes + p);
            if (length <= 0 || length - 1 > longest_name) break;
            const auto characters = static_cast<std::size_t>(length);
            const std::size_t looked_at = std::max<std::size_t>(64, characters + 7);
            if (p + 4 + looked_at > available || p + 4 + characters + hashes > available) break;
            const std::size_t last = characters - 1;
            if (first_zero(bytes + p + 4, last) != last) break;
            p += 4 + characters + hashes;
            ++index;
        }
        cursor_.advance(p);
        return index;
    }

    // The offset of the first zero among text[0] to text[last], or more when there is none.
    // Names of fewer than 64 characters, most of them, by two looks at 32 bytes and no branch.
    [[gnu::always_inline]] static std::size_t first_zero(const unsigned char* text, std::size_t last) {
        if (last >= 64) [[unlikely]]
            return package::first_zero_byte_up_to(text, last);
        const std::size_t low = deep::first_zero_among_32(text);
        const std::size_t high = 32 + deep::first_zero_among_32(text + 32);
        return low < 32 ? low : high;
    }

    // One name through the cursor; false when the table cannot be read further.
    bool read_name(std::uint32_t index, std::int64_t hashes) {
        std::array<unsigned char, 2 * longest_name + 2> spare;
        const std::int64_t at = cursor_.at();
        const std::int32_t length = cursor_.i32();
        if (length == 0) {
            add(entry_finding(Cause::name_length_not_positive, Table::names, index, "Name", at, 0, {}));
            cursor_.skip(hashes);
            return true;
        }
        const bool wide = length < 0;
        const std::int64_t characters = wide ? -static_cast<std::int64_t>(length) : length;
        const std::int64_t bytes = wide ? 2 * characters : characters;
        if (bytes > cursor_.left()) {
            add(entry_finding(Cause::runs_past_end, Table::names, index, "Name", at, at, cursor_.size()));
            return false;
        }
        if (characters - 1 > longest_name) {
            add(entry_finding(Cause::name_too_long, Table::names, index, "Name", at, characters - 1, longest_name));
            cursor_.skip(bytes + hashes);
            return true;
        }
        const unsigned char* text = cursor_.take(static_cast<std::size_t>(bytes), spare.data());
        check_name_text(index, at, text, bytes, wide);
        if (hashes > 0) cursor_.take(static_cast<std::size_t>(hashes), spare.data());
        return true;
    }

    void check_name_text(std::uint32_t index, std::int64_t at, const unsigned char* text, std::int64_t bytes, bool wide) {
        const auto unit = [&](std::int64_t i) { return wide ? (text[2 * i] | text[2 * i + 1]) : text[i]; };
        const std::int64_t units = wide ? bytes / 2 : bytes;
        if (unit(units - 1) != 0) {
            add(entry_finding(Cause::name_without_final_zero, Table::names, index, "Name", at, bytes, {}));
            return;
        }
        bool zero_inside = false;
        if (!wide) {
            zero_inside = package::contains_zero_byte(text, static_cast<std::size_t>(bytes - 1));
        } else {
            for (std::int64_t i = 0; i + 1 < units && !zero_inside; ++i) zero_inside = unit(i) == 0;
        }
        if (zero_inside) add(entry_finding(Cause::name_with_zero_inside, Table::names, index, "Name", at, bytes, {}));
    }

    void read_imports() {
        const TablePlace& place = summary_.imports;
        if (!placed(place, Table::imports)) return;
        const std::int64_t size = layout_.import_size();
        const std::int64_t count = entries_in_file(place, Table::imports, size);
        const bool package_name = size >= 36 && layout_.has(ue4::import_package_name) && layout_.editor_data;
        const std::int64_t optional_at = layout_.has_ue5(ue5::optional_flags) ? size - boolean_size : -1;
        cursor_.seek(place.offset);
        // The bounds in locals, as for the exports.
        const std::uint32_t names = name_bound_;
        const std::int64_t lowest = imports_;
        const std::uint64_t span = object_span_;
        const auto name_unsound = [&](const unsigned char* r) {
            return int{static_cast<std::uint32_t>(int32_at(r)) >= names} | int{int32_at(r + 4) < 0};
        };
        for_each_entry(count, size, [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
            // Every test at once; only where one fails, which.
            int unsound = name_unsound(e) | name_unsound(e + 8) | name_unsound(e + 20) |
                          int{static_cast<std::uint64_t>(std::int64_t{int32_at(e + 16)} + lowest) > span};
            if (package_name) unsound |= name_unsound(e + 28);
            if (optional_at >= 0) unsound |= int{static_cast<std::uint32_t>(int32_at(e + optional_at)) > 1u};
            if (unsound == 0) [[likely]]
                return;
            const auto index = static_cast<std::uint32_t>(i);
            name_reference(Table::imports, index, "ClassPackage", at, e);
            name_reference(Table::imports, index, "ClassName", at + 8, e + 8);
            object_reference(Table::imports, index, "Outer", at + 16, int32_at(e + 16));
            name_reference(Table::imports, index, "ObjectName", at + 20, e + 20);
            if (package_name) name_reference(Table::imports, index, "PackageName", at + 28, e + 28);
            if (optional_at >= 0) boolean(Table::imports, index, "bImportOptional", at + optional_at, e + optional_at);
        });
        note_end(Table::imports, place, place.offset + count * size, true);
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

    void read_exports() {
        const TablePlace& place = summary_.exports;
        if (!placed(place, Table::exports)) return;
        const ExportPlaces& p = exports_;
        const bool net_counts = layout_.export_net_counts();
        const std::int64_t least = net_counts ? p.first_part + 4 + p.second_part : p.second_part;
        const std::int64_t count = entries_in_file(place, Table::exports, least);
        outers_.assign(static_cast<std::size_t>(count), 0);
        cursor_.seek(place.offset);
        if (!net_counts) {
            // Entries of one size, every one of them in the file.
            for_each_entry(count, p.second_part, [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
                if (!sound_export(static_cast<std::uint32_t>(i), e)) check_export(static_cast<std::uint32_t>(i), at, at, e);
            });
            note_end(Table::exports, place, cursor_.at(), true);
            return;
        }
        std::array<unsigned char, 192> entry;
        std::int64_t index = 0;
        try {
            for (; index < count; ++index) {
                const std::int64_t at = cursor_.at();
                cursor_.bytes(entry.data(), static_cast<std::size_t>(p.first_part));
                std::int64_t second_at = at;
                {
                    const std::int32_t n = cursor_.i32();
                    if (n < 0 || static_cast<std::int64_t>(n) * 4 > cursor_.left()) {
                        add(entry_finding(Cause::runs_past_end, Table::exports, static_cast<std::uint32_t>(index),
                                          "NetObjectCounts", at + p.first_part, at + p.first_part, cursor_.size()));
                        ++index;
                        break;
                    }
                    cursor_.skip(n * std::int64_t{4});
                    second_at = cursor_.at();
                    cursor_.bytes(entry.data() + p.first_part, static_cast<std::size_t>(p.second_part));
                }
                check_export(static_cast<std::uint32_t>(index), at, second_at, entry.data());
            }
        } catch (const PastEnd&) {
            add(entry_finding(Cause::runs_past_end, Table::exports, static_cast<std::uint32_t>(index), {}, cursor_.at(),
                              cursor_.at(), cursor_.size()));
        }
        outers_.resize(static_cast<std::size_t>(index));
        note_end(Table::exports, place, cursor_.at(), !net_counts);
    }

    // Whether an export without net counts passes every test, all made at once without a branch
    // between them; a sound one is noted as check_export notes it. The bounds in locals: a
    // finding's report could change anything the reading holds, so the compiler would load them
    // again for every export.
    [[gnu::always_inline]] bool sound_export(std::uint32_t index, const unsigned char* e) {
        const ExportPlaces& p = exports_;
        const std::int64_t lowest = imports_;
        const std::uint64_t span = object_span_;
        const auto outside = [&](std::int64_t place) {
            return int{static_cast<std::uint64_t>(std::int64_t{int32_at(e + place)} + lowest) > span};
        };
        const std::int32_t outer = int32_at(e + p.outer);
        int unsound = outside(0) | outside(4) | outside(p.outer);
        if (p.template_ref >= 0) unsound |= outside(p.template_ref);
        if (p.archetype >= 0) unsound |= outside(p.archetype);
        unsound |= int{static_cast<std::uint32_t>(int32_at(e + p.object_name)) >= name_bound_} |
                   int{int32_at(e + p.object_name + 4) < 0};
        for (std::size_t k = 0; k < present_booleans_; ++k)
            unsound |= int{static_cast<std::uint32_t>(int32_at(e + boolean_bytes_[k])) > 1u};
        const std::int64_t size = p.wide_serial ? int64_at(e + p.serial_size) : int32_at(e + p.serial_size);
        const std::int64_t offset = p.wide_serial ? int64_at(e + p.serial_offset) : int32_at(e + p.serial_offset);
        const std::int64_t data_end = object_data_end_;
        const bool has_data = size > 0;
        unsound |= int{size < 0} | int{offset < 0};
        if (unsound != 0) [[unlikely]]
            return false;
        if (has_data) {
            if ((header_valid_ && offset < header_end_) || offset > INT64_MAX - size) return false;
            const std::int64_t end = offset + size;
            if (data_end >= 0 && end > data_end) return false;
            furthest_data_end_ = std::max(furthest_data_end_, end);
        }
        if (p.preload >= 0 && !sound_preload_fields(e + p.preload)) return false;
        outers_[index] = outer;
        upward_outer_ |= outer > static_cast<std::int32_t>(index);
        return true;
    }

    // The preload fields of a sound export: none, or a run inside the preload table.
    bool sound_preload_fields(const unsigned char* e) const {
        const std::int32_t first = int32_at(e);
        const std::int32_t a = int32_at(e + 4), b = int32_at(e + 8), c = int32_at(e + 12), d = int32_at(e + 16);
        if ((a | b | c | d) < 0) return false;
        const std::int64_t run = std::int64_t{a} + b + c + d;
        if (first == -1 && run == 0) return true;
        const std::int64_t available = std::max<std::int32_t>(summary_.preload_dependencies.count, 0);
        return first >= 0 && first + run <= available;
    }

    // second_at is where the fields after the net counts lie in the file; in the entry's bytes
    // they follow the first part directly.
    [[gnu::noinline]] void check_export(std::uint32_t index, std::int64_t at, std::int64_t second_at,
                                        const unsigned char* e) {
        const ExportPlaces& p = exports_;
        const bool net_counts = layout_.export_net_counts();
        const auto file_at = [&](std::int64_t place, bool second) {
            return second && net_counts ? second_at + place : at + place;
        };
        const auto bytes_at = [&](std::int64_t place, bool second) {
            return second && net_counts ? e + p.first_part + place : e + place;
        };
        object_reference(Table::exports, index, "Class", at, int32_at(e));
        object_reference(Table::exports, index, "Super", at + 4, int32_at(e + 4));
        if (p.template_ref >= 0) object_reference(Table::exports, index, "Template", at + p.template_ref, int32_at(e + p.template_ref));
        const std::int32_t outer = int32_at(e + p.outer);
        object_reference(Table::exports, index, "Outer", at + p.outer, outer);
        outers_[index] = outer;
        upward_outer_ |= outer > static_cast<std::int32_t>(index);  // export outer - 1, not before this one
        name_reference(Table::exports, index, "ObjectName", at + p.object_name, e + p.object_name);
        if (p.archetype >= 0) object_reference(Table::exports, index, "Archetype", at + p.archetype, int32_at(e + p.archetype));
        check_serial(index, at, e);
        // The booleans are tested together first: on a sound entry, one test for all of them.
        std::uint32_t unsound = 0;
        for (std::size_t k = 0; k < present_booleans_; ++k)
            unsound |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(int32_at(e + boolean_bytes_[k])) > 1u);
        for (std::size_t b = 0; unsound != 0 && b < p.booleans.size(); ++b) {
            if (p.booleans[b] < 0) continue;
            const bool second = b >= 3;
            boolean(Table::exports, index, export_booleans[b], file_at(p.booleans[b], second), bytes_at(p.booleans[b], second));
        }
        if (p.preload >= 0) check_preload_fields(index, file_at(p.preload, true), bytes_at(p.preload, true));
    }

    void check_serial(std::uint32_t index, std::int64_t at, const unsigned char* e) {
        const ExportPlaces& p = exports_;
        const std::int64_t size = p.wide_serial ? int64_at(e + p.serial_size) : int32_at(e + p.serial_size);
        const std::int64_t offset = p.wide_serial ? int64_at(e + p.serial_offset) : int32_at(e + p.serial_offset);
        const std::int64_t size_at = at + p.serial_size, offset_at = at + p.serial_offset;
        if (size < 0) add(entry_finding(Cause::serial_size_negative, Table::exports, index, "SerialSize", size_at, size, 0));
        if (offset < 0) {
            add(entry_finding(Cause::serial_offset_negative, Table::exports, index, "SerialOffset", offset_at, offset, 0));
            return;
        }
        if (size <= 0) return;
        if (header_valid_ && offset < header_end_)
            add(entry_finding(Cause::serial_inside_header, Table::exports, index, "SerialOffset", offset_at, offset,
                              header_end_));
        const std::int64_t end = offset > INT64_MAX - size ? INT64_MAX : offset + size;
        furthest_data_end_ = std::max(furthest_data_end_, end);
        if (object_data_end_ >= 0 && end > object_data_end_)
            add(entry_finding(split_ ? Cause::serial_past_pair_end : Cause::serial_past_end, Table::exports, index,
                              "SerialOffset", offset_at, end, object_data_end_));
    }

    // FirstExportDependency and the four counts after it select a run of the preload table.
    void check_preload_fields(std::uint32_t index, std::int64_t at, const unsigned char* e) {
        const std::int32_t first = int32_at(e);
        std::int64_t run = 0;
        bool counts_sound = true;
        for (int i = 1; i <= 4; ++i) {
            const std::int32_t n = int32_at(e + 4 * i);
            counts_sound = counts_sound && n >= 0;
            run += n;
        }
        if (first == -1 && run == 0 && counts_sound) return;
        const std::int64_t available = std::max<std::int32_t>(summary_.preload_dependencies.count, 0);
        if (!counts_sound || first < 0 || first + run > available) {
            Finding finding = entry_finding(Cause::preload_outside, Table::exports, index, "FirstExportDependency", at,
                                            first, available);
            finding.steps = first + run - 1;
            add(finding);
        }
    }

    void read_depends() {
        const OffsetField& depends = summary_.depends;
        const std::int32_t exports = summary_.exports.count;
        if (!depends.present || depends.value == 0 || exports <= 0) return;
        TablePlace place;
        place.present = true;
        place.count = exports;
        place.offset = depends.value;
        place.offset_at = depends.at;
        place.count_field = "ExportCount";
        place.offset_field = "DependsOffset";
        if (!placed(place, Table::depends)) return;
        cursor_.seek(place.offset);
        std::uint32_t index = 0;
        try {
            while (index < static_cast<std::uint32_t>(exports)) {
                index = read_sound_depends_at_hand(index, static_cast<std::uint32_t>(exports));
                if (index == static_cast<std::uint32_t>(exports)) break;
                // One that lies across the buffer's end, or holds a fault.
                const std::int64_t at = cursor_.at();
                const std::int32_t n = cursor_.i32();
                if (n < 0) {
                    add(entry_finding(Cause::count_negative, Table::depends, index, "Count", at, n, {}));
                    break;
                }
                if (static_cast<std::int64_t>(n) * object_reference_size > cursor_.left()) {
                    add(entry_finding(Cause::runs_past_end, Table::depends, index, "Count", at, at, cursor_.size()));
                    break;
                }
                for (std::int32_t k = 0; k < n; ++k) {
                    const std::int64_t ref_at = cursor_.at();
                    object_reference(Table::depends, index, "Reference", ref_at, cursor_.i32());
                }
                ++index;
            }
        } catch (const PastEnd&) {
            add(entry_finding(Cause::runs_past_end, Table::depends, index, "Count", cursor_.at(), cursor_.at(),
                              cursor_.size()));
        }
        note_end(Table::depends, place, cursor_.at(), false);
    }

    // The sound entries of the depends map that lie whole in the bytes at hand, one after
    // another; returns the index of the first one not read.
    std::uint32_t read_sound_depends_at_hand(std::uint32_t index, std::uint32_t count) {
        std::size_t available = 0;
        const unsigned char* bytes = cursor_.at_hand(available);
        const std::int64_t lowest = imports_;
        const std::uint64_t span = object_span_;
        std::size_t p = 0;
        while (index < count && p + 4 <= available) {
            const std::int32_t n = int32_at(bytes + p);
            if (n < 0 || static_cast<std::size_t>(n) > (available - p - 4) / 4) break;
            const unsigned char* refs = bytes + p + 4;
            int outside = 0;
            for (std::int32_t k = 0; k < n; ++k)
                outside |= int{static_cast<std::uint64_t>(std::int64_t{int32_at(refs + 4 * k)} + lowest) > span};
            if (outside != 0) break;
            p += 4 + 4 * static_cast<std::size_t>(n);
            ++index;
        }
        cursor_.advance(p);
        return index;
    }

    void read_soft_package_references() {
        const TablePlace& place = summary_.soft_package_references;
        if (!placed(place, Table::soft_package_references)) return;
        cursor_.seek(place.offset);
        if (layout_.soft_references_as_names()) {
            const std::int64_t count = entries_in_file(place, Table::soft_package_references, name_reference_size);
            std::array<unsigned char, name_reference_size> entry;
            for (std::int64_t i = 0; i < count; ++i) {
                const std::int64_t at = cursor_.at();
                cursor_.bytes(entry.data(), entry.size());
                name_reference(Table::soft_package_references, static_cast<std::uint32_t>(i), "PackageName", at, entry.data());
            }
            note_end(Table::soft_package_references, place, cursor_.at(), true);
            return;
        }
        std::uint32_t index = 0;
        try {
            for (; index < static_cast<std::uint32_t>(place.count); ++index) {
                const std::int64_t at = cursor_.at();
                const std::int32_t length = cursor_.i32();
                const std::int64_t bytes = length < 0 ? -2 * static_cast<std::int64_t>(length) : length;
                if (bytes > cursor_.left()) {
                    add(entry_finding(Cause::string_past_end, Table::soft_package_references, index, "PackageName", at,
                                      bytes, cursor_.size()));
                    break;
                }
                cursor_.skip(bytes);
            }
        } catch (const PastEnd&) {
            add(entry_finding(Cause::runs_past_end, Table::soft_package_references, index, "PackageName", cursor_.at(),
                              cursor_.at(), cursor_.size()));
        }
        note_end(Table::soft_package_references, place, cursor_.at(), false);
    }

    void read_preload_dependencies() {
        const TablePlace& place = summary_.preload_dependencies;
        // An editor's package writes -1: it has no such table.
        if (place.present && place.count == -1) return;
        if (!placed(place, Table::preload_dependencies)) return;
        const std::int64_t count = entries_in_file(place, Table::preload_dependencies, object_reference_size);
        cursor_.seek(place.offset);
        for_each_entry(count, object_reference_size, [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
            object_reference(Table::preload_dependencies, static_cast<std::uint32_t>(i), "Reference", at, int32_at(e));
        });
        note_end(Table::preload_dependencies, place, cursor_.at(), true);
    }

    // The least each table takes: for a first look at whether a layout can hold, before any
    // table is read.
    std::vector<Extent> least_extents() const {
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
    void check_overlaps(std::vector<Extent> extents) {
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

    // Following Outer from any export ends at the package or at an import.
    void check_outers() {
        // Outers that all lead to earlier exports end at the package: no cycle to look for.
        if (!upward_outer_) return;
        enum : std::uint8_t { unseen, on_path, done };
        std::vector<std::uint8_t> state(outers_.size(), unseen);
        std::vector<std::uint32_t> path;
        const std::int64_t entry_size = layout_.export_net_counts() ? 0 : exports_.second_part;
        for (std::uint32_t start = 0; start < outers_.size(); ++start) {
            path.clear();
            std::uint32_t at = start;
            for (;;) {
                if (state[at] == done) break;
                if (state[at] == on_path) {
                    // Reported once per cycle, at its lowest export.
                    const auto first = std::find(path.begin(), path.end(), at);
                    const std::uint32_t lowest = *std::min_element(first, path.end());
                    Finding finding = entry_finding(Cause::outer_cycle, Table::exports, lowest, "Outer",
                                                    summary_.exports.offset + lowest * entry_size + exports_.outer,
                                                    outers_[lowest], {});
                    finding.steps = path.end() - first;
                    add(finding);
                    break;
                }
                state[at] = on_path;
                path.push_back(at);
                const std::int32_t outer = outers_[at];
                if (outer <= 0 || static_cast<std::uint64_t>(outer) > outers_.size()) break;
                at = static_cast<std::uint32_t>(outer - 1);
            }
            for (const std::uint32_t visited : path) state[visited] = done;
        }
    }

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

}  // namespace

std::int64_t read_tables(Cursor& cursor, const Layout& layout, const Summary& summary, std::int64_t object_data_end,
                         bool split, bool fit_order, Collector& findings) {
    TableReading reading(cursor, layout, summary, object_data_end, split, findings);
    reading.run(fit_order);
    return reading.furthest_data_end();
}

}  // namespace corvane::fourth
