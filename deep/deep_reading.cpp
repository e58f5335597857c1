#include "deep/deep_reading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "deep/entry_source.h"
#include "deep/lanes.h"
#include "deep/zeroed_room.h"
#include "package/entry_walk.h"
#include "package/processor.h"
#include "package/zero_byte.h"

namespace corvane::deep {

namespace {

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

// Findings about the header and the extents of the tables come first, in table order; those of
// entries follow in the order they are read, and only the first kept_findings are kept.
class Findings {
public:
    void add_table_level(const Finding& finding) { table_level_.push_back(finding); }
    // A finding of an entry is built only while there is room for it; past that it is counted.
    bool has_room() const { return entries_.size() < kept_findings; }
    void add_entry(const Finding& finding) {
        ++entry_count_;
        if (has_room()) entries_.push_back(finding);
    }
    void count_entry() { ++entry_count_; }
    void count_entries(std::uint64_t n) { entry_count_ += n; }
    std::size_t kept_entries() const { return entries_.size(); }
    const Finding& last_kept() const { return entries_.back(); }

    // Findings of the entries from the kept one at `from` on that were only found after their
    // table was read, already counted, merged in by entry and field; as many as there is room for
    // are kept.
    template <class Order>
    void merge_in(std::size_t from, const std::vector<Finding>& later, Order order) {
        std::vector<Finding> merged;
        merged.reserve(entries_.size() - from + later.size());
        std::merge(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end(), later.begin(), later.end(),
                   std::back_inserter(merged), order);
        entries_.resize(from);
        for (const Finding& finding : merged) {
            if (entries_.size() == kept_findings) break;
            entries_.push_back(finding);
        }
    }

    void move_into(DeepReport& report) {
        std::stable_sort(table_level_.begin(), table_level_.end(),
                         [](const Finding& a, const Finding& b) { return a.table < b.table; });
        report.finding_count = table_level_.size() + entry_count_;
        report.findings = std::move(table_level_);
        for (const Finding& finding : entries_) {
            if (report.findings.size() == kept_findings) break;
            report.findings.push_back(finding);
        }
    }

private:
    std::vector<Finding> table_level_;
    std::vector<Finding> entries_;
    std::uint64_t entry_count_ = 0;
};

Finding make_finding(Cause cause, Table table, std::uint64_t offset, std::int64_t value,
                     std::optional<std::int64_t> bound) {
    Finding finding{};
    finding.kind = kind_of(cause);
    finding.cause = cause;
    finding.table = table;
    finding.offset = offset;
    finding.value = value;
    finding.bound = bound;
    return finding;
}

Finding entry_finding(Cause cause, Table table, std::uint32_t index, std::string_view field, std::int64_t offset,
                      std::int64_t value, std::optional<std::int64_t> bound) {
    Finding finding = make_finding(cause, table, static_cast<std::uint64_t>(offset), value, bound);
    finding.index = index;
    finding.field = field;
    return finding;
}

// The engine compares names without regard to case.
constexpr char class_name_text[] = "class";

bool is_class_name(const unsigned char* text, std::size_t characters) {
    if (characters != sizeof class_name_text - 1) return false;
    for (std::size_t i = 0; i < characters; ++i)
        if ((text[i] | 0x20u) != static_cast<unsigned char>(class_name_text[i])) return false;
    return true;
}

// The same for a UTF-16 name, its characters two bytes each, little-endian.
bool is_utf16_class_name(const unsigned char* text, std::size_t characters) {
    if (characters != sizeof class_name_text - 1) return false;
    for (std::size_t i = 0; i < characters; ++i)
        if (text[2 * i + 1] != 0 || (text[2 * i] | 0x20u) != static_cast<unsigned char>(class_name_text[i]))
            return false;
    return true;
}

struct ImportFields {
    std::array<std::int64_t, 4> at{};
    std::int32_t class_package = 0, class_name = 0, package = 0, object_name = 0;
};

struct ExportFields {
    std::array<std::int64_t, 7> at{};
    std::int32_t class_ref = 0, super_ref = 0, package = 0, object_name = 0, serial_size = 0, serial_offset = 0;
};

// Each returns the number of the field that runs past the end of the file, or -1 when the whole
// entry was read.
// Inlined into each loop, so that a reading that does not use a field's value does not decode it.
template <class Source>
[[gnu::always_inline]] inline int parse_fields(Source& source, ImportFields& f) {
    std::uint32_t package = 0;
    f.at[0] = source.position();
    if (!source.compact(f.class_package)) return 0;
    f.at[1] = source.position();
    if (!source.compact(f.class_name)) return 1;
    f.at[2] = source.position();
    if (!source.word(package)) return 2;
    f.package = as_int32(package);
    f.at[3] = source.position();
    if (!source.compact(f.object_name)) return 3;
    return -1;
}

template <class Source>
[[gnu::always_inline]] inline int parse_fields(Source& source, ExportFields& f) {
    std::uint32_t word = 0;
    f.at[0] = source.position();
    if (!source.compact(f.class_ref)) return 0;
    f.at[1] = source.position();
    if (!source.compact(f.super_ref)) return 1;
    f.at[2] = source.position();
    if (!source.word(word)) return 2;
    f.package = as_int32(word);
    f.at[3] = source.position();
    if (!source.compact(f.object_name)) return 3;
    f.at[4] = source.position();
    if (!source.word(word)) return 4;
    f.at[5] = source.position();
    if (!source.compact(f.serial_size)) return 5;
    f.at[6] = source.position();
    // The engine reads SerialOffset after any SerialSize but 0 (a negative one included).
    if (!source.optional_compact(f.serial_size != 0, f.serial_offset)) return 6;
    return -1;
}

// Set in an export's outer once the cycle search has followed it.
constexpr std::uint32_t followed = 0x80000000u;

// One bit per entry: small enough that looking up the entry a reference names stays in the
// processor's caches even for tables of millions of entries.
class Bits {
public:
    bool operator[](std::size_t i) const { return ((words_[i / 64] >> (i % 64)) & 1u) != 0; }
    std::size_t size() const { return size_; }
    // Room for n bits, all 0, which a loop sets in place through words(); none is counted yet.
    void assign_zeros(std::size_t n) {
        words_ = ZeroedRoom<std::uint64_t>(n / 64 + 1);
        size_ = 0;
    }
    // After a loop set the first n: the size becomes n.
    void assign_size(std::size_t n) { size_ = n; }
    // One bit more, 0: what a loop left past the bits it set is 0.
    void push_back_zero() {
        if (size_ / 64 >= words_.size()) {
            ZeroedRoom<std::uint64_t> more(size_ / 64 + 1);
            std::copy(words_.get(), words_.get() + words_.size(), more.get());
            words_ = std::move(more);
        }
        ++size_;
    }
    std::uint64_t* words() { return words_.get(); }
    const std::uint64_t* words() const { return words_.get(); }

private:
    ZeroedRoom<std::uint64_t> words_;
    std::size_t size_ = 0;
};

// Exports whose finding waits on what is known only once the whole export table is read: a
// Class that names a later export, and data that may share bytes with the export table. Kept,
// with the value the finding needs, in a room of fixed size; when the room is full the table is
// read a second time for these findings instead.
class Deferred {
public:
    struct Entry {
        std::uint32_t index;
        std::int32_t value;
    };

    // Where the next note goes: copied out for a loop over many entries, and back after it.
    struct Notes {
        Entry* entries = nullptr;
        std::size_t count = 0;
        std::size_t room = 0;
        bool full = false;

        // Noted without a branch on `wanted`, which follows no pattern in a table of random values.
        void note_if(bool wanted, std::uint32_t index, std::int32_t value) {
            entries[count] = {index, value};
            count += wanted;
            if (count > room) [[unlikely]] {
                count = room;
                full = true;
            }
        }
    };

    void set_room(std::size_t room) {
        storage_ = ZeroedRoom<Entry>(room + 1);
        notes = {storage_.get(), 0, room, false};
    }
    bool full() const { return notes.full; }
    const Entry* begin() const { return notes.entries; }
    const Entry* end() const { return notes.entries + notes.count; }

    Notes notes;

private:
    ZeroedRoom<Entry> storage_;
};

// An export's values, as the checks take them.
struct ExportValues {
    std::int32_t class_ref = 0, super_ref = 0, package = 0, object_name = 0, serial_size = 0, serial_offset = 0;
};

// The outers kept for the cycle search, of the exports from the first kept one on, and the
// chain starts among them. Most outers are no export (0, or an import), so only those that are
// take room of their own: one after another in export order, found through a bit per export
// and, per 64 exports, the number of such outers before them.
struct OuterRooms {
    ZeroedRoom<std::uint64_t> with_outer;     // bit words: the outer is an export
    ZeroedRoom<std::uint32_t> outers;         // the outers that are exports
    ZeroedRoom<std::uint32_t> outers_before;  // per word of with_outer, once the table is read
    ZeroedRoom<std::uint64_t> chain_starts;   // bit words

    // Counts the outers before each word of with_outer, once the n exports kept are read.
    void count_outers_before(std::size_t n) {
        outers_before = ZeroedRoom<std::uint32_t>(n / 64 + 1);
        std::uint32_t before = 0;
        for (std::size_t w = 0; w <= n / 64; ++w) {
            outers_before[w] = before;
            before += static_cast<std::uint32_t>(std::popcount(with_outer[w]));
        }
    }
    // Where kept export k's outer is among `outers`, when it is an export, else SIZE_MAX.
    std::size_t place_of(std::size_t k) const {
        const std::uint64_t word = with_outer[k / 64];
        const auto bit = static_cast<std::uint32_t>(k % 64);
        if ((word >> bit & 1u) == 0) return SIZE_MAX;
        const std::uint64_t before_k = word & ((std::uint64_t{1} << bit) - 1);
        return outers_before[k / 64] + static_cast<std::size_t>(std::popcount(before_k));
    }
    // Kept export k's outer, where it is an export, else nullptr.
    std::uint32_t* outer_of(std::size_t k) {
        const std::size_t place = place_of(k);
        return place == SIZE_MAX ? nullptr : &outers[place];
    }
};

// What the checks of each export read and change, kept apart from the reading so that a loop
// over the exports in a buffer works on a copy in registers (and copies it back after).
struct ExportTally {
    // Read.
    std::uint32_t name_bound = 0;
    std::int64_t import_bound = 0, export_bound = 0, file_size = 0, export_offset = 0;
    // The header, heritage, name and import tables that are usable, each from its start to its
    // end (where the end is past 32 bits, the largest 32-bit number stands for it: no data
    // reaches that far), and 0 to 0 for one that is not.
    Lanes table_starts{}, table_ends{};
    const std::uint64_t* imports_not_class = nullptr;  // bit words
    std::uint64_t imports_read = 0;
    // Changed. The outers are kept from first_outer on, in the rooms given, once an export whose
    // outer is itself or a later export is read (only from there on can an export be on a
    // cycle), and none before: most packages name earlier exports only. With them, a bit for
    // each export whose outer is itself or a later export, where the cycle search starts.
    std::uint32_t* outers = nullptr;  // those that are exports, one after another
    std::uint32_t outers_kept = 0;
    std::uint64_t* with_outer = nullptr;    // bit words
    std::uint64_t* chain_starts = nullptr;  // bit words
    std::uint32_t first_outer = 0;
    OuterRooms* outer_rooms = nullptr;
    std::size_t outer_rooms_end = 0;  // in exports
    std::uint64_t* own_class_zero = nullptr;  // bit words
    Deferred::Notes later_classes, maybe_in_export_table;
    std::uint64_t data_in_export_table = 0;
    std::uint32_t first_data_in_export_table = UINT32_MAX;
    std::uint64_t only_counted = 0;
};

// Rooms for the outers of the exports from `first` to `end`. Takes no tally: the loops keep
// theirs in registers.
[[gnu::noinline, gnu::cold]] void make_outer_rooms(OuterRooms* rooms, std::size_t first, std::size_t end) {
    rooms->with_outer = ZeroedRoom<std::uint64_t>((end - first) / 64 + 2);
    // A block's loop writes all its outers and counts those that are exports: room for 8 more.
    rooms->outers = ZeroedRoom<std::uint32_t>(end - first + block_size);
    rooms->chain_starts = ZeroedRoom<std::uint64_t>((end - first) / 64 + 2);
}

// Keeps the outers from the export of this index on: the first whose outer is itself or a
// later export is this one, or in the block that starts with it.
[[gnu::always_inline]] inline void keep_outers_from(ExportTally& t, std::uint32_t index) {
    make_outer_rooms(t.outer_rooms, index, t.outer_rooms_end);
    t.outers = t.outer_rooms->outers.get();
    t.with_outer = t.outer_rooms->with_outer.get();
    t.chain_starts = t.outer_rooms->chain_starts.get();
    t.first_outer = index;
}

namespace export_bit {
constexpr int class_outside = 0, class_not_class = 1, super_outside = 2, package_outside = 3, object_name = 5,
              size_negative = 6, offset_negative = 7, past_end = 8, first_overlap = 9;
}  // namespace export_bit

// What an import's references are tested against.
struct ImportBounds {
    std::uint32_t names = 0;
    std::int32_t imports = 0, exports = 0;
};

// The names that are "Class", as an import's ClassName is looked up in them; a copy for a loop's locals.
struct ClassNames {
    std::uint32_t read = 0;      // names read
    std::uint32_t in_table = 0;  // the header's NameCount, 0 when negative
    // While a package has few names that are "Class" (it names it once), comparing with their
    // indexes costs less than looking up a bit far away in a large table.
    bool few = true;
    std::array<std::uint32_t, 4> few_indexes{};
    const std::uint64_t* words = nullptr;  // a bit per name read, and a 0 after them

};

// 1 when an export of this SerialSize has a SerialOffset: any size but 0. (A negative size has
// no data to place, but its offset is read all the same.) Taken from the bits rather than by a
// comparison: a compiler that keeps a comparison's result in memory may store a byte and load a
// word, which the processor cannot hand over from the store and waits for.
inline std::uint32_t has_offset_of_size(std::int32_t serial_size) {
    const auto size = static_cast<std::uint32_t>(serial_size);
    return (size | (0u - size)) >> 31;
}

// Where the fields of a block's entries lie in the buffer, one field of all eight at a time:
// each field is read before the places of the next are found, so that the compiler keeps the
// eight places in registers rather than every field's place of every entry on the stack.
struct BlockPlaces {
    const unsigned char* lengths;
    std::array<std::size_t, block_size> at;

    BlockPlaces(const unsigned char* value_lengths, const std::uint32_t* starts) : lengths(value_lengths) {
        for (std::uint32_t k = 0; k < block_size; ++k) at[k] = starts[k];
    }
    // On past each entry's CompactIndex, and `more` bytes after it.
    [[gnu::always_inline]] void pass_value(std::size_t more = 0) {
        for (std::uint32_t k = 0; k < block_size; ++k) at[k] += lengths[at[k]] + more;
    }
    [[gnu::always_inline]] void pass_word() {
        for (std::uint32_t k = 0; k < block_size; ++k) at[k] += 4;
    }
};

// Notes the lanes' exports from `index` on in `notes` where `wanted`, with their values.
template <std::size_t N>
[[gnu::always_inline]] inline void note_lanes(Deferred::Notes& notes, LanesI<N> wanted, std::uint32_t index,
                                              LanesI<N> values) {
    if (!any_lane(wanted)) return;
    for (std::uint32_t k = 0; k < N; ++k) notes.note_if(wanted[k] != 0, index + k, values[k]);
}

// 1 in each lane whose object reference is outside -ImportCount..ExportCount.
template <std::size_t N>
[[gnu::always_inline]] inline LanesU<N> object_outside_lanes(LanesI<N> reference, std::int32_t import_bound,
                                                       std::int32_t export_bound) {
    return lane_ones((reference < -import_bound) | (reference > export_bound));
}

// The length of an entry from a buffer offset, for the walks: inlined into them, unlike a lambda,
// so that a walk built for AVX2 takes it in its own build.
struct ExportLengthAt {
    const unsigned char* bytes;
    const unsigned char* lengths;
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const;
};
struct ImportLengthAt {
    const unsigned char* bytes;  // not needed: an import's length follows from the value lengths
    const unsigned char* lengths;
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const;
};

// The values of exports in lanes, as the tests take them: a block's, or one entry's.
template <std::size_t N>
struct ExportLanes {
    LanesI<N> class_ref, super_ref, package, object_name, serial_size, serial_offset;
};
using ExportBlockValues = ExportLanes<block_size>;

[[gnu::always_inline]] inline ExportLanes<1> one_lane(const ExportValues& v) {
    ExportLanes<1> lanes;
    lanes.class_ref[0] = v.class_ref;
    lanes.super_ref[0] = v.super_ref;
    lanes.package[0] = v.package;
    lanes.object_name[0] = v.object_name;
    lanes.serial_size[0] = v.serial_size;
    lanes.serial_offset[0] = v.serial_offset;
    return lanes;
}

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
    const auto file_size = static_cast<std::uint32_t>(std::min<std::int64_t>(t.file_size, UINT32_MAX));
    const I lane = lane_numbers<N>() + static_cast<std::int32_t>(index);

    const I outer_is_export = (v.package >= 1) & (v.package <= export_bound);
    const U outers = reinterpret_cast<U>(v.package & outer_is_export);
    const I chain_start = outer_is_export & (v.package - 1 >= lane);
    if (t.outers == nullptr && any_lane(chain_start)) keep_outers_from(t, index);
    if (t.outers != nullptr) {
        const std::uint32_t kept = index - t.first_outer;
        for (std::uint32_t k = 0; k < N; ++k) {
            t.outers[t.outers_kept] = outers[k];
            t.outers_kept += static_cast<std::uint32_t>(outers[k] != 0);
        }
        set_lane_bits<N>(t.with_outer, kept, lane_bits(outer_is_export));
        set_lane_bits<N>(t.chain_starts, kept, lane_bits(chain_start));
    }
    set_lane_bits<N>(t.own_class_zero, index, lane_bits(v.class_ref == 0));

    // The Class names an import, or an earlier export (or itself), that is no class: its bit
    // looked up one lane at a time, in the import table's bits or, inverted, in those of the
    // exports' Class being 0. Any other Class looks up the import table's bit after its last,
    // which is 0.
    const auto imports_read = static_cast<std::uint32_t>(t.imports_read);
    const I names_import = (v.class_ref < 0) & (reinterpret_cast<U>(~v.class_ref) < imports_read);
    const I names_export = (v.class_ref > 0) & (v.class_ref - 1 <= lane);
    const I looked_up = (~v.class_ref & names_import) | ((v.class_ref - 1) & names_export) |
                        (static_cast<std::int32_t>(imports_read) & ~(names_import | names_export));
    U no_class{};
    for (std::uint32_t k = 0; k < N; ++k) {
        const std::uint64_t* words = names_export[k] != 0 ? t.own_class_zero : t.imports_not_class;
        no_class[k] =
            bit_at(words, static_cast<std::uint32_t>(looked_up[k])) ^ static_cast<std::uint32_t>(names_export[k] & 1);
    }

    const auto name_index = reinterpret_cast<U>(v.object_name);
    U bits = object_outside_lanes<N>(v.class_ref, import_bound, export_bound) << class_outside |
             no_class << class_not_class | object_outside_lanes<N>(v.super_ref, import_bound, export_bound) << super_outside |
             object_outside_lanes<N>(v.package, import_bound, export_bound) << package_outside |
             lane_ones(name_index >= t.name_bound) << object_name | lane_ones(v.serial_size < 0) << size_negative;
    // Placed data starts below 2^31 and ends below 2^32, so it is tested in 32 bits.
    const I has_data = v.serial_size > 0;
    const I placed = has_data & (v.serial_offset >= 0);
    const auto start_bits = reinterpret_cast<U>(v.serial_offset);
    const I start = biased<N>(start_bits);
    const I end = biased<N>(start_bits + reinterpret_cast<U>(v.serial_size));
    bits |= lane_ones(has_data & (v.serial_offset < 0)) << offset_negative;
    bits |= lane_ones(placed & (end > biased<N>(file_size))) << past_end;
    I overlaps{};
    for (int k = 0; k < 4; ++k)
        overlaps |= (start < biased<N>(t.table_ends[k])) & (biased<N>(t.table_starts[k]) < end) &
                    (I{} + static_cast<std::int32_t>(1u << (first_overlap + k)));
    bits |= reinterpret_cast<U>(overlaps & placed);

    // What is judged once the export table is read: rare in a sound package, so looked at lane
    // by lane only when some lane has any of it. Data that ends past the export table's start is
    // inside the table when it starts before the table's end, known already when it starts
    // before this entry's end.
    const I later_class = (v.class_ref > 0) & (v.class_ref - 1 > lane) & (v.class_ref <= export_bound);
    const I reaches_table = placed & (end > biased<N>(static_cast<std::uint32_t>(t.export_offset)));
    const I known_inside = reaches_table & (start < biased<N>(entry_end));
    const I maybe_inside = reaches_table & ~known_inside & (start < biased<N>(file_size));
    if (!any_lane(later_class | reaches_table)) return bits;
    note_lanes<N>(t.later_classes, later_class, index, v.class_ref);
    const std::uint32_t inside = lane_bits(known_inside);
    if (inside != 0) {
        t.data_in_export_table += static_cast<std::uint64_t>(std::popcount(inside));
        t.first_data_in_export_table =
            std::min(t.first_data_in_export_table, index + static_cast<std::uint32_t>(std::countr_zero(inside)));
    }
    note_lanes<N>(t.maybe_in_export_table, maybe_inside, index, v.serial_offset);
    return bits;
}

// check_exports for one export that ends at entry_end in the file.
[[gnu::always_inline]] inline std::uint32_t check_export(ExportTally& t, std::uint32_t index, const ExportValues& v,
                                                         std::int64_t entry_end) {
    const LanesU<1> end = {static_cast<std::uint32_t>(std::min<std::int64_t>(entry_end, UINT32_MAX))};
    return check_exports<1>(t, index, one_lane(v), end)[0];
}

// The order of an export's findings within the entry: by field in layout order, and within a
// field by the order in which its tests are listed.
int order_within_export(const Finding& finding) {
    const auto field = static_cast<int>(std::find(export_fields.begin(), export_fields.end(), finding.field) -
                                        export_fields.begin());
    int within = 0;
    switch (finding.cause) {
    case Cause::class_import_not_class:
    case Cause::class_export_not_class:
    case Cause::outer_cycle:
    case Cause::serial_past_end: within = 1; break;
    case Cause::serial_overlaps: within = 2 + static_cast<int>(finding.other_table); break;
    default: break;
    }
    return field * 16 + within;
}

bool export_finding_before(const Finding& a, const Finding& b) {
    if (*a.index != *b.index) return *a.index < *b.index;
    return order_within_export(a) < order_within_export(b);
}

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
        if (class_name_count_ < few_class_names) class_name_indexes_[class_name_count_] = static_cast<std::uint32_t>(index);
        ++class_name_count_;
        class_names_.words()[index / 64] |= std::uint64_t{1} << (index % 64);
    }
    bool read_length_prefixed_name(std::uint32_t index);
    bool read_zero_terminated_name(std::uint32_t index);
    std::int64_t first_zero_among_next(std::int64_t n, unsigned char* first_bytes, std::size_t first_wanted);
    std::int64_t first_zero_character_among_next(std::int64_t n, unsigned char* first_bytes, std::size_t first_wanted);
    bool read_utf16_name(std::uint32_t index, std::int64_t at, std::int32_t length);
    void read_imports();
    void note_import(std::uint32_t index, const ImportFields& f, std::uint64_t& only_counted);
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
    void find_outer_cycles();
    void add_later_export_findings(std::size_t first_kept_export);
    std::uint64_t count_later_export_findings(std::uint32_t& first_index) const;
    std::uint32_t later_finding_bits(std::uint32_t index, const ExportFields& f) const;
    void reread_exports_for_later_findings(std::uint32_t last_kept, bool count, std::uint64_t wanted,
                                           std::vector<Finding>& later);
    Finding outer_cycle_finding(std::uint32_t index, const ExportFields& f) const;
    void check_overlaps();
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
    // The names that are "Class", while there are few: a package names it once, and comparing
    // with a few numbers costs less than looking up a bit far away in a large table.
    static constexpr std::size_t few_class_names = 4;
    std::array<std::uint32_t, few_class_names> class_name_indexes_{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    std::size_t class_name_count_ = 0;
    Bits imports_not_class_;                     // per import: its ClassName is known not to be "Class"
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
    // The header and the tables read whole, which an export's data must not share bytes with;
    // the export table's own extent is known only once it is read.
    std::array<std::pair<Table, Extent>, 5> overlap_tables_{};
    static constexpr std::size_t export_table_slot = 4;
};

void DeepReading::seek(std::int64_t position) {
    if (!stream_.seek(position)) throw package::IoFailure::of_positioning(stream_);
}

// Where entries of at most `longest` bytes can be read where they lie in the buffer: up to the
// last offset at which such an entry lies whole both in the file and in the buffer, with
// `margin` bytes after it that the word decoders read. None when not even one fits. The value
// lengths are noted for the buffer only when asked for: names have no use for them.
std::optional<DeepReading::BufferedSpan> DeepReading::buffered_span(std::size_t longest, std::size_t margin,
                                                                    bool with_lengths) {
    std::size_t available = 0;
    const unsigned char* bytes = stream_.buffered(available);
    const std::int64_t position = stream_.wide_position();
    const std::int64_t file_left = size_ - position;
    if (available < longest + margin || file_left < static_cast<std::int64_t>(longest)) return std::nullopt;
    const std::size_t last_start = std::min(available - longest - margin, static_cast<std::size_t>(file_left) - longest);
    return BufferedSpan{bytes, with_lengths ? stream_.buffered_value_lengths() : nullptr, position, last_start};
}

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

bool DeepReading::read_header(const unsigned char* bytes, std::size_t length) {
    const std::uint32_t version = package::little_endian_u32(bytes + header_field::version);
    header_.file_version = static_cast<std::uint16_t>(version & 0xFFFFu);
    header_.licensee = static_cast<std::uint16_t>(version >> 16);
    if (header_.file_version < first_covered_version || header_.file_version > last_covered_version) {
        const bool too_old = header_.file_version < first_covered_version;
        findings_.add_table_level(make_finding(too_old ? Cause::version_too_old : Cause::version_too_new,
                                               Table::header, header_field::version, header_.file_version,
                                               too_old ? first_covered_version : last_covered_version));
        return false;
    }
    if (static_cast<std::int64_t>(length) < header_.size()) {
        findings_.add_table_level(make_finding(Cause::header_cut_short, Table::header, 0, header_.size(), size_));
        return false;
    }
    auto field = [&](std::uint64_t at) { return as_int32(package::little_endian_u32(bytes + at)); };
    header_.name_count = field(header_field::name_count);
    header_.name_offset = field(header_field::name_offset);
    header_.export_count = field(header_field::export_count);
    header_.export_offset = field(header_field::export_offset);
    header_.import_count = field(header_field::import_count);
    header_.import_offset = field(header_field::import_offset);
    if (header_.heritage_layout()) {
        header_.heritage_count = field(header_field::heritage_count);
        header_.heritage_offset = field(header_field::heritage_offset);
    } else {
        header_.generation_count = field(header_field::generation_count);
    }
    header_extent_ = {0, header_.size(), true};
    name_bound_ = std::max(header_.name_count, 0);
    import_bound_ = std::max(header_.import_count, 0);
    export_bound_ = std::max(header_.export_count, 0);
    return true;
}

void DeepReading::check_generations() {
    const std::int32_t count = header_.generation_count;
    if (count < 0) {
        Finding finding = make_finding(Cause::count_negative, Table::generations, header_field::generation_count,
                                       count, size_);
        finding.header_field = "GenerationCount";
        findings_.add_table_level(finding);
        return;
    }
    if (count == 0) {
        findings_.add_table_level(
            make_finding(Cause::no_generations, Table::generations, header_field::generation_count, 0, 1));
        return;
    }
    const std::int64_t start = generation_layout_header_size;
    const std::int64_t fitting = (size_ - start) / generation_entry_size;
    if (count > fitting) {
        const std::int64_t entry = start + fitting * generation_entry_size;
        const bool export_count_fits = size_ - entry >= 4;
        const std::int64_t at = entry + (export_count_fits ? 4 : 0);
        findings_.add_table_level(entry_finding(Cause::runs_past_end, Table::generations,
                                                static_cast<std::uint32_t>(fitting),
                                                export_count_fits ? "NameCount" : "ExportCount", at, at, size_));
        return;
    }
    const std::int64_t last = start + (count - 1) * generation_entry_size;
    header_extent_.end = start + count * generation_entry_size;
    seek(last);
    unsigned char bytes[generation_entry_size];
    StreamSource(stream_, size_).take(bytes, sizeof bytes);
    const auto index = static_cast<std::uint32_t>(count - 1);
    const std::int32_t exports = as_int32(package::little_endian_u32(bytes));
    const std::int32_t names = as_int32(package::little_endian_u32(bytes + 4));
    if (exports != header_.export_count)
        findings_.add_table_level(entry_finding(Cause::generation_count_differs, Table::generations, index,
                                                "ExportCount", last, exports, header_.export_count));
    if (names != header_.name_count)
        findings_.add_table_level(entry_finding(Cause::generation_count_differs, Table::generations, index,
                                                "NameCount", last + 4, names, header_.name_count));
}


void DeepReading::check_heritage() {
    const TablePlace place{Table::heritage,   header_.heritage_count,    header_.heritage_offset,
                           "HeritageCount",   header_field::heritage_count, "HeritageOffset",
                           header_field::heritage_offset};
    if (!table_can_be_read(place)) return;
    heritage_readable_ = true;
    const std::int64_t start = header_.heritage_offset;
    const std::int64_t fitting = (size_ - start) / heritage_entry_size;
    if (header_.heritage_count > fitting) {
        const std::int64_t at = start + fitting * heritage_entry_size;
        findings_.add_table_level(entry_finding(Cause::runs_past_end, Table::heritage,
                                                static_cast<std::uint32_t>(fitting), "GUID", at, at, size_));
        return;
    }
    heritage_ = {start, start + header_.heritage_count * heritage_entry_size, true};
}

// A table is read when it has entries, and its offset lies inside the file.
bool DeepReading::table_can_be_read(const TablePlace& place) {
    auto table_finding = [&](Cause cause, std::uint64_t at, std::int64_t value, std::string_view field) {
        Finding finding = make_finding(cause, place.table, at, value, size_);
        finding.header_field = field;
        findings_.add_table_level(finding);
    };
    if (place.count < 0) {
        table_finding(Cause::count_negative, place.count_at, place.count, place.count_field);
        return false;
    }
    if (place.count == 0) return false;
    if (place.offset < 0) {
        table_finding(Cause::offset_negative, place.offset_at, place.offset, place.offset_field);
        return false;
    }
    if (place.offset >= size_) {
        table_finding(Cause::starts_past_end, place.offset_at, place.offset, place.offset_field);
        return false;
    }
    return true;
}

// Reserving for the entries the file can hold keeps a lying count from costing anything.
std::size_t entries_that_fit(std::int32_t count, std::int64_t offset, std::int64_t file_size,
                             std::int64_t smallest_entry) {
    const std::int64_t fitting = (file_size - offset) / smallest_entry + 1;
    return static_cast<std::size_t>(std::min<std::int64_t>(count, fitting));
}

void DeepReading::read_names() {
    const TablePlace place{Table::names, header_.name_count, header_.name_offset, "NameCount",
                           header_field::name_count, "NameOffset", header_field::name_offset};
    if (!table_can_be_read(place)) return;
    names_readable_ = true;
    seek(header_.name_offset);
    class_names_.assign_zeros(entries_that_fit(header_.name_count, header_.name_offset, size_, smallest_name_entry) + 1);
    const bool length_prefixed = header_.file_version > last_zero_terminated_names;
    const auto count = static_cast<std::uint32_t>(header_.name_count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (length_prefixed) {
            i += read_sound_short_names(count - i);
            if (i == count) break;
        }
        const bool read = length_prefixed ? read_length_prefixed_name(i) : read_zero_terminated_name(i);
        if (!read) return;
    }
    names_ = {header_.name_offset, stream_.wide_position(), true};
}

// Consumes the next bytes up to and including the first zero among the next n, or all n when
// there is none, and tells where the zero is (n when none). The first bytes are copied out.
std::int64_t DeepReading::first_zero_among_next(std::int64_t n, unsigned char* first_bytes,
                                                std::size_t first_wanted) {
    std::int64_t done = 0;
    while (done < n) {
        std::size_t available = 0;
        const unsigned char* bytes = stream_.buffered(available);
        if (available == 0) {
            unsigned char byte = 0;
            StreamSource(stream_, size_).take(&byte, 1);
            if (static_cast<std::size_t>(done) < first_wanted) first_bytes[done] = byte;
            if (byte == 0) return done;
            ++done;
            continue;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(n - done, static_cast<std::int64_t>(available)));
        const auto* zero = static_cast<const unsigned char*>(std::memchr(bytes, 0, take));
        const std::size_t scanned = zero != nullptr ? static_cast<std::size_t>(zero - bytes) + 1 : take;
        if (static_cast<std::size_t>(done) < first_wanted)
            std::memcpy(first_bytes + done, bytes, std::min(scanned, first_wanted - static_cast<std::size_t>(done)));
        stream_.advance_within_buffer(scanned);
        if (zero != nullptr) return done + static_cast<std::int64_t>(scanned) - 1;
        done += static_cast<std::int64_t>(take);
    }
    return n;
}

// The same for n UTF-16 characters of two bytes: consumes them up to and including the first
// that is 0, or all n, and tells where that character is (n when none). The first bytes are
// copied out.
std::int64_t DeepReading::first_zero_character_among_next(std::int64_t n, unsigned char* first_bytes,
                                                          std::size_t first_wanted) {
    std::int64_t done = 0;
    while (done < n) {
        std::size_t available = 0;
        const unsigned char* bytes = stream_.buffered(available);
        const auto wanted_from = static_cast<std::size_t>(2 * done);
        if (available < 2) {
            // A character across the buffer's end: its two bytes through the stream.
            unsigned char character[2];
            StreamSource(stream_, size_).take(character, sizeof character);
            for (std::size_t k = 0; k < 2; ++k)
                if (wanted_from + k < first_wanted) first_bytes[wanted_from + k] = character[k];
            if ((character[0] | character[1]) == 0) return done;
            ++done;
            continue;
        }
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(n - done, static_cast<std::int64_t>(available / 2)));
        std::size_t zero = 0;
        while (zero < take && (bytes[2 * zero] | bytes[2 * zero + 1]) != 0) ++zero;
        const std::size_t scanned = zero < take ? zero + 1 : take;
        if (wanted_from < first_wanted)
            std::memcpy(first_bytes + wanted_from, bytes, std::min(2 * scanned, first_wanted - wanted_from));
        stream_.advance_within_buffer(2 * scanned);
        if (zero < take) return done + static_cast<std::int64_t>(zero);
        done += static_cast<std::int64_t>(take);
    }
    return n;
}

// The length of a sound short name's entry from a buffer offset, for the walks: its length
// byte (which counts the terminator), its bytes and its flags. Any other first byte gives a
// length too, so that a walk goes on; the name there is the one the reading stops at.
struct ShortNameLengthAt {
    const unsigned char* bytes;
    const unsigned char* lengths;  // not used: names need no value lengths
    [[gnu::always_inline]] std::size_t operator()(std::size_t at) const {
        return 1 + (bytes[at] & package::compact_index::largest_one_byte_value) + name_flags_size;
    }
};

// Whether the characters of a name of at most 62 have a zero after them and none among them.
// A name of fewer than 32 characters is tested by one look at 32 bytes from `name`, which the
// span holds: it holds a whole entry of the longest short name after each name's start.
[[gnu::always_inline]] inline bool short_name_is_whole(const unsigned char* name, std::size_t characters) {
    if (characters < 32) return first_zero_among_32(name) == characters;
    return package::first_zero_byte_up_to(name, characters) == characters;
}

// The common case, read where it lies in the buffer: sound names whose length is one byte (at
// most 62 characters), that the buffer holds whole and that end inside the file, their starts
// found first by the walks. Stops before any other name, which read_length_prefixed_name reads.
// Returns how many names were read, at most `left`.
std::uint32_t DeepReading::read_sound_short_names(std::uint32_t left) {
    constexpr auto longest_length = static_cast<std::size_t>(package::compact_index::largest_one_byte_value);
    constexpr std::size_t shortest_entry = 1 + name_flags_size;
    constexpr std::size_t longest_entry = 1 + longest_length + name_flags_size;
    // A name that is not a sound short name ends the walks' use; so that names of other kinds
    // between short ones do not have each a whole span walked, a walk takes at most twice as
    // many names as the last one could use, and 16 more. The span leaves a margin after its
    // last entry for the zero test, which reads whole words: up to 7 bytes past a terminator.
    const std::size_t most = std::min<std::size_t>(left, short_names_to_walk_);
    const std::optional<WalkedSpan> walked =
        walk_buffered_span<ShortNameLengthAt>(shortest_entry, longest_entry, most, false);
    if (!walked) return 0;
    const unsigned char* bytes = walked->span.bytes;
    const std::uint32_t* starts = walked->starts;
    const std::size_t found = walked->found;
    std::uint32_t read = 0;
    const std::size_t first = class_names_.size();
    for (; read < found; ++read) {
        const std::size_t at = starts[read];
        const std::size_t length = bytes[at];
        if (length - 1 >= longest_length) break;  // 0, or a length of more than one byte
        const unsigned char* name = bytes + at + 1;
        const std::size_t characters = length - 1;
        if (!short_name_is_whole(name, characters)) break;
        if (is_class_name(name, characters)) note_class_name(first + read);
    }
    class_names_.assign_size(first + read);
    stream_.advance_within_buffer(starts[read]);
    short_names_to_walk_ = 2 * std::size_t{read} + 16;
    return read;
}

// A name as the engine reads it from file version 64: a CompactIndex length that counts the
// terminating zero, the bytes (or, for a negative length, UTF-16 characters), the flags. The table's reading stops at the first that cannot be read.
bool DeepReading::read_length_prefixed_name(std::uint32_t index) {
    StreamSource source(stream_, size_);
    const std::int64_t at = source.position();
    std::int32_t length = 0;
    if (!source.compact(length)) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    if (length < 0) return read_utf16_name(index, at, length);
    if (length == 0) {
        add_entry(Cause::name_length_not_positive, Table::names, index, "Name", at, length, {});
        return false;
    }
    if (source.position() + length > size_) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    unsigned char first[8] = {};
    const std::int64_t zero = first_zero_among_next(length, first, sizeof first);
    if (zero != length - 1) {
        const Cause cause = zero < length ? Cause::name_with_zero_inside : Cause::name_without_final_zero;
        add_entry(cause, Table::names, index, "Name", at, length, {});
        return false;
    }
    const std::int64_t characters = length - 1;
    if (characters > longest_name)
        add_entry(Cause::name_too_long, Table::names, index, "Name", at, characters, longest_name);
    note_name(is_class_name(first, static_cast<std::size_t>(characters)));
    const std::int64_t flags_at = source.position();
    if (flags_at + name_flags_size > size_) {
        runs_past_end(Table::names, index, "Flags", flags_at);
        return false;
    }
    stream_.move(name_flags_size);
    return true;
}

// A negative length -L is a name of L UTF-16 characters, two bytes each, of which the last is
// 0; then the flags, as for any name. The stream is right after the length.
bool DeepReading::read_utf16_name(std::uint32_t index, std::int64_t at, std::int32_t length) {
    const std::int64_t characters_with_zero = -std::int64_t{length};
    if (stream_.wide_position() + 2 * characters_with_zero > size_) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    unsigned char first[16] = {};
    const std::int64_t zero = first_zero_character_among_next(characters_with_zero, first, sizeof first);
    if (zero != characters_with_zero - 1) {
        const Cause cause = zero < characters_with_zero ? Cause::utf16_name_with_zero_inside
                                                        : Cause::utf16_name_without_final_zero;
        add_entry(cause, Table::names, index, "Name", at, length, {});
        return false;
    }
    const std::int64_t characters = characters_with_zero - 1;
    if (characters > longest_name)
        add_entry(Cause::name_too_long, Table::names, index, "Name", at, characters, longest_name);
    note_name(is_utf16_class_name(first, static_cast<std::size_t>(characters)));
    const std::int64_t flags_at = stream_.wide_position();
    if (flags_at + name_flags_size > size_) {
        runs_past_end(Table::names, index, "Flags", flags_at);
        return false;
    }
    stream_.move(name_flags_size);
    return true;
}

// Up to file version 63 a name is its bytes up to a zero, then the flags.
bool DeepReading::read_zero_terminated_name(std::uint32_t index) {
    const std::int64_t at = stream_.wide_position();
    unsigned char first[8] = {};
    const std::int64_t characters = first_zero_among_next(size_ - at, first, sizeof first);
    if (characters == size_ - at) {
        runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    if (characters > longest_name)
        add_entry(Cause::name_too_long, Table::names, index, "Name", at, characters, longest_name);
    note_name(is_class_name(first, static_cast<std::size_t>(characters)));
    const std::int64_t flags_at = stream_.wide_position();
    if (flags_at + name_flags_size > size_) {
        runs_past_end(Table::names, index, "Flags", flags_at);
        return false;
    }
    stream_.move(name_flags_size);
    return true;
}

void DeepReading::read_imports() {
    const TablePlace place{Table::imports, header_.import_count, header_.import_offset, "ImportCount",
                           header_field::import_count, "ImportOffset", header_field::import_offset};
    if (!table_can_be_read(place)) return;
    imports_readable_ = true;
    seek(header_.import_offset);
    imports_not_class_.assign_zeros(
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
            imports_not_class_.assign_size(i);
            findings_.count_entries(only_counted);
            runs_past_end(Table::imports, i, import_fields[static_cast<std::size_t>(failed)],
                          fields.at[static_cast<std::size_t>(failed)]);
            return;
        }
        note_import(i, fields, only_counted);
        ++i;
    }
    imports_not_class_.assign_size(count);
    findings_.count_entries(only_counted);
    imports_ = {header_.import_offset, stream_.wide_position(), true};
}

// The offset of each field in an import entry in the buffer, from the value lengths noted for
// its bytes, and the entry's length.
[[gnu::always_inline]] inline std::array<std::size_t, 4> import_field_offsets(const unsigned char* length) {
    const std::size_t class_name_at = length[0];
    const std::size_t package_at = class_name_at + length[class_name_at];
    return {0, class_name_at, package_at, package_at + 4};
}
[[gnu::always_inline]] inline std::size_t import_length(const unsigned char* length) {
    const std::size_t object_name_at = import_field_offsets(length)[3];
    return object_name_at + length[object_name_at];
}
inline std::size_t ImportLengthAt::operator()(std::size_t at) const { return import_length(lengths + at); }

template <std::size_t N>
struct ImportLanes {
    LanesI<N> class_package, class_name, package, object_name;
};
using ImportBlockValues = ImportLanes<block_size>;

// The values of the block of imports that start at the buffer offsets given.
[[gnu::always_inline]] inline ImportBlockValues gather_import_block(const unsigned char* bytes,
                                                                    const unsigned char* lengths,
                                                                    const std::uint32_t* starts) {
    BlockPlaces places(lengths, starts);
    ImportBlockValues v;
    v.class_package = decode_block_at(bytes, places.at);
    places.pass_value();
    v.class_name = decode_block_at(bytes, places.at);
    places.pass_value();
    v.package = words_at(bytes, places.at);
    places.pass_word();
    v.object_name = decode_block_at(bytes, places.at);
    return v;
}

// For each lane's ClassName, all ones when it is known not to be "Class": a name read that is
// not, or an index outside the name table.
template <std::size_t N>
[[gnu::always_inline]] inline LanesI<N> known_not_class(const ClassNames& names, LanesI<N> class_name) {
    const auto name = reinterpret_cast<LanesU<N>>(class_name);
    const LanesI<N> was_read = name < names.read;
    LanesI<N> is_class{};
    if (names.few) {
        for (const std::uint32_t index : names.few_indexes) is_class |= name == index;
    } else {
        for (std::uint32_t k = 0; k < N; ++k)
            is_class[k] = -static_cast<std::int32_t>(bit_at(names.words, was_read[k] != 0 ? name[k] : names.read));
    }
    return (was_read & ~is_class) | (~was_read & (name >= names.in_table));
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
    std::uint64_t* not_class = imports_not_class_.words();
    std::uint64_t counted = only_counted;
    BlockU counted_in_lanes{};
    bool room = findings_.has_room();
    std::size_t k = 0;
    for (; k + block_size <= found; k += block_size, index += block_size) {
        const ImportBlockValues v = gather_import_block(bytes, lengths, starts + k);
        const BlockU bits = check_imports<block_size>(bounds, v);
        set_block_bits(not_class, index, lane_bits(known_not_class<block_size>(class_names, v.class_name)));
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
        set_lane_bits<1>(not_class, index, lane_bits(known_not_class<1>(class_names, lanes.class_name)));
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
    set_lane_bits<1>(imports_not_class_.words(), index,
                     lane_bits(known_not_class<1>(class_names_in_table(), lanes.class_name)));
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
    names.few = class_name_count_ <= few_class_names;
    names.few_indexes = class_name_indexes_;
    names.words = class_names_.words();
    return names;
}

// The tables whose extents are known before the export table is read: the header, the heritage
// table, the names and the imports. The export table's own takes its place once it is read.
void DeepReading::set_overlap_tables() {
    auto usable = [](const Extent& extent) { return extent.usable() ? extent : Extent{}; };
    overlap_tables_ = {{{Table::header, usable(header_extent_)},
                        {Table::heritage, usable(heritage_)},
                        {Table::names, usable(names_)},
                        {Table::imports, usable(imports_)},
                        {Table::exports, Extent{}}}};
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
    t.imports_not_class = imports_not_class_.words();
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
inline std::array<std::size_t, 7> export_field_offsets(const unsigned char* length) {
    std::array<std::size_t, 7> field{};
    field[1] = length[0];
    field[2] = field[1] + length[field[1]];
    field[3] = field[2] + 4;
    field[4] = field[3] + length[field[3]];
    field[5] = field[4] + 4;
    field[6] = field[5] + length[field[5]];
    return field;
}

// The length of the export that starts here in the buffer.
[[gnu::always_inline]] inline std::size_t export_length(const unsigned char* entry, const unsigned char* length) {
    const std::array<std::size_t, 7> field = export_field_offsets(length);
    const bool has_offset = package::compact_index::is_not_zero_of_length_from_word(entry + field[5], length[field[5]]);
    return field[6] + (length[field[6]] & (0u - std::size_t{has_offset}));
}
inline std::size_t ExportLengthAt::operator()(std::size_t at) const { return export_length(bytes + at, lengths + at); }

// The values of the block of exports that start at the buffer offsets given.
[[gnu::always_inline]] inline ExportBlockValues gather_export_block(const unsigned char* bytes,
                                                                    const unsigned char* lengths,
                                                                    const std::uint32_t* starts) {
    BlockPlaces places(lengths, starts);
    ExportBlockValues v;
    v.class_ref = decode_block_at(bytes, places.at);
    places.pass_value();
    v.super_ref = decode_block_at(bytes, places.at);
    places.pass_value();
    v.package = words_at(bytes, places.at);
    places.pass_word();
    v.object_name = decode_block_at(bytes, places.at);
    places.pass_value(4);  // and ObjectFlags
    v.serial_size = decode_block_at(bytes, places.at);
    places.pass_value();
    // The engine reads SerialOffset after any SerialSize but 0.
    v.serial_offset = decode_block_at(bytes, places.at) & (v.serial_size != 0);
    return v;
}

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
        const ExportBlockValues v = gather_export_block(bytes, lengths, starts + k);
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
    if (has(offset_negative))
        add_entry(Cause::serial_offset_negative, Table::exports, index, export_fields[6], f.at[6], f.serial_offset,
                  size_);
    if (has(past_end))
        add_entry(Cause::serial_past_end, Table::exports, index, export_fields[6], f.at[6],
                  std::int64_t{f.serial_offset} + f.serial_size, size_);
    for (std::size_t k = 0; k < export_table_slot; ++k) {
        if (!has(first_overlap + static_cast<int>(k))) continue;
        const auto& [table, extent] = overlap_tables_[k];
        add_entry(Cause::serial_overlaps, Table::exports, index, export_fields[6], f.at[6], f.serial_offset,
                  extent.start, table);
    }
}

// Each export has one outer, so the Package references form chains that end at 0, at an import,
// or in a cycle. Every chain is followed once, each export it passes marked in its own outer
// (one look-up far away in the table per step, not two), up to an export followed before: on
// this chain's way (counted from its start) a cycle closes there, else the chain joined one
// followed earlier. A chain starts only at an export whose outer is itself or a later export
// (see below), and the outers are kept only from the first such export on: an export before it
// is on no cycle, and is taken as the end of any chain that reaches it.
[[gnu::noinline]] void DeepReading::find_outer_cycles() {
    if (export_outers_.outers.get() == nullptr) return;
    const std::size_t count = exports_read_;
    const std::size_t first = first_outer_;
    exports_lowest_of_cycle_.assign_zeros(count + 1);
    exports_lowest_of_cycle_.assign_size(count + 1);
    OuterRooms& kept = export_outers_;
    // Export i's outer, where it is an export, else nullptr.
    auto outer_of = [&](std::size_t i) { return kept.outer_of(i - first); };
    // The export that an outer names, or count for none (or one before the first kept, or not
    // read).
    auto named = [&](std::uint32_t outer) -> std::size_t {
        const std::uint32_t package = outer & ~followed;
        return package > first && package <= count ? package - 1 : count;
    };
    auto outer = [&](std::size_t i) -> std::size_t {
        const std::uint32_t* at = outer_of(i);
        return at == nullptr ? count : named(*at);
    };
    // Most chains end at once: at 0, at an import, or at an export already followed. One whose
    // outer is an earlier export ends there too, without a look-up far away: every export that
    // an earlier start reaches was followed from it, so this one, not followed, is on no cycle,
    // and a cycle's lowest export has its outer at or after itself. So a chain starts only at an
    // export not followed yet whose outer is itself or a later export: outer start + 1 to
    // count, one unsigned comparison (with `followed` set an outer is past any count). The
    // export loops noted the exports whose outer is itself or a later export, a bit each, so the
    // search goes over those bits rather than over the outers.
    auto starts_chain = [&](std::size_t start) {
        const std::uint32_t* at = outer_of(start);
        return at != nullptr && *at - start - 1 < count - start;
    };
    const std::uint64_t* const noted = export_outers_.chain_starts.get();
    const std::size_t noted_words = (count - first) / 64 + 1;
    std::size_t word = 0;
    std::uint64_t bits = noted[0];
    // A chain's first step lands anywhere in the table. The starts are found some way ahead of
    // the chains followed, and where the outer of each one's first step is kept fetched then,
    // so that the processor waits for several of them at once rather than for each in turn.
    constexpr std::size_t starts_ahead = 16;
    auto find_next_start = [&]() -> std::size_t {
        while (bits == 0) {
            if (word + 1 == noted_words) return count;  // asked again once the bits are all passed
            bits = noted[++word];
        }
        const std::size_t start = first + word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        if (start < count && starts_chain(start)) {
            const std::size_t step = *outer_of(start) - 1 - first;
            __builtin_prefetch(&kept.with_outer[step / 64]);
            __builtin_prefetch(&kept.outers_before[step / 64]);
        }
        return start;
    };
    std::array<std::size_t, starts_ahead> next_starts{};
    for (std::size_t& next : next_starts) next = find_next_start();
    for (std::size_t slot = 0;; slot = (slot + 1) % starts_ahead) {
        const std::size_t start = next_starts[slot];
        if (start >= count) break;
        next_starts[slot] = find_next_start();
        if (!starts_chain(start)) continue;  // followed since it was found
        std::size_t i = start;
        std::size_t steps = 0;
        // The chain ends at an export whose outer is no export kept (i becomes count), or at one
        // followed before.
        for (;;) {
            std::uint32_t* at = outer_of(i);
            if (at == nullptr) {
                i = count;
                break;
            }
            if ((*at & followed) != 0) break;
            *at |= followed;
            ++steps;
            i = named(*at);
            if (i == count) break;
        }
        if (i == count) continue;
        // The chain stopped at i, followed before: a cycle closes when i is one of the exports
        // this chain passed.
        bool closes = false;
        for (std::size_t k = 0, on_way = start; k < steps && !closes; ++k, on_way = outer(on_way)) closes = on_way == i;
        if (!closes) continue;
        std::size_t lowest = i;
        for (std::size_t j = outer(i); j != i; j = outer(j)) lowest = std::min(lowest, j);
        exports_lowest_of_cycle_.words()[lowest / 64] |= std::uint64_t{1} << (lowest % 64);
    }
}

// The findings known only once the export table is read, counted from what was kept; the index
// of the first of them is set (UINT32_MAX when there is none).
std::uint64_t DeepReading::count_later_export_findings(std::uint32_t& first_index) const {
    std::uint64_t count = 0;
    first_index = UINT32_MAX;
    for (const Deferred::Entry& entry : later_classes_) {
        const auto named = static_cast<std::uint32_t>(entry.value - 1);
        const bool finding = named < exports_read_ && !exports_own_class_zero_[named];
        count += finding;
        if (finding) first_index = std::min(first_index, entry.index);
    }
    const std::uint64_t* lowest = exports_lowest_of_cycle_.words();
    for (std::size_t w = 0; w * 64 < exports_lowest_of_cycle_.size(); ++w) {
        if (lowest[w] == 0) continue;
        count += static_cast<std::uint64_t>(std::popcount(lowest[w]));
        first_index = std::min(first_index, static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(lowest[w]))));
    }
    if (exports_.whole) {
        count += data_in_export_table_;
        first_index = std::min(first_index, first_data_in_export_table_);
        for (const Deferred::Entry& entry : maybe_in_export_table_) {
            const bool finding = entry.value < exports_.end;
            count += finding;
            if (finding) first_index = std::min(first_index, entry.index);
        }
    }
    return count;
}

// Bits of the findings known only once the export table is read: 1 a Class that names a later
// export that is no class, 2 an outer cycle found lowest here, 4 data inside the export table.
std::uint32_t DeepReading::later_finding_bits(std::uint32_t index, const ExportFields& f) const {
    const auto named = static_cast<std::int64_t>(f.class_ref) - 1;
    const bool later_no_class = named > index && named < exports_read_ &&
                                !exports_own_class_zero_[static_cast<std::size_t>(named)];
    const bool cycle = exports_lowest_of_cycle_.size() != 0 && exports_lowest_of_cycle_[index];
    const Extent& table = overlap_tables_[export_table_slot].second;
    const std::int64_t end = std::int64_t{f.serial_offset} + f.serial_size;
    const bool inside = f.serial_size > 0 && f.serial_offset >= 0 && f.serial_offset < table.end && table.start < end;
    return static_cast<std::uint32_t>(later_no_class) | static_cast<std::uint32_t>(cycle) << 1 |
           static_cast<std::uint32_t>(inside) << 2;
}

Finding DeepReading::outer_cycle_finding(std::uint32_t index, const ExportFields& f) const {
    Finding finding = entry_finding(Cause::outer_cycle, Table::exports, index, export_fields[2], f.at[2], f.package, {});
    std::int64_t steps = 1;
    // Every export on a cycle has an outer that is an export, kept.
    auto next = [&](std::size_t j) -> std::size_t {
        return (export_outers_.outers[export_outers_.place_of(j - first_outer_)] & ~followed) - 1;
    };
    for (std::size_t j = next(index); j != index; j = next(j)) ++steps;
    finding.steps = steps;
    return finding;
}

// Reads the export table again for the places of its later findings, up to the export of the
// last finding kept (all of them when there is room), and until `wanted` are found; with `count`
// every one of them on the way is counted too.
void DeepReading::reread_exports_for_later_findings(std::uint32_t last_kept, bool count, std::uint64_t wanted,
                                                    std::vector<Finding>& later) {
    seek(header_.export_offset);
    ExportFields fields;
    std::uint64_t found = 0;
    const std::uint64_t end = count ? exports_read_ : std::min<std::uint64_t>(exports_read_, std::uint64_t{last_kept} + 1);
    for (std::uint32_t i = 0; i < end && (count || found < wanted); ++i) {
        parse_entry(fields, longest_export_entry);
        const std::uint32_t bits = later_finding_bits(i, fields);
        if (bits == 0) continue;
        const auto n = bit_count(bits);
        found += n;
        if (count) findings_.count_entries(n);
        if (i > last_kept || later.size() >= kept_findings) continue;
        if ((bits & 1u) != 0)
            later.push_back(entry_finding(Cause::class_export_not_class, Table::exports, i, export_fields[0], fields.at[0],
                                          fields.class_ref, {}));
        if ((bits & 2u) != 0) later.push_back(outer_cycle_finding(i, fields));
        if ((bits & 4u) != 0) {
            Finding finding = entry_finding(Cause::serial_overlaps, Table::exports, i, export_fields[6], fields.at[6],
                                            fields.serial_offset, exports_.start);
            finding.other_table = Table::exports;
            later.push_back(finding);
        }
    }
}

[[gnu::noinline]] void DeepReading::add_later_export_findings(std::size_t first_kept_export) {
    if (exports_.usable()) overlap_tables_[export_table_slot].second = exports_;
    const bool reread_all = later_classes_.full() || maybe_in_export_table_.full();
    std::uint32_t first_index = UINT32_MAX;
    const std::uint64_t count = reread_all ? 0 : count_later_export_findings(first_index);
    findings_.count_entries(count);
    if (!reread_all && count == 0) return;
    // Only findings up to the last export finding kept can take a place among the kept ones.
    std::uint32_t last_kept = UINT32_MAX;
    if (findings_.kept_entries() == kept_findings)
        last_kept = findings_.kept_entries() > first_kept_export ? *findings_.last_kept().index : 0;
    const bool none_kept = findings_.kept_entries() == kept_findings && findings_.kept_entries() == first_kept_export;
    if (!reread_all && (none_kept || first_index > last_kept)) return;
    std::vector<Finding> later;
    reread_exports_for_later_findings(last_kept, reread_all, count, later);
    if (!none_kept) findings_.merge_in(first_kept_export, later, export_finding_before);
}

// A table that starts inside the header, and two tables that share bytes (reported at the later
// one in table order).
void DeepReading::check_overlaps() {
    struct Placed {
        Table table;
        bool readable;
        const Extent* extent;
        std::int64_t start;
        std::uint64_t offset_at;
    };
    const std::array<Placed, 4> tables = {{
        {Table::heritage, heritage_readable_, &heritage_, header_.heritage_offset, header_field::heritage_offset},
        {Table::names, names_readable_, &names_, header_.name_offset, header_field::name_offset},
        {Table::imports, imports_readable_, &imports_, header_.import_offset, header_field::import_offset},
        {Table::exports, exports_readable_, &exports_, header_.export_offset, header_field::export_offset},
    }};
    for (std::size_t b = 0; b < tables.size(); ++b) {
        const Placed& later = tables[b];
        if (!later.readable) continue;
        if (later.start < header_extent_.end) {
            Finding finding =
                make_finding(Cause::starts_inside_header, later.table, later.offset_at, later.start, 0);
            finding.other_table = Table::header;
            findings_.add_table_level(finding);
        }
        if (!later.extent->usable()) continue;
        for (std::size_t a = 0; a < b; ++a) {
            const Placed& earlier = tables[a];
            if (!earlier.extent->usable() || !earlier.extent->shares_bytes_with(later.extent->start, later.extent->end))
                continue;
            Finding finding = make_finding(Cause::shares_bytes, later.table, later.offset_at, later.start,
                                           earlier.extent->start);
            finding.other_table = earlier.table;
            findings_.add_table_level(finding);
        }
    }
}

DeepReport DeepReading::read(const unsigned char* header_bytes, std::size_t header_length) {
    DeepReport report;
    report.version_known = true;
    if (read_header(header_bytes, header_length)) {
        if (header_.heritage_layout())
            check_heritage();
        else
            check_generations();
        read_names();
        names_read_ = static_cast<std::uint32_t>(class_names_.size());
        class_names_.push_back_zero();
        read_imports();
        imports_read_ = static_cast<std::uint32_t>(imports_not_class_.size());
        imports_not_class_.push_back_zero();
        set_overlap_tables();
        read_exports();
        check_overlaps();
    }
    report.file_version = header_.file_version;
    report.licensee = header_.licensee;
    findings_.move_into(report);
    return report;
}

constexpr std::size_t version_end = 8;

// The first bytes of the file, as many as the largest header holds.
std::size_t read_header_bytes(package::PackageStream& stream, std::int64_t size, unsigned char* bytes, std::size_t capacity) {
    if (!stream.seek(0)) throw package::IoFailure::of_positioning(stream);
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(capacity)));
    StreamSource(stream, size).take(bytes, wanted);
    return wanted;
}

}  // namespace

std::optional<package::PackageVersion> read_package_version(package::PackageStream& stream, std::uint64_t file_size) {
    unsigned char bytes[version_end] = {};
    const std::size_t length = read_header_bytes(stream, static_cast<std::int64_t>(file_size), bytes, sizeof bytes);
    if (length < version_end || package::little_endian_u32(bytes) != package::package_signature) return std::nullopt;
    const std::uint32_t version = package::little_endian_u32(bytes + 4);
    return package::split_version(version);
}

// Whether the header bytes that an earlier reading took are all that this one would read: the
// first bytes of the file, as many as its layout's header holds (or the file, if shorter).
bool holds_what_is_read(const package::HeaderBytes& known, std::int64_t size) {
    const auto largest = static_cast<std::int64_t>(package::largest_header_size());
    if (known.hold(static_cast<std::size_t>(std::min(size, largest)))) return true;
    const std::optional<package::PackageVersion> version = known.version();
    if (!version) return false;
    const package::GenerationLayout* layout = package::layout_of(version->file_version);
    return layout != nullptr && known.hold(layout->header_size);
}

std::optional<DeepReport> read_package_deeply(package::PackageStream& stream, std::uint64_t file_size,
                                              const package::HeaderBytes* known) {
    unsigned char bytes[generation_layout_header_size] = {};
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(file_size, INT64_MAX));
    std::size_t length = 0;
    if (known != nullptr && holds_what_is_read(*known, size)) {
        length = std::min(known->length, static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof bytes)));
        std::memcpy(bytes, known->bytes.data(), length);
    } else {
        length = read_header_bytes(stream, size, bytes, sizeof bytes);
    }
    if (length < 4 || package::little_endian_u32(bytes) != package::package_signature) return std::nullopt;
    if (length < version_end) {
        DeepReport report;
        report.finding_count = 1;
        report.findings.push_back(make_finding(Cause::header_cut_short, Table::header, 0,
                                               heritage_layout_header_size, size));
        return report;
    }
    return DeepReading(stream, static_cast<std::uint64_t>(size)).read(bytes, length);
}

}  // namespace corvane::deep
