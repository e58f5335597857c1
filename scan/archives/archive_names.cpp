/*
 * Tells an archive by the end of its name alone, without opening the file, by trying each suffix
 * of a fixed table.
 */
#include <array>
#include <cctype>

#include "scan/archives/archive_reader.h"

namespace corvane::scan {

namespace {

// Entries must be lower case, since only the name's letters are folded; a bare .gz is not listed,
// so notes.gz is no match.
constexpr std::array<std::string_view, 16> archive_suffixes = {
    ".zip", ".7z",  ".rar",     ".tar",     ".tar.gz",  ".tgz",   ".tar.bz2", ".tbz2",
    ".tbz", ".tar.xz", ".txz",  ".tar.zst", ".tzst",    ".tar.lz", ".tar.lzma", ".tar.z",
};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
}

}  // namespace

bool is_archive_name(std::string_view name) {
    for (const std::string_view suffix : archive_suffixes)
        if (ends_with_ignoring_case(name, suffix)) return true;
    return false;
}

}  // namespace corvane::scan
