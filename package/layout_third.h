// The third engine generation's package layout (file versions 178 and above), as data beside the
// first two generations' (layout.h): the summary's fields in file order with the first file
// version that has each, the thresholds of the table entries, the compression methods, and the
// licensees' layouts known to differ. Its reading is third/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::package::third_generation {

constexpr std::uint32_t package_tag = 0x9E2A83C1u;

// File versions of the third generation whose layout is known; a later one is read as the last.
constexpr std::uint16_t first_version = 178;
constexpr std::uint16_t newest_known_version = 868;

// Where a layout changes, by file version.
namespace since {
constexpr std::uint16_t name_flags_64_bit = 195;
constexpr std::uint16_t export_flags_two_words = 195;
constexpr std::uint16_t archetype = 220;
constexpr std::uint16_t engine_version = 245;
constexpr std::uint16_t export_flags_field = 247;
constexpr std::uint16_t total_header_size = 249;  // and SerialOffset after every SerialSize
constexpr std::uint16_t folder_name = 269;
constexpr std::uint16_t cooker_version = 277;
constexpr std::uint16_t net_objects = 322;  // generations' NetObjectCount, exports' counts and GUID
constexpr std::uint16_t compression = 334;
constexpr std::uint16_t name_number = 343;  // a name reference gains its number
constexpr std::uint16_t depends = 415;
constexpr std::uint16_t export_package_flags = 475;
constexpr std::uint16_t package_source = 482;
constexpr std::uint16_t additional_packages = 516;
constexpr std::uint16_t no_component_map = 543;
constexpr std::uint16_t thumbnails = 584;
constexpr std::uint16_t guid_tables = 623;
constexpr std::uint16_t texture_allocations = 767;
constexpr std::uint16_t default_block_128k = 369;  // a chunk's default block size before this: 32 KiB
}  // namespace since

// The summary's fields, in file order.
enum class Field : std::uint8_t {
    tag,
    version,
    total_header_size,
    folder_name,
    package_flags,
    name_count,
    name_offset,
    export_count,
    export_offset,
    import_count,
    import_offset,
    depends_offset,
    guids_offset,
    import_guids_count,
    export_guids_count,
    thumbnail_offset,
    guid,
    generations,
    engine_version,
    cooker_version,
    compression_flags,
    compressed_chunks,
    package_source,
    additional_packages,
    texture_allocations,
};
constexpr std::size_t field_count = static_cast<std::size_t>(Field::texture_allocations) + 1;

enum class Shape : std::uint8_t { word, string, guid, generations, chunks, strings, texture_allocations };

struct SummaryField {
    Field id;
    std::string_view name;
    Shape shape;
    std::uint16_t from;  // the first file version that has it
};

// ThumbnailTableOffset comes after the GUID fields although it came earlier.
constexpr std::array<SummaryField, field_count> summary_fields = {{
    {Field::tag, "Tag", Shape::word, 0},
    {Field::version, "Version", Shape::word, 0},
    {Field::total_header_size, "TotalHeaderSize", Shape::word, since::total_header_size},
    {Field::folder_name, "FolderName", Shape::string, since::folder_name},
    {Field::package_flags, "PackageFlags", Shape::word, 0},
    {Field::name_count, "NameCount", Shape::word, 0},
    {Field::name_offset, "NameOffset", Shape::word, 0},
    {Field::export_count, "ExportCount", Shape::word, 0},
    {Field::export_offset, "ExportOffset", Shape::word, 0},
    {Field::import_count, "ImportCount", Shape::word, 0},
    {Field::import_offset, "ImportOffset", Shape::word, 0},
    {Field::depends_offset, "DependsOffset", Shape::word, since::depends},
    {Field::guids_offset, "ImportExportGuidsOffset", Shape::word, since::guid_tables},
    {Field::import_guids_count, "ImportGuidsCount", Shape::word, since::guid_tables},
    {Field::export_guids_count, "ExportGuidsCount", Shape::word, since::guid_tables},
    {Field::thumbnail_offset, "ThumbnailTableOffset", Shape::word, since::thumbnails},
    {Field::guid, "Guid", Shape::guid, 0},
    {Field::generations, "GenerationCount", Shape::generations, 0},
    {Field::engine_version, "EngineVersion", Shape::word, since::engine_version},
    {Field::cooker_version, "CookerVersion", Shape::word, since::cooker_version},
    {Field::compression_flags, "CompressionFlags", Shape::word, since::compression},
    {Field::compressed_chunks, "CompressedChunks", Shape::chunks, since::compression},
    {Field::package_source, "PackageSource", Shape::word, since::package_source},
    {Field::additional_packages, "AdditionalPackagesToCook", Shape::strings, since::additional_packages},
    {Field::texture_allocations, "TextureAllocations", Shape::texture_allocations, since::texture_allocations},
}};

constexpr const SummaryField& summary_field(Field id) { return summary_fields[static_cast<std::size_t>(id)]; }

// Fixed sizes of the records.
constexpr std::int64_t guid_size = 16;
constexpr std::int64_t chunk_entry_size = 16;          // UncompressedOffset, UncompressedSize, CompressedOffset, CompressedSize
constexpr std::int64_t chunk_header_size = 16;         // tag, BlockSize, compressed and uncompressed totals
constexpr std::int64_t block_entry_size = 8;           // compressed size, uncompressed size
constexpr std::int64_t texture_allocation_head = 20;   // SizeX, SizeY, NumMips, Format, CreateFlags
constexpr std::int64_t thumbnail_image_head = 12;      // width, height, byte count
// The readers bound a name at 1024 characters with its terminator.
constexpr std::int64_t longest_name = 1023;

constexpr std::int64_t name_reference_size(std::uint16_t version) { return version >= since::name_number ? 8 : 4; }
constexpr std::int64_t name_flags_size(std::uint16_t version) { return version >= since::name_flags_64_bit ? 8 : 4; }
constexpr std::int64_t import_entry_size(std::uint16_t version) { return 3 * name_reference_size(version) + 4; }
constexpr std::int64_t generation_entry_size(std::uint16_t version) { return version >= since::net_objects ? 12 : 8; }

// Package flags.
constexpr std::uint32_t package_flag_compressed = 0x02000000u;
constexpr std::uint32_t package_flag_fully_compressed = 0x04000000u;

enum class Method : std::uint8_t { none, zlib, lzo, lzx, unknown };
constexpr Method method_of(std::uint32_t compression_flags) {
    switch (compression_flags) {
    case 0: return Method::none;
    case 1: return Method::zlib;
    case 2: return Method::lzo;
    case 4: return Method::lzx;
    default: return Method::unknown;
    }
}
constexpr std::string_view method_name(Method method) {
    switch (method) {
    case Method::none: return "none";
    case Method::zlib: return "zlib";
    case Method::lzo: return "lzo";
    case Method::lzx: return "lzx";
    case Method::unknown: return "unknown";
    }
    return "";
}

// The stages of the reading, in order: a licensee's layout that differs from the base layout at
// some stage is read up to it. The summary's fields come first, by their Field number.
enum class Stage : std::uint8_t { summary_field, chunks, names, imports, exports, nothing };

struct Variant {
    std::uint16_t first_version, last_version;
    std::uint16_t first_licensee, last_licensee;
    std::string_view game;
    Stage stage;
    Field field;  // for Stage::summary_field: the field after which the layouts part
};

// Licensee layouts that part from the base layout, and where.
constexpr std::array<Variant, 20> variants = {{
    {241, 241, 66, 71, "Rainbow Six Vegas", Stage::summary_field, Field::version},
    {375, 375, 25, 25, "Stranglehold", Stage::summary_field, Field::total_header_size},
    {380, 380, 35, 35, "TNA Impact", Stage::summary_field, Field::total_header_size},
    {491, 491, 1008, 1008, "Mass Effect", Stage::summary_field, Field::cooker_version},
    {496, 496, 16, 23, "Huxley", Stage::summary_field, Field::version},
    {511, 511, 39, 39, "Bourne Conspiracy", Stage::summary_field, Field::version},
    {511, 511, 144, 145, "Transformers", Stage::summary_field, Field::version},
    {512, 513, 130, 130, "Mass Effect 2", Stage::summary_field, Field::cooker_version},
    {539, 539, 91, 91, "Alpha Protocol", Stage::exports, Field::tag},
    {547, 547, 1, 0xFFFF, "APB", Stage::summary_field, Field::export_offset},
    {486, 486, 7, 7, "Stargate Worlds", Stage::exports, Field::tag},
    {610, 610, 13, 14, "Tera", Stage::summary_field, Field::package_flags},
    {648, 648, 6405, 6405, "DC Universe Online", Stage::summary_field, Field::version},
    {684, 685, 168, 205, "Mass Effect 3", Stage::summary_field, Field::package_flags},
    {727, 727, 75, 75, "BioShock Infinite", Stage::summary_field, Field::version},
    {742, 742, 21, 0xFFFF, "Bulletstorm", Stage::chunks, Field::tag},
    {805, 807, 89, 0xFFFF, "Batman: Arkham City", Stage::exports, Field::tag},
    {863, 863, 32995, 32995, "Batman: Arkham Knight", Stage::summary_field, Field::version},
    {867, 867, 8, 10, "Gigantic", Stage::summary_field, Field::package_flags},
    {867, 868, 22, 32, "Rocket League", Stage::chunks, Field::tag},
}};

constexpr std::optional<Variant> variant_of(std::uint16_t file_version, std::uint16_t licensee) {
    for (const Variant& v : variants)
        if (file_version >= v.first_version && file_version <= v.last_version && licensee >= v.first_licensee &&
            licensee <= v.last_licensee)
            return v;
    return std::nullopt;
}

}  // namespace corvane::package::third_generation
