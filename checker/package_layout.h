// Byte layout of an Unreal package file, as far as the checker reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// Bytes C1 83 2A 9E in file order.
constexpr std::uint32_t package_signature = 0x9E2A83C1u;

// PackageVersion thresholds, compared as one unsigned 32-bit number.
constexpr std::uint32_t last_zero_terminated_names_version = 63;  // 64 and above: length-prefixed
constexpr std::uint32_t last_heritage_layout_version = 67;        // 68 and above: generation layout

struct PackageHeader {
    static constexpr std::uint32_t size = 36;

    std::uint32_t Signature = 0;
    std::uint32_t PackageVersion = 0;
    // The word at offset 8 is neither shown nor tested.
    std::uint32_t NameCount = 0;
    std::uint32_t NameOffset = 0;
    std::uint32_t ExportCount = 0;
    std::uint32_t ExportOffset = 0;
    std::uint32_t ImportCount = 0;
    std::uint32_t ImportOffset = 0;
};

// Directly after the header in the heritage layout.
struct HeritageBlock {
    static constexpr std::uint32_t size = 8;

    std::uint32_t HeritageCount = 0;
    std::uint32_t HeritageOffset = 0;
};

// A heritage record is never read, only passed over.
struct HeritageEntry {
    static constexpr std::uint32_t size = 16;
};

// Directly after the header in the generation layout; its first 16 bytes are not interpreted.
struct GenerationBlock {
    static constexpr std::uint32_t size = 20;

    std::uint32_t GenerationCount = 0;
};

// Generation records follow the block directly and are read and discarded.
struct GenerationEntry {
    static constexpr std::uint32_t size = 8;
};

struct NameEntry {
    // Longest length-prefixed name that is read into memory; longer ones are passed over.
    static constexpr std::int32_t longest_read_name = 255;
    // Every name, in both encodings, ends with 4 bytes that are not interpreted.
    static constexpr std::int32_t trailer_size = 4;
};

// The export and import entries are sequences of CompactIndex values and 32-bit words that are
// not interpreted, always all present; nothing in them changes which fields follow. Each entry
// is described once, field by field, and both the buffered walk and the byte-wise walk follow
// that description.
enum class EntryField { compact_index, plain_word };
constexpr std::int32_t plain_word_size = 4;

struct ExportEntry {
    static constexpr EntryField fields[] = {EntryField::compact_index, EntryField::compact_index,
                                            EntryField::plain_word,    EntryField::compact_index,
                                            EntryField::plain_word,    EntryField::compact_index,
                                            EntryField::compact_index};
};

struct ImportEntry {
    static constexpr EntryField fields[] = {EntryField::compact_index, EntryField::compact_index,
                                            EntryField::plain_word, EntryField::compact_index};
};

inline std::uint32_t little_endian_u32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace corvane
