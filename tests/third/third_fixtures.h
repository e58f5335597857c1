// Third-generation packages with one fault of each kind, for the reading's tests and for those
// of corvane-scan: each a name, the bytes, and the first finding's message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/package_builder_third.h"

namespace corvane::third::testing {

using fixtures::Bytes;
using fixtures::sound_third_package;
using fixtures::ThirdCompression;
using fixtures::ThirdExport;
using fixtures::ThirdImport;
using fixtures::ThirdLayout;
using fixtures::ThirdPackageBuilder;

inline void put32_at(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A sound package of this version with one export more.
inline Bytes with_export(std::uint16_t version, const ThirdExport& extra) {
    return sound_third_package(version).export_object(extra).build();
}
inline Bytes with_import(std::uint16_t version, const ThirdImport& extra) {
    return sound_third_package(version).import_object(extra).build();
}

// The sound package of this version, with a summary field set.
inline Bytes with_field(std::uint16_t version, const std::string& field, std::int64_t value) {
    return sound_third_package(version).set(field, value).build();
}

// A compressed sound package, changed by `damage` once built.
inline Bytes compressed(ThirdCompression method, const std::function<void(Bytes&, const ThirdLayout&)>& damage = {},
                        std::uint16_t version = 868) {
    ThirdPackageBuilder builder = sound_third_package(version);
    // Data enough for several blocks of 64 bytes in the second chunk.
    builder.export_object({.class_ref = -2, .object_name = 5, .serial_size = 300});
    builder.compress(method, 64);
    ThirdLayout layout;
    Bytes bytes = builder.build(layout);
    if (damage) damage(bytes, layout);
    return bytes;
}

// Where chunk c's block b's compressed data starts in the file.
inline std::size_t block_data_at(const Bytes& bytes, const ThirdLayout& layout, std::size_t c, std::size_t b) {
    const ThirdLayout::Chunk& chunk = layout.chunks[c];
    std::size_t at = chunk.compressed_offset + 16 + 8 * chunk.blocks;
    for (std::size_t k = 0; k < b; ++k) {
        const std::size_t entry = chunk.compressed_offset + 16 + 8 * k;
        at += static_cast<std::size_t>(bytes[entry]) | static_cast<std::size_t>(bytes[entry + 1]) << 8 |
              static_cast<std::size_t>(bytes[entry + 2]) << 16;
    }
    return at;
}

}  // namespace corvane::third::testing
