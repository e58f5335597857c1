// The file versions of the fourth and fifth generations at which a field of the summary or of
// a table's entries comes or goes.
#pragma once

#include <cstdint>

namespace corvane::fourth {

namespace ue4 {
constexpr std::int32_t asset_registry_offset = 112;
constexpr std::int32_t cooked_fields_first = 138, cooked_fields_last = 142;
constexpr std::int32_t archetype_end = 163;
constexpr std::int32_t net_counts_end = 196;  // the generations' and the exports' net object counts
constexpr std::int32_t bulk_data_start = 212;
constexpr std::int32_t world_tile_info = 224;
constexpr std::int32_t single_chunk_id = 278;
constexpr std::int32_t chunk_id_array = 326;
constexpr std::int32_t engine_version_struct = 336;
constexpr std::int32_t not_always_loaded = 365;
constexpr std::int32_t soft_package_references = 384;
constexpr std::int32_t compatible_engine_version = 444;
constexpr std::int32_t gatherable_text = 459;
constexpr std::int32_t is_asset = 485;
constexpr std::int32_t name_hashes = 504;
constexpr std::int32_t preload_dependencies = 507;  // the summary's table and the exports' fields into it
constexpr std::int32_t template_index = 508;
constexpr std::int32_t searchable_names = 510;
constexpr std::int32_t wide_serial = 511;
constexpr std::int32_t soft_references_as_names = 514;
constexpr std::int32_t localization_id = 516;
constexpr std::int32_t persistent_guid = 518;
constexpr std::int32_t import_package_name = 520;  // and the summary's OwnerPersistentGuid goes
}  // namespace ue4

namespace ue5 {
constexpr std::int32_t names_from_export_data = 1001;
constexpr std::int32_t payload_toc = 1002;
constexpr std::int32_t optional_flags = 1003;  // the import's optional and the export's public hash
constexpr std::int32_t package_guid_end = 1005;
constexpr std::int32_t inherited_instance = 1006;
constexpr std::int32_t soft_object_paths = 1008;
constexpr std::int32_t data_resources = 1009;
constexpr std::int32_t script_offsets = 1010;
constexpr std::int32_t metadata_offset = 1014;
constexpr std::int32_t cells = 1015;
constexpr std::int32_t saved_hash = 1016;  // SavedHash and TotalHeaderSize move up; the Guid goes
constexpr std::int32_t import_type_hierarchies = 1018;
}  // namespace ue5

}  // namespace corvane::fourth
