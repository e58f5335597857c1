// The state of one reading of a third-generation package, shared by its steps: the summary, the
// findings, and the few bits per table entry that later tables' checks look up.
#pragma once

#include <array>
#include <bitset>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deep/deep_report.h"
#include "third/byte_range.h"
#include "third/third_layout.h"

namespace corvane::third {

using deep::Cause;
using deep::Finding;
using deep::Table;

// Findings in the order they are listed: those of the summary, the chunks and the blocks, and
// of whole tables, by table; then those of entries by table, entry and place. Only the first
// `kept` are kept; the others are counted.
class Findings {
public:
    explicit Findings(std::size_t kept) : kept_(kept) {}
    void add(const Finding& finding);
    std::uint64_t count() const { return count_; }
    void move_into(deep::DeepReport& report);

private:
    std::size_t kept_;
    std::vector<Finding> findings_;
    std::uint64_t count_ = 0;
};

// One bit per table entry.
class Bits {
public:
    void resize(std::size_t n) { words_.assign(n / 64 + 1, 0); }
    void set(std::size_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
    bool operator[](std::size_t i) const { return i / 64 < words_.size() && (words_[i / 64] >> (i % 64) & 1u) != 0; }
    // The words, for loops that keep the pointer in a register (bit i in word i / 64).
    std::uint64_t* words() { return words_.data(); }
    const std::uint64_t* words() const { return words_.data(); }

private:
    std::vector<std::uint64_t> words_;
};

// A table's bytes, where known; only a table read to its end takes part in the overlap tests.
struct Extent {
    Table table = Table::header;
    std::int64_t start = 0, end = 0;
    std::uint64_t offset_at = 0;  // the summary field that places it
    bool whole = false;
};

struct Summary {
    std::array<std::int64_t, field_count> value{};
    std::array<std::int64_t, field_count> at{};  // file offsets
    std::bitset<field_count> has;
    std::int64_t end = 0;  // in the file
    std::int64_t chunk_count = 0, chunks_at = 0;
    bool whole = false;  // read to its last field

    std::int64_t get(Field f) const { return value[static_cast<std::size_t>(f)]; }
    bool present(Field f) const { return has[static_cast<std::size_t>(f)]; }
    std::uint64_t place(Field f) const { return static_cast<std::uint64_t>(at[static_cast<std::size_t>(f)]); }
};

struct Reading {
    Reading(ByteRange& file_range, std::size_t kept)
        : file(file_range), image(&file_range), summary_range(&file_range), findings(kept) {}

    ByteRange& file;
    ByteRange* image;          // the file itself, or its uncompressed image
    ByteRange* summary_range;  // the file, or for a package compressed whole its image
    std::int64_t file_size = 0, image_size = 0, summary_size = 0;
    bool compressed = false;        // the tables lie in an uncompressed image
    bool fully_compressed = false;  // the summary too
    std::uint16_t file_version = 0, licensee = 0;
    std::uint16_t version = 0;  // the layout read: the file version, or the newest known
    std::optional<Variant> variant;
    Summary summary;
    Findings findings;
    std::vector<std::string> notes;
    bool tables_stopped = false;  // the reading stops before the tables (a licensee's layout, say)

    // Bounds of references: the summary's counts, a negative one taken as 0.
    std::int64_t name_bound = 0, import_bound = 0, export_bound = 0;
    std::optional<std::int64_t> header_end;  // TotalHeaderSize, where it is usable as a bound
    std::int64_t image_summary_end = 0;       // the summary's end in the image
    Bits class_names;        // per name: it is "Class"
    // The first names that are "Class": a package has one, and comparing an import's ClassName
    // with it costs less than looking up a bit far away in a large name table.
    static constexpr std::size_t few_class_names = 4;
    std::array<std::int64_t, few_class_names> class_name_indexes{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    std::size_t class_name_count = 0;
    void note_class_name(std::int64_t index) {
        class_names.set(static_cast<std::size_t>(index));
        if (class_name_count < few_class_names) class_name_indexes[class_name_count] = index;
        ++class_name_count;
    }
    bool names_class(std::int32_t name) const {
        if (class_name_count <= few_class_names) {
            const std::int64_t n = name;
            // Compared all four without a branch between them.
            const int found = int{n == class_name_indexes[0]} | int{n == class_name_indexes[1]} |
                              int{n == class_name_indexes[2]} | int{n == class_name_indexes[3]};
            return found != 0;
        }
        return static_cast<std::uint64_t>(std::int64_t{name}) < static_cast<std::uint64_t>(names_read) &&
               class_names[static_cast<std::size_t>(name)];
    }
    std::int64_t names_read = 0;
    Bits imports_not_class;  // per import: its ClassName is not "Class"
    std::int64_t imports_read = 0;
    std::vector<Extent> extents;  // of the tables read, in table order

    bool stops_at(Stage stage) const { return variant && variant->stage == stage; }

    // Finding builders.
    Finding at_entry(Cause cause, Table table, std::int64_t index, std::string_view field, std::int64_t at,
                     std::int64_t value, std::optional<std::int64_t> bound) const;
    Finding at_header(Cause cause, Table table, std::string_view field, std::uint64_t at, std::int64_t value,
                      std::optional<std::int64_t> bound) const;
    // The reference tests, inlined into the tables' loops; the findings are made out of line.
    bool name_outside(std::int32_t name) const {
        return static_cast<std::uint64_t>(std::int64_t{name}) >= static_cast<std::uint64_t>(name_bound);
    }
    bool object_outside(std::int32_t value) const { return value < -import_bound || value > export_bound; }
    void name_reference(Table table, std::int64_t index, std::string_view field, const unsigned char* bytes,
                        std::int64_t at) {
        const bool numbered = version >= since::name_number;
        if (name_outside(i32_at(bytes)) || (numbered && i32_at(bytes + 4) < 0))
            report_name_reference(table, index, field, bytes, at);
    }
    void object_reference(Table table, std::int64_t index, std::string_view field, std::int32_t value,
                          std::int64_t at) {
        if (object_outside(value)) report_object_reference(table, index, field, value, at);
    }
    void runs_past_end(Table table, std::int64_t index, std::string_view field, std::int64_t at);
    // An entry that ends past TotalHeaderSize, the first of a table's.
    bool past_header_end(Table table, std::int64_t index, std::int64_t start, std::int64_t end) {
        return header_end && end > *header_end && report_past_header_end(table, index, start, end);
    }
    [[gnu::noinline, gnu::cold]] void report_name_reference(Table table, std::int64_t index, std::string_view field,
                                                            const unsigned char* bytes, std::int64_t at);
    [[gnu::noinline, gnu::cold]] void report_object_reference(Table table, std::int64_t index, std::string_view field,
                                                              std::int32_t value, std::int64_t at);
    [[gnu::noinline, gnu::cold]] bool report_past_header_end(Table table, std::int64_t index, std::int64_t start,
                                                             std::int64_t end);
};

// The steps, in the order the reading takes them.
void read_summary(Reading& reading);
void check_summary_bounds(Reading& reading);
void read_names(Reading& reading);
void read_imports(Reading& reading);
void read_depends(Reading& reading);
void read_guid_tables(Reading& reading);
void read_thumbnails(Reading& reading);
void read_exports(Reading& reading);
void check_overlaps(Reading& reading);

// Whether a table whose count and offset are these can be read; the findings of those that
// cannot. A table of no entries is not read.
bool table_can_be_read(Reading& reading, Table table, Field count_field, std::int64_t count, Field offset_field);

// The entries that the bytes from `offset` to `end` can hold at `smallest` bytes each, at most
// `count`: what is reserved for a table, whatever its count claims.
std::size_t entries_that_fit(std::int64_t count, std::int64_t offset, std::int64_t end, std::int64_t smallest);

}  // namespace corvane::third
