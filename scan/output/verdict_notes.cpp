/*
 * Decides which notes a verdict carries; each function returns the text, or nullopt when its note
 * does not apply. A result with `later` set was judged by a later generation's reading:
 * later_generation_note() then passes on that reading's own notes, and the functions for the
 * problem's place and the base layout give nothing.
 */
#include "scan/output/verdict_notes.h"

#include <cstdio>

#include "scan/archives/archive_reader.h"

namespace corvane::scan {

std::optional<std::string> later_generation_note(const FileResult& result) {
    if (result.later) {
        // Judged by its own generation's reading, which says what it could not judge.
        if (result.later->notes.empty()) return std::nullopt;
        std::string joined;
        for (const std::string& note : result.later->notes) joined += (joined.empty() ? "" : "; ") + note;
        return joined;
    }
    // A file whose version equals the last second generation one still gets no note; only a higher
    // version does.
    if (result.verdict == Verdict::passed || !result.version ||
        result.version->file_version <= package::last_second_generation_version)
        return std::nullopt;
    return "file version " + std::to_string(result.version->file_version) +
           ": a later engine generation, which this check does not read";
}

std::optional<std::string> problem_entry(const FileResult& result) {
    // A later generation's own reading gave the verdict, not the check.
    if (result.verdict != Verdict::problem || !result.place || result.later) return std::nullopt;
    return "names[" + std::to_string(result.place->name_index) + "]";
}

std::optional<std::string> problem_place_note(const FileResult& result) {
    // problem_entry() has checked that result.place is set, so it can be dereferenced below once
    // an entry came back.
    const std::optional<std::string> entry = problem_entry(result);
    if (!entry) return std::nullopt;
    char offset[32];
    // Pads to eight digits, so 0x3E6B becomes 0x00003E6B. A 64-bit offset takes at most 16 digits,
    // which with " at 0x" and the terminator makes 23 of the 32 bytes.
    std::snprintf(offset, sizeof offset, " at 0x%08llX", static_cast<unsigned long long>(result.place->offset));
    return *entry + offset;
}

std::optional<std::string> archive_note(const FileResult& result) {
    // A build without libarchive opens no archive, with --archives or without.
    if (!archives_supported || !result.archive_left_closed || result.verdict == Verdict::passed) return std::nullopt;
    return "an archive: --archives checks inside it";
}

std::optional<std::string> base_layout_note(const FileResult& result) {
    if (result.later || !result.has_findings() || !result.deep->read_as_base_layout()) return std::nullopt;
    return "licensee version " + std::to_string(result.deep->licensee) + ": read as the base layout";
}

}  // namespace corvane::scan
