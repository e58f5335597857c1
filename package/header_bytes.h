// The first bytes of a package as a reading took them, carried with its verdict so that the
// next reading of the same file need not read them again.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "package/layout.h"

namespace corvane::package {

struct HeaderBytes {
    std::array<unsigned char, largest_header_size()> bytes{};
    std::size_t length = 0;  // how many were read: fewer where the file ends, or the reading stopped

    // The version word's halves, when the bytes start with the signature and hold the word.
    std::optional<PackageVersion> version() const {
        constexpr std::size_t version_end = header_field::version.offset + 4;
        if (length < version_end || little_endian_u32(bytes.data()) != package_signature) return std::nullopt;
        return split_version(little_endian_u32(bytes.data() + header_field::version.offset));
    }
    // Whether these bytes hold the first n of the file.
    bool hold(std::size_t n) const { return length >= n; }
};

}  // namespace corvane::package
