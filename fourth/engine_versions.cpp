/*
 * Keeps a fixed table of engine releases with their file versions and answers lookups by name, by
 * list and by legacy version. Its order, newest first, carries through to the span and the joined
 * names.
 */
#include "fourth/engine_versions.h"

#include <array>

namespace corvane::fourth {

namespace {

// The UE4 field stays 522 in the fifth generation. 5.7 stands for the releases after 5.6.
constexpr std::array releases{
    EngineRelease{"5.7", 522, 1018}, EngineRelease{"5.6", 522, 1017}, EngineRelease{"5.5", 522, 1013},
    EngineRelease{"5.4", 522, 1012}, EngineRelease{"5.3", 522, 1009}, EngineRelease{"5.2", 522, 1009},
    EngineRelease{"5.1", 522, 1008}, EngineRelease{"5.0", 522, 1004}, EngineRelease{"4.27", 522, 0},
    EngineRelease{"4.26", 522, 0},   EngineRelease{"4.25", 518, 0},   EngineRelease{"4.24", 518, 0},
    EngineRelease{"4.23", 517, 0},   EngineRelease{"4.22", 517, 0},   EngineRelease{"4.21", 517, 0},
    EngineRelease{"4.20", 516, 0},   EngineRelease{"4.19", 516, 0},   EngineRelease{"4.17", 513, 0},
    EngineRelease{"4.16", 513, 0},   EngineRelease{"4.15", 510, 0},   EngineRelease{"4.14", 508, 0},
    EngineRelease{"4.12", 504, 0},   EngineRelease{"4.10", 482, 0},   EngineRelease{"4.9", 482, 0},
    EngineRelease{"4.5", 401, 0},    EngineRelease{"4.0", 342, 0},
};

constexpr std::int32_t first_legacy_with_ue5 = -8;

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const EngineRelease> known_releases() { return releases; }

// The match is exact: "4.27" is found, while "4.18", which has no row, gives nullopt.
std::optional<EngineRelease> release_named(std::string_view name) {
    for (const EngineRelease& release : releases)
        if (release.name == name) return release;
    return std::nullopt;
}

std::string known_release_names() {
    std::string names;
    for (const EngineRelease& release : releases) {
        if (!names.empty()) names += ", ";
        names += release.name;
    }
    return names;
}

// Both sides must agree: at -8 a release with ue5 1004 fits and one with 0 does not; at -7 it is
// the reverse.
bool release_fits_legacy_version(const EngineRelease& release, std::int32_t legacy) {
    return (legacy <= first_legacy_with_ue5) == (release.ue5 != 0);
}

}  // namespace corvane::fourth
