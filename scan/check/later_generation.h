// The verdict of a file of a later engine generation. The described check reads only the first
// two generations' layout, so its verdict on a later package says nothing about that package:
// such a file is judged by its own generation's reading instead. Its verdict is OK, or the first
// fault in that reading's words; --deep lists every finding.
#pragma once

#include <cstdint>

#include "package/header_bytes.h"
#include "package/package_stream.h"
#include "scan/check/file_check.h"

namespace corvane::scan {

// For a file of a later generation that Corvane reads, replaces the check's verdict in the
// result with that of the generation's own reading (and sets result.later, and result.deep with
// --deep) and returns true. Returns false, leaving the result as it is, for any other file. The
// stream reads the whole file of `size` bytes, whose first bytes the check read into `header`.
// Throws IoFailure when it delivers fewer bytes than the size promises. uexp is the .uexp beside a
// .uasset or .umap, which may hold its object data.
bool judge_later_generation(package::PackageStream& stream, const package::HeaderBytes& header, std::uint64_t size,
                            const FileCheckOptions& options, FileResult& result, fourth::Companion uexp = {});

}  // namespace corvane::scan
