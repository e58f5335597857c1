// What the package stream needs of the platform to read an open FILE: 64-bit positioning and
// the file's status. One implementation per platform, in platform/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace corvane::file_access {

// Positions the file; false, with errno set, when it refuses.
bool seek(std::FILE* file, std::int64_t position);
// The file's position, or -1 when it has none.
std::int64_t tell(std::FILE* file);
// The size of a plain file; nothing for a pipe, a device or a stream without a descriptor.
std::optional<std::uint64_t> regular_file_size(std::FILE* file);

}  // namespace corvane::file_access
