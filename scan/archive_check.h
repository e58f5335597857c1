// Checks the file entries of an archive from memory, one verdict per entry, in the archive's order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "scan/archive_reader.h"
#include "scan/file_check.h"
#include "scan/name_filter.h"

namespace corvane::scan {

struct ArchiveCheckSettings {
    std::uint64_t max_entry_size = default_max_entry_size;
    FileCheckOptions file;  // for each entry
    // Which entries are checked, by their paths inside the archive; all of them without one.
    const NameFilter* filter = nullptr;
};

// Delivers a verdict for every file entry of the archive at path, as "PATH:ENTRY": an archive
// entry is opened in turn (one level deep) and its entries come in its place as
// "PATH:ENTRY:INNER". An archive that cannot be read, from its start or from some entry on, is
// one "I/O Error" verdict under its own path, after the verdicts of the entries before.
// Returns how many entries the filter left out.
std::uint64_t check_archive(const std::string& path, const ArchiveCheckSettings& settings,
                   const std::function<void(FileResult)>& deliver);

}  // namespace corvane::scan
