// The deep reading: a package's header, generations or heritage table, names, imports and
// exports read the way the engine reads them, checked against each other and against the file's
// size. A reading of its own beside the check, sharing the package layer with the check.
#pragma once

#include <cstdint>
#include <optional>

#include "package/header_bytes.h"
#include "package/layout.h"
#include "package/package_stream.h"
#include "deep/deep_report.h"

namespace corvane::deep {

// The version of a file of file_size bytes that starts with the package signature; nothing for
// any other file, or one that ends before the version field. Throws package::IoFailure when the stream
// delivers fewer bytes than the size promises.
std::optional<package::PackageVersion> read_package_version(package::PackageStream& stream, std::uint64_t file_size);

// Reads a package of file_size bytes from the start of the stream and reports every finding.
// Nothing for a file that does not start with the package signature. Time and memory follow the
// file's size, never the header's counts: at most a few bytes are kept per table entry that the
// file holds, and no serialised data is read. Throws package::IoFailure when the stream delivers fewer
// bytes than the size promises.
// The header's bytes that the check read (known) are taken instead of reading them again where
// they are all that this reading would read.
std::optional<DeepReport> read_package_deeply(package::PackageStream& stream, std::uint64_t file_size,
                                              const package::HeaderBytes* known = nullptr);

}  // namespace corvane::deep
