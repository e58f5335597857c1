// corvane-scan's text: one verdict line per file, its findings, and the summary lines.
#pragma once

#include <cstddef>
#include <string>

#include "scan/check/file_check.h"
#include "scan/output/tally.h"

namespace corvane::scan {

// "12 files checked, 4 passed, 5 with problems, 3 unreadable" (", 2 with findings" with the deep
// reading), then what could not be listed ("; 1 directory could not be listed") and that the
// scan was interrupted ("; interrupted"), and a second line for what was skipped on purpose
// ("skipped: 2 duplicates, 1 link to a directory"), when anything was.
std::string summary_text(const Tally& tally);

// The findings of one file that its text shows; a line tells how many more there were.
constexpr std::size_t findings_shown_in_text = 100;

// The text of one file: its verdict line, then its findings, each line ending in a line end.
std::string verdict_text(const FileResult& result, bool colour);

}  // namespace corvane::scan
