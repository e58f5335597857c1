// What the deep reading keeps of the table entries it reads, and the values of the entries as
// its rules take them: the fields read through a source, the bits kept per entry, the notes kept
// for after the export table, and the tallies that the loops keep in registers.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "deep/lanes.h"
#include "deep/zeroed_room.h"
#include "package/layout.h"

namespace corvane::deep {

constexpr char class_name_text[] = "class";

inline bool is_class_name(const unsigned char* text, std::size_t characters) {
    if (characters != sizeof class_name_text - 1) return false;
    for (std::size_t i = 0; i < characters; ++i)
        if ((text[i] | 0x20u) != static_cast<unsigned char>(class_name_text[i])) return false;
    return true;
}

// The same for a UTF-16 name, its characters two bytes each, little-endian.
inline bool is_utf16_class_name(const unsigned char* text, std::size_t characters) {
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

// The members that take each field of the layouts of the first two generations, in layout
// order: nullptr for a field that no rule takes (an export's ObjectFlags). The parses below go
// by the layouts; these say only where each value goes.
inline constexpr std::array<std::int32_t ImportFields::*, std::size(package::import_entry)> import_field_members = {
    &ImportFields::class_package, &ImportFields::class_name, &ImportFields::package, &ImportFields::object_name};
inline constexpr std::array<std::int32_t ExportFields::*, std::size(package::export_entry)> export_field_members = {
    &ExportFields::class_ref, &ExportFields::super_ref,   &ExportFields::package,      &ExportFields::object_name,
    nullptr,                  &ExportFields::serial_size, &ExportFields::serial_offset};

// Reads field K of an entry through the source, into its member where it has one; false when it
// runs past the end of the file. A field that comes only with serial data is read after any
// value but 0 of the CompactIndex before it (SerialSize, a negative one included), as the
// engine reads it.
template <const auto& Layout, const auto& Members, std::size_t K, class Source, class Fields>
[[gnu::always_inline]] inline bool parse_field(Source& source, Fields& f, std::int32_t& last_value) {
    constexpr package::EntryField field = Layout[K];
    f.at[K] = source.position();
    std::int32_t value = 0;
    if constexpr (field.kind == package::FieldKind::compact_index) {
        bool read = false;
        if constexpr (field.presence == package::Presence::with_serial_data)
            read = source.optional_compact(last_value != 0, value);
        else
            read = source.compact(value);
        if (!read) return false;
        last_value = value;
    } else {
        std::uint32_t word = 0;
        if (!source.word(word)) return false;
        value = as_int32(word);
    }
    if constexpr (Members[K] != nullptr) f.*Members[K] = value;
    return true;
}

template <const auto& Layout, const auto& Members, class Source, class Fields, std::size_t... K>
[[gnu::always_inline]] inline int parse_each_field(Source& source, Fields& f, std::index_sequence<K...>) {
    std::int32_t last_value = 0;
    int failed = -1;
    (void)((parse_field<Layout, Members, K>(source, f, last_value) || (failed = static_cast<int>(K), false)) && ...);
    return failed;
}

// Each returns the number of the field that runs past the end of the file, or -1 when the whole
// entry was read. Inlined into each loop, so that a reading that does not use a field's value
// does not decode it.
template <class Source>
[[gnu::always_inline]] inline int parse_fields(Source& source, ImportFields& f) {
    return parse_each_field<package::import_entry, import_field_members>(
        source, f, std::make_index_sequence<std::size(package::import_entry)>{});
}

template <class Source>
[[gnu::always_inline]] inline int parse_fields(Source& source, ExportFields& f) {
    return parse_each_field<package::export_entry, export_field_members>(
        source, f, std::make_index_sequence<std::size(package::export_entry)>{});
}

// The entries of a table that have something rare, by index while there are few of them: in
// the loops, comparing with a few numbers costs less than looking up a bit far away in a large
// table, as most packages have one or two such entries (the names that are "Class", the imports
// whose ClassName may be it).
struct FewIndexes {
    static constexpr std::size_t room = 4;
    std::array<std::uint32_t, room> indexes{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    std::size_t count = 0;

    bool few() const { return count <= room; }
    void note(std::uint32_t index) {
        if (count < room) indexes[count] = index;
        ++count;
    }
    // All ones in each lane whose number is one of the few noted, while they are few. A room not
    // taken holds UINT32_MAX, the number of no entry read.
    template <class V>
    [[gnu::always_inline]] SignedOf<V> hold(V numbers) const {
        SignedOf<V> held{};
        for (const std::uint32_t index : indexes) held |= reinterpret_cast<UnsignedOf<V>>(numbers) == index;
        return held;
    }
};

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
            before += bits_in_word(with_outer[w]);
        }
    }
    // Where kept export k's outer is among `outers`, when it is an export, else SIZE_MAX.
    std::size_t place_of(std::size_t k) const {
        const std::uint64_t word = with_outer[k / 64];
        const auto bit = static_cast<std::uint32_t>(k % 64);
        if ((word >> bit & 1u) == 0) return SIZE_MAX;
        const std::uint64_t before_k = word & ((std::uint64_t{1} << bit) - 1);
        return outers_before[k / 64] + std::size_t{bits_in_word(before_k)};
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
    const std::uint64_t* imports_maybe_class = nullptr;  // bit words
    FewIndexes maybe_class_imports;
    bool class_zero_exports = false;  // some export read has Class 0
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
    std::uint64_t* own_class_zero = nullptr;  // bit words, set only once class_zero_exports is
    Deferred::Notes later_classes, maybe_in_export_table;
    std::uint64_t data_in_export_table = 0;
    std::uint32_t first_data_in_export_table = UINT32_MAX;
    std::uint64_t only_counted = 0;
};

// Rooms for the outers of the exports from `first` to `end` (outers.cpp). Takes no tally: the
// loops keep theirs in registers.
[[gnu::noinline, gnu::cold]] void make_outer_rooms(OuterRooms* rooms, std::size_t first, std::size_t end);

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
    FewIndexes indexes;                     // while few
    const std::uint64_t* words = nullptr;  // a bit per name read, and a 0 after them
};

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

// The values of imports and of exports in lanes, as the tests take them: a block's, or one
// entry's; with the members that take each field of the layouts, as for one entry's fields.
template <std::size_t N>
struct ImportLanes {
    LanesI<N> class_package, class_name, package, object_name;
};
using ImportBlockValues = ImportLanes<block_size>;
inline constexpr std::array<BlockI ImportBlockValues::*, std::size(package::import_entry)> import_lane_members = {
    &ImportBlockValues::class_package, &ImportBlockValues::class_name, &ImportBlockValues::package,
    &ImportBlockValues::object_name};

template <std::size_t N>
struct ExportLanes {
    LanesI<N> class_ref, super_ref, package, object_name, serial_size, serial_offset;
};
using ExportBlockValues = ExportLanes<block_size>;
inline constexpr std::array<BlockI ExportBlockValues::*, std::size(package::export_entry)> export_lane_members = {
    &ExportBlockValues::class_ref,   &ExportBlockValues::super_ref, &ExportBlockValues::package,
    &ExportBlockValues::object_name, nullptr,                       &ExportBlockValues::serial_size,
    &ExportBlockValues::serial_offset};

// Field K of a block's entries, decoded eight at once into its member where it has one; then the
// eight places move on to the next field. A field that comes only with serial data is 0 where
// the CompactIndex before it is, as the engine does not read it there; it ends the entry.
template <const auto& Layout, const auto& Members, std::size_t K, class Values>
[[gnu::always_inline]] inline void gather_field(const unsigned char* bytes, BlockPlaces& places, Values& v,
                                                BlockI& last_value) {
    constexpr package::EntryField field = Layout[K];
    constexpr bool last = K + 1 == std::size(Layout);
    static_assert(field.presence == package::Presence::always || last);
    if constexpr (field.kind == package::FieldKind::compact_index) {
        BlockI value = decode_block_at(bytes, places.at);
        if constexpr (field.presence == package::Presence::with_serial_data) value &= last_value != 0;
        last_value = value;
        if constexpr (Members[K] != nullptr) v.*Members[K] = value;
        if constexpr (!last) places.pass_value();
    } else {
        if constexpr (Members[K] != nullptr) v.*Members[K] = words_at(bytes, places.at);
        if constexpr (!last) places.pass_word();
    }
}

// The values of the block of entries that start at the buffer offsets given, field by field:
// each field is read before the places of the next are found (see BlockPlaces).
template <const auto& Layout, const auto& Members, class Values, std::size_t... K>
[[gnu::always_inline]] inline Values gather_each_field(const unsigned char* bytes, const unsigned char* lengths,
                                                       const std::uint32_t* starts, std::index_sequence<K...>) {
    BlockPlaces places(lengths, starts);
    Values v;
    BlockI last_value{};
    (gather_field<Layout, Members, K>(bytes, places, v, last_value), ...);
    return v;
}

template <const auto& Layout, const auto& Members, class Values>
[[gnu::always_inline]] inline Values gather_block(const unsigned char* bytes, const unsigned char* lengths,
                                                  const std::uint32_t* starts) {
    return gather_each_field<Layout, Members, Values>(bytes, lengths, starts,
                                                      std::make_index_sequence<std::size(Layout)>{});
}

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

}  // namespace corvane::deep
