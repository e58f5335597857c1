// The notes that a file's verdict carries, in its text line and in its JSON object.
#pragma once

#include <optional>
#include <string>

#include "scan/check/file_check.h"

namespace corvane::scan {

// Why the verdict of a file of a later engine generation reads as it does: "file version 868: a
// later engine generation, which this check does not read", when its verdict is not OK; for a
// file that a later generation's own reading judged, that reading's notes, joined by "; ".
std::optional<std::string> later_generation_note(const FileResult& result);
// Where the check stopped at a name's problem, in the deep reading's terms: "names[5]", and with
// the entry's offset "names[5] at 0x00003E6B".
std::optional<std::string> problem_entry(const FileResult& result);
std::optional<std::string> problem_place_note(const FileResult& result);
// "an archive: --archives checks inside it", for an archive that a walk checked as a file.
std::optional<std::string> archive_note(const FileResult& result);
// "licensee version 29: read as the base layout", for a licensee's package with findings.
std::optional<std::string> base_layout_note(const FileResult& result);

}  // namespace corvane::scan
