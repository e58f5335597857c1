// corvane-scan --format=json: one JSON object per file per line (JSON Lines), then one for the
// summary. Every line is ASCII: other characters are written as \u escapes, so that no byte of a
// file's name reaches a terminal as it is.
#pragma once

#include <string>
#include <string_view>

#include "scan/check/file_check.h"
#include "scan/output/tally.h"

namespace corvane::scan {

// {"path", "size", "version", "licensee", "verdict", "text", "code", "note", "console",
//  "findings", "more"}, the line end included; for a file that a later generation's reading
// judged, "generation", "engine_version", "cooker_version", "compression" and "package_flags"
// after "licensee", and no "code". A path that is not valid UTF-8 is written with
// U+FFFD in place of each byte that is not part of valid UTF-8, and every byte of it again as
// base64 in "path_bytes".
std::string json_line(const FileResult& result, bool deep);

// {"summary": {"files", "passed", "problems", "unreadable", "with_findings",
// "unlisted_directories", "skipped_duplicates", "skipped_links_to_directories",
// "skipped_broken_links", "skipped_link_loops", "skipped_special_files", "skipped_excluded",
// "interrupted"}}, the line end included: what the text summary says, as numbers and a boolean.
std::string json_summary(const Tally& tally);

// The bytes in standard base64, with padding.
std::string base64(std::string_view bytes);

}  // namespace corvane::scan
