// The counts of a scan, and the exit status they give.
#pragma once

#include <cstdint>
#include <optional>

#include "scan/walk/file_walk.h"

namespace corvane::scan {

// The counts of a scan.
struct Tally {
    std::uint64_t passed = 0, problems = 0, unreadable = 0;
    std::optional<std::uint64_t> with_findings;  // files with findings, when the deep reading ran
    std::uint64_t unlisted_directories = 0;  // directories that could not be listed
    SkipCounts skipped;
    bool interrupted = false;  // ended early by a signal: what was checked until then

    std::uint64_t files_checked() const { return passed + problems + unreadable; }
    bool operator==(const Tally&) const = default;
};

// 0 when every file passed, 1 when some package has a problem (or is cut short) or findings, 2
// when some path could not be read at all.
int exit_status(const Tally& tally);

}  // namespace corvane::scan
