// Checks the file entries of an archive from memory, one verdict per entry, in the archive's order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "scan/archive_reader.h"
#include "scan/file_check.h"

namespace corvane::scan {

struct ArchiveCheckSettings {
    std::uint64_t max_entry_size = default_max_entry_size;
    bool keep_console = false;
    // Whether an entry with this bare name is checked; every entry when empty.
    std::function<bool(std::string_view name)> wanted;
};

// Delivers a verdict for every file entry of the archive at path, as "PATH:ENTRY": an archive
// entry is opened in turn (one level deep) and its entries come in its place as
// "PATH:ENTRY:INNER". An archive that cannot be read, from its start or from some entry on, is
// one "I/O Error" verdict under its own path, after the verdicts of the entries before.
void check_archive(const std::string& path, const ArchiveCheckSettings& settings,
                   const std::function<void(FileResult)>& deliver);

}  // namespace corvane::scan
