// The deep reading: a package's header, generations or heritage table, names, imports and
// exports read the way the engine reads them, checked against each other and against the file's
// size. A reading of its own beside the check, sharing only the stream and the CompactIndex decoder.
#pragma once

#include <cstdint>
#include <optional>

#include "checker/package_stream.h"
#include "deep/deep_report.h"

namespace corvane::deep {

// The file version and the licensee version, the two halves of the version field.
struct PackageVersion {
    std::uint16_t file_version = 0;
    std::uint16_t licensee = 0;
};

// File versions whose layout the deep reading knows.
constexpr std::uint16_t first_covered_version = 61;
constexpr std::uint16_t last_covered_version = 177;
// From here on a package belongs to a later engine generation.
constexpr std::uint16_t later_generation_version = 178;

// The version of a file of file_size bytes that starts with the package signature; nothing for
// any other file, or one that ends before the version field. Throws IoFailure when the stream
// delivers fewer bytes than the size promises.
std::optional<PackageVersion> read_package_version(PackageStream& stream, std::uint64_t file_size);

// Reads a package of file_size bytes from the start of the stream and reports every finding.
// Nothing for a file that does not start with the package signature. Time and memory follow the
// file's size, never the header's counts: at most a few bytes are kept per table entry that the
// file holds, and no serialised data is read. Throws IoFailure when the stream delivers fewer
// bytes than the size promises.
std::optional<DeepReport> read_package_deeply(PackageStream& stream, std::uint64_t file_size);

}  // namespace corvane::deep
