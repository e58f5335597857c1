// The third engine generation's reading (file versions 178 and above): the summary with every
// field its version has, the generations, the compressed chunks and their blocks, the names,
// imports, exports, the depends map, the import and export GUIDs and the thumbnails, checked
// against each other and against the package's size. Time and memory follow the file's size,
// never its counts: a few bytes per table entry, and two blocks of a compressed package.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deep/deep_report.h"
#include "third/byte_range.h"
#include "third/third_layout.h"

namespace corvane::third {

// Which generation's layout a file follows, from its first eight bytes.
enum class Generation : std::uint8_t {
    not_a_package,     // no package tag
    first_or_second,   // file versions below 178
    third,
    fully_compressed,  // a third-generation package compressed whole: a chunk header at 0
    fourth_or_fifth,   // a negative "legacy" version: .uasset and .umap
};
Generation generation_of(std::span<const unsigned char> first_bytes);

// What a curator sorts packages by.
struct PackageFacts {
    std::uint16_t file_version = 0, licensee = 0;
    std::optional<std::int32_t> engine_version, cooker_version;
    std::optional<std::uint32_t> package_flags;
    std::uint32_t compression_flags = 0;
    Method compression = Method::none;
    bool fully_compressed = false;
};

struct ThirdReading {
    PackageFacts facts;
    deep::DeepReport report;
    // What the reading could not judge, and why: a later version read as the newest layout, a
    // licensee's layout read as far as the base layout holds, blocks not decoded.
    std::vector<std::string> notes;
};

struct ReadingLimits {
    std::uint64_t max_image_size = 512ull * 1024 * 1024;  // bytes of a compressed package decoded
    std::size_t kept_findings = deep::kept_findings;
};

// Reads a third-generation package (Generation::third or fully_compressed) from the range.
// Throws IoFailure when the file's stream delivers fewer bytes than its size promises.
ThirdReading read_third_generation(ByteRange& file, const ReadingLimits& limits = {});

}  // namespace corvane::third
