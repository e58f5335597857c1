// Where the fields of the fourth generation's name, import and export entries lie, as the
// versions and the package flags give them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "fourth/reading_parts.h"
#include "fourth/versions.h"

namespace corvane::fourth {

constexpr std::int64_t name_reference_size = 8;  // index and number
constexpr std::int64_t object_reference_size = 4;
constexpr std::int64_t boolean_size = 4;
constexpr std::int64_t guid_size = 16;
// The engine and the readers of the format bound a name at this many characters.
constexpr std::int64_t longest_name = 1024;
constexpr std::int64_t name_hashes_size = 4;

// Where each field of an export lies from the entry's start; -1 for a field the layout lacks.
// With net counts (only before UE4 196) the fields from the GUID on follow a variable array, and
// are placed from the second part's start.
struct ExportPlaces {
    std::int64_t class_ref = 0, super_ref = 4, template_ref = -1, outer = 0, object_name = 0, archetype = -1;
    std::int64_t serial_size = 0, serial_offset = 0;
    bool wide_serial = false;
    std::int64_t first_part = 0;  // bytes up to the net counts
    std::array<std::int64_t, 7> booleans{-1, -1, -1, -1, -1, -1, -1};
    std::int64_t preload = -1;
    std::int64_t second_part = 0;
};

inline constexpr std::array<std::string_view, 7> export_booleans{"bForcedExport", "bNotForClient", "bNotForServer",
                                                          "bIsInheritedInstance", "bNotAlwaysLoadedForEditorGame",
                                                          "bIsAsset", "bGeneratePublicHash"};

// Where each field of an export lies, for this layout.
ExportPlaces export_places(const Layout& layout);

}  // namespace corvane::fourth
