// The deep reading of one package, a table at a time: the header and the tables' extents
// (header_and_extents.cpp), the names, the imports, the exports, the outers' cycles and the
// findings known only once the export table is read, each in a file of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "deep/deep_report.h"
#include "deep/entries.h"
#include "deep/entry_source.h"
#include "deep/findings.h"
#include "deep/tables.h"
#include "package/entry_walk.h"
#include "package/package_stream.h"

namespace corvane::deep {

class DeepReading {
public:
    DeepReading(package::PackageStream& stream, std::uint64_t file_size)
        : stream_(stream), size_(static_cast<std::int64_t>(file_size)) {}

    DeepReport read(const unsigned char* header_bytes, std::size_t header_length);

private:
    bool read_header(const unsigned char* bytes, std::size_t length);
    void check_generations();
    void check_heritage();
    bool table_can_be_read(const TablePlace& place);
    void read_names();
    std::uint32_t read_sound_short_names(std::uint32_t left);
    void note_name(bool is_class) {
        if (is_class) note_class_name(class_names_.size());
        class_names_.assign_size(class_names_.size() + 1);
    }
    void note_class_name(std::size_t index) {
        few_class_names_.note(static_cast<std::uint32_t>(index));
        class_names_.words()[index / 64] |= std::uint64_t{1} << (index % 64);
    }
    bool read_length_prefixed_name(std::uint32_t index);
    bool read_zero_terminated_name(std::uint32_t index);
    std::int64_t first_zero_among_next(std::int64_t n, unsigned char* first_bytes, std::size_t first_wanted);
    std::int64_t first_zero_character_among_next(std::int64_t n, unsigned char* first_bytes, std::size_t first_wanted);
    bool read_utf16_name(std::uint32_t index, std::int64_t at, std::int32_t length);
    bool end_name(std::uint32_t index, std::int64_t at, std::int64_t characters, bool is_class);
    void read_imports();
    void note_import(std::uint32_t index, const ImportFields& f, std::uint64_t& only_counted);
    void note_maybe_class_imports(std::uint32_t index, std::uint32_t lanes);
    ImportBounds import_bounds() const;
    void report_import(std::uint32_t index, const ImportFields& f, std::uint32_t bits);
    ClassNames class_names_in_table() const;
    std::uint32_t read_buffered_imports(std::uint32_t index, std::uint32_t count, std::uint64_t& only_counted);
    std::uint32_t read_buffered_imports_here(std::uint32_t index, std::uint32_t count, std::uint64_t& only_counted);
    std::uint32_t read_buffered_imports_with_avx2(std::uint32_t index, std::uint32_t count, std::uint64_t& only_counted);
    void set_overlap_tables();
    void read_exports();
    std::uint32_t read_buffered_exports(std::uint32_t index, std::uint32_t count);
    std::uint32_t read_buffered_exports_here(std::uint32_t index, std::uint32_t count);
    std::uint32_t read_buffered_exports_with_avx2(std::uint32_t index, std::uint32_t count);
    void note_export(std::uint32_t index, const ExportFields& f, std::int64_t entry_end);
    void report_buffered_export(std::uint32_t index, const ExportValues& v, std::uint32_t bits, std::int64_t start,
                                const unsigned char* length);
    void report_export(std::uint32_t index, const ExportFields& f, std::uint32_t bits);
    void report_serial_data(std::uint32_t index, const ExportFields& f, std::uint32_t bits);
    void find_outer_cycles();
    void add_later_export_findings(std::size_t first_kept_export);
    std::uint64_t count_later_export_findings(std::uint32_t& first_index) const;
    std::uint32_t later_finding_bits(std::uint32_t index, const ExportFields& f) const;
    void reread_exports_for_later_findings(std::uint32_t last_kept, bool count, std::uint64_t wanted,
                                           std::vector<Finding>& later);
    Finding outer_cycle_finding(std::uint32_t index, const ExportFields& f) const;
    void check_overlaps();
    bool check_walk_passes() const;
    void seek(std::int64_t position);

    struct BufferedSpan {
        const unsigned char* bytes;    // the buffered bytes from the stream's position on
        const unsigned char* lengths;  // the value length noted for each of them, when asked for
        std::int64_t position;         // the stream's position
        std::size_t last_start;        // the last offset at which an entry still fits
    };
    std::optional<BufferedSpan> buffered_span(std::size_t longest, std::size_t margin, bool with_lengths = true);
    // A span whose entries the walks have found: at most `most`, of shortest to longest bytes.
    struct WalkedSpan {
        BufferedSpan span;
        const std::uint32_t* starts;  // `found` starts, then where the last entry ends
        std::size_t found;
    };
    template <class EntryLength>
    std::optional<WalkedSpan> walk_buffered_span(std::size_t shortest, std::size_t longest, std::size_t most,
                                                 bool with_lengths = true);

    template <class Fields>
    int parse_entry(Fields& fields, std::size_t longest);


    // 1 when a name index is outside 0..NameCount-1; a negative one is a large unsigned number.
    std::uint32_t name_outside(std::int32_t value) const {
        return static_cast<std::uint32_t>(value) >= static_cast<std::uint32_t>(name_bound_);
    }
    // 1 when an object reference is outside -ImportCount..ExportCount.
    std::uint32_t object_outside(std::int32_t value) const {
        return static_cast<std::uint64_t>(value + import_bound_) > static_cast<std::uint64_t>(import_bound_ + export_bound_);
    }
    void add_object_index(Table table, std::uint32_t index, std::string_view field, std::int64_t at,
                          std::int32_t value) {
        add_entry(Cause::object_index_outside, table, index, field, at, value, value < 0 ? import_bound_ : export_bound_);
    }
    void runs_past_end(Table table, std::uint32_t index, std::string_view field, std::int64_t at) {
        add_entry(Cause::runs_past_end, table, index, field, at, at, size_);
    }
    [[gnu::noinline]] void add_entry(Cause cause, Table table, std::uint32_t index, std::string_view field,
                                     std::int64_t at, std::int64_t value, std::optional<std::int64_t> bound,
                                     Table other_table = Table::header) {
        if (!findings_.has_room()) {
            findings_.count_entry();
            return;
        }
        Finding finding = entry_finding(cause, table, index, field, at, value, bound);
        finding.other_table = other_table;
        findings_.add_entry(finding);
    }

    package::PackageStream& stream_;
    std::int64_t size_;
    Header header_;
    // The counts that bound references: those of the header, a negative one taken as 0.
    std::int32_t name_bound_ = 0;
    std::int64_t import_bound_ = 0, export_bound_ = 0;
    Findings findings_;
    Extent header_extent_, heritage_, names_, imports_, exports_;
    bool names_readable_ = false, imports_readable_ = false, exports_readable_ = false, heritage_readable_ = false;
    // Kept per entry read, each with one more at the end that stands for any entry not read, so
    // that a look-up needs no branch.
    Bits class_names_;                           // per name: it is "Class"
    FewIndexes few_class_names_;                 // the same, while they are few: a package names it once
    Bits imports_maybe_class_;                   // per import: its ClassName may be "Class"
    FewIndexes maybe_class_imports_;             // the same, while they are few
    Bits exports_own_class_zero_;                // per export: its Class is 0
    // Per export from first_outer_ on, when any: its Package where that names an export (1 to
    // ExportCount), with `followed` set once the cycle search has been there.
    OuterRooms export_outers_;
    std::uint32_t first_outer_ = 0;
    Bits exports_lowest_of_cycle_;  // per export, once the cycle search is done: a cycle's lowest export
    ExportTally export_tally_;                   // while the export table is read
    Deferred later_classes_;                     // exports whose Class names a later export: the Class
    Deferred maybe_in_export_table_;             // exports whose data may start inside the export table: SerialOffset
    std::uint64_t data_in_export_table_ = 0;     // exports whose data is known to share bytes with the export table
    std::uint32_t first_data_in_export_table_ = UINT32_MAX;
    std::uint32_t names_read_ = 0, imports_read_ = 0, exports_read_ = 0;
    std::size_t short_names_to_walk_ = 16;  // at most, in the next walk over sound short names
    // For the check's verdict: GenerationCount is not negative and the generations fit in the
    // file; every name is one that the check reads and finds sound (1 to 255 bytes).
    bool generations_fit_ = false;
    bool names_as_the_check_reads_them_ = true;
    // The header and the tables read whole, which an export's data must not share bytes with;
    // the export table's own extent is known only once it is read.
    std::array<std::pair<Table, Extent>, 5> overlap_tables_{};
    static constexpr std::size_t export_table_slot = 4;
};

// The span's entries from the stream's position on, found by the walks; their rooms are kept
// from span to span (one set serves both tables, read one after the other).
template <class EntryLength>
[[gnu::always_inline]] inline std::optional<DeepReading::WalkedSpan>
DeepReading::walk_buffered_span(std::size_t shortest, std::size_t longest, std::size_t most, bool with_lengths) {
    std::optional<BufferedSpan> span = buffered_span(longest, word_margin, with_lengths);
    if (!span) return std::nullopt;
    // The walks go over no more of the span than `most` entries can take.
    span->last_start = std::min(span->last_start, (most - 1) * longest);
    thread_local package::EntryStarts walked;
    package::find_entry_starts(span->last_start, most, shortest, longest, EntryLength{span->bytes, span->lengths}, walked);
    return WalkedSpan{*span, walked.starts, walked.count};
}

// Reads one entry with the parse given, from the buffer when it holds the longest entry there
// can be, else field by field through the stream.
template <class Fields>
[[gnu::always_inline]] inline int DeepReading::parse_entry(Fields& fields, std::size_t longest) {
    std::size_t available = 0;
    const unsigned char* bytes = stream_.buffered(available);
    const std::int64_t position = stream_.wide_position();
    if (available >= longest + word_margin && position + static_cast<std::int64_t>(longest) <= size_) {
        BufferSource source(bytes, stream_.buffered_value_lengths(), position);
        const int failed = parse_fields(source, fields);
        stream_.advance_within_buffer(source.consumed());
        return failed;
    }
    StreamSource source(stream_, size_);
    return parse_fields(source, fields);
}

}  // namespace corvane::deep
