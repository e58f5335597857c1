// Byte layout of an Unreal package file: the header and the table entries, described once as
// data for each engine generation, for every reading of a package to take from here.
//
// A generation is a range of file versions with one header and one set of entry layouts. The
// first (file versions 61 to 67) ends its header with the heritage table's count and offset, the
// second (68 to 177) with a GUID and the generations; their name, import and export entries are
// the same. From 178 on the later generations lay the tables out otherwise: the third's is in
// layout_third.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::package {

// Bytes C1 83 2A 9E in file order.
constexpr std::uint32_t package_signature = 0x9E2A83C1u;

inline std::uint32_t little_endian_u32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// The version word: the file version in its low half, the licensee's variant (0 for the
// engine's base format) in its high half.
struct PackageVersion {
    std::uint16_t file_version = 0;
    std::uint16_t licensee = 0;
};

constexpr PackageVersion split_version(std::uint32_t word) {
    return {static_cast<std::uint16_t>(word & 0xFFFFu), static_cast<std::uint16_t>(word >> 16)};
}

// File version thresholds.
constexpr std::uint16_t first_known_version = 61;
constexpr std::uint16_t last_zero_terminated_names_version = 63;  // 64 and above: length-prefixed
constexpr std::uint16_t last_heritage_layout_version = 67;        // 68 and above: generation layout
constexpr std::uint16_t last_second_generation_version = 177;     // 178 and above: later generations

// A 32-bit field of the header, as the format names it.
struct HeaderField {
    std::string_view name;
    std::uint32_t offset;
};

// The fields that every generation up to the second has, in this order and at these offsets.
namespace header_field {
constexpr HeaderField signature{"Signature", 0};
constexpr HeaderField version{"PackageVersion", 4};
constexpr HeaderField package_flags{"PackageFlags", 8};
constexpr HeaderField name_count{"NameCount", 12}, name_offset{"NameOffset", 16};
constexpr HeaderField export_count{"ExportCount", 20}, export_offset{"ExportOffset", 24};
constexpr HeaderField import_count{"ImportCount", 28}, import_offset{"ImportOffset", 32};
// The first generation's end of the header.
constexpr HeaderField heritage_count{"HeritageCount", 36}, heritage_offset{"HeritageOffset", 40};
// The second generation's, after a 16-byte GUID at 36; the generations follow directly.
constexpr HeaderField generation_count{"GenerationCount", 52};
}  // namespace header_field

// The bytes up to ImportOffset, which both of the first two generations start with.
constexpr std::uint32_t common_header_size = 36;

// A table's count and offset in the header.
struct TableFields {
    HeaderField count;
    HeaderField offset;
};

// The kinds of value an entry is made of.
enum class FieldKind : std::uint8_t {
    compact_index,  // 1 to 5 bytes (compact_index.h)
    int32,          // 4 bytes, little-endian, signed
    uint32,         // 4 bytes, little-endian, not interpreted as a number
};

// Whether a field is in every entry, or only in those that something before it says hold it.
enum class Presence : std::uint8_t {
    always,
    with_serial_data,  // only when the entry's SerialSize is not 0
};

struct EntryField {
    std::string_view name;
    FieldKind kind;
    Presence presence = Presence::always;
};

constexpr std::size_t fixed_size_of(FieldKind kind) { return kind == FieldKind::compact_index ? 0 : 4; }

// The bytes of an entry whose CompactIndex values each take compact_index_size bytes, with or
// without the fields that are not always there.
constexpr std::size_t entry_size(std::span<const EntryField> fields, std::size_t compact_index_size,
                                 bool with_optional_fields) {
    std::size_t size = 0;
    for (const EntryField& field : fields) {
        if (field.presence != Presence::always && !with_optional_fields) continue;
        size += field.kind == FieldKind::compact_index ? compact_index_size : fixed_size_of(field.kind);
    }
    return size;
}

// The import and export entries of the first two generations: CompactIndex values and 32-bit
// words. An object reference (Class, Super, Package) is 0 for none, i for export i - 1, -i for
// import i - 1; a name reference (ClassPackage, ClassName, ObjectName) indexes the name table.
inline constexpr EntryField import_entry[] = {
    {"ClassPackage", FieldKind::compact_index},
    {"ClassName", FieldKind::compact_index},
    {"Package", FieldKind::int32},
    {"ObjectName", FieldKind::compact_index},
};

inline constexpr EntryField export_entry[] = {
    {"Class", FieldKind::compact_index},
    {"Super", FieldKind::compact_index},
    {"Package", FieldKind::int32},
    {"ObjectName", FieldKind::compact_index},
    {"ObjectFlags", FieldKind::uint32},
    {"SerialSize", FieldKind::compact_index},
    {"SerialOffset", FieldKind::compact_index, Presence::with_serial_data},
};

// A name entry: up to file version 63 the bytes up to a zero, from 64 a CompactIndex length that
// counts the terminating zero and the bytes; in both the flags follow.
constexpr std::uint32_t name_flags_size = 4;
// The engine keeps a name in a buffer of 64 bytes, its terminator included.
constexpr std::uint32_t longest_name_characters = 63;

// A heritage entry is a GUID; a generation entry is ExportCount (int32) and NameCount (int32).
constexpr std::uint32_t heritage_entry_size = 16;
constexpr std::uint32_t generation_entry_size = 8;

enum class Generation : std::uint8_t { first = 1, second, third, fourth, fifth };

// Everything a reading needs to know of one generation's layout.
struct GenerationLayout {
    Generation generation;
    std::uint16_t first_version;
    std::uint16_t last_version;
    std::uint32_t header_size;  // up to the tables that follow the header directly
    TableFields names, exports, imports;
    std::optional<TableFields> heritage;               // the first generation's
    std::optional<HeaderField> generation_count;       // the second generation's
    std::span<const EntryField> import_fields, export_fields;
};

inline constexpr GenerationLayout first_generation{
    Generation::first,
    first_known_version,
    last_heritage_layout_version,
    44,
    {header_field::name_count, header_field::name_offset},
    {header_field::export_count, header_field::export_offset},
    {header_field::import_count, header_field::import_offset},
    TableFields{header_field::heritage_count, header_field::heritage_offset},
    std::nullopt,
    import_entry,
    export_entry,
};

inline constexpr GenerationLayout second_generation{
    Generation::second,
    last_heritage_layout_version + 1,
    last_second_generation_version,
    header_field::generation_count.offset + 4,
    {header_field::name_count, header_field::name_offset},
    {header_field::export_count, header_field::export_offset},
    {header_field::import_count, header_field::import_offset},
    std::nullopt,
    header_field::generation_count,
    import_entry,
    export_entry,
};

// The layouts known, oldest first.
inline constexpr const GenerationLayout* known_layouts[] = {&first_generation, &second_generation};

// The layout of a file version, or nullptr when no layout known covers it.
constexpr const GenerationLayout* layout_of(std::uint16_t file_version) {
    for (const GenerationLayout* layout : known_layouts)
        if (file_version >= layout->first_version && file_version <= layout->last_version) return layout;
    return nullptr;
}

// The largest header of the layouts known.
constexpr std::uint32_t largest_header_size() {
    std::uint32_t largest = 0;
    for (const GenerationLayout* layout : known_layouts) largest = layout->header_size > largest ? layout->header_size : largest;
    return largest;
}

}  // namespace corvane::package
