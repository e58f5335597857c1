// The file versions of the fourth and fifth engine generations: the ones a package states, and
// the engine releases whose layout an unversioned package may have been written in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::fourth {

// The versions that pick the summary's and the tables' layout. A package that writes all of them
// as 0 is unversioned: it does not say which layout follows.
struct FileVersions {
    std::int32_t legacy = 0;    // -1 to -9
    std::int32_t ue4 = 0;
    std::int32_t ue5 = 0;       // present from legacy version -8
    std::int32_t licensee = 0;
};

// The legacy versions whose layout is known: -1 to -9.
constexpr std::int32_t newest_legacy_version = -9;

// A release and the versions its packages are written with.
struct EngineRelease {
    std::string_view name;  // "4.27"
    std::int32_t ue4;
    std::int32_t ue5;       // 0 before the fifth generation
};

// Newest first, the releases whose file versions are known.
std::span<const EngineRelease> known_releases();

// The release named "X.Y", when its layout is known.
std::optional<EngineRelease> release_named(std::string_view name);

// "5.7, 5.6, ..., 4.0", for a usage error.
std::string known_release_names();

// Legacy version -8 added the UE5 version: which releases an unversioned package of this legacy
// version may come from, newest first.
bool release_fits_legacy_version(const EngineRelease& release, std::int32_t legacy);

}  // namespace corvane::fourth
