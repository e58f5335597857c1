/*
 * Reads one directory into entries, sorts them for display and narrows them by a wildcard pattern.
 * list_directory examines each name through entry_for and sorts the result with listed_before,
 * which ranks the kinds first and leaves names of equal rank to natural_less. filtered_entries
 * then copies out what a pattern admits in the order it was given, so a change of pattern needs no
 * second read of the directory. Nothing here keeps state between calls.
 */
#include "run/terminal/file_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/paths.h"

namespace corvane::terminal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes are compared unsigned, so those above 127 come after all of ASCII instead of turning
// negative. Letters fold to lower case, which puts '_' (95) before them (97 and up).
unsigned char folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::string_view digit_run(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    return text.substr(at, end - at);
}

// Zero itself becomes an empty run, so "0" and "000" count as the same number.
std::string_view without_leading_zeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// -1, 0 or 1 as the names compare without regard to case and to the zeros in front of numbers.
int natural_compare(std::string_view left, std::string_view right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (is_digit(left[i]) && is_digit(right[j])) {
            const std::string_view left_run = digit_run(left, i);
            const std::string_view right_run = digit_run(right, j);
            const std::string_view left_value = without_leading_zeros(left_run);
            const std::string_view right_value = without_leading_zeros(right_run);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // order as text does: file9 against file10 is settled by one digit against two. The
            // digits are never converted, so a long run cannot overflow.
            if (left_value.size() != right_value.size()) return left_value.size() < right_value.size() ? -1 : 1;
            if (const int order = left_value.compare(right_value); order != 0) return order < 0 ? -1 : 1;
            // Each side skips its own run, zeros included: "007" moves i by 3 while "7" moves j by
            // 1.
            i += left_run.size();
            j += right_run.size();
            continue;
        }
        if (folded(left[i]) != folded(right[j])) return folded(left[i]) < folded(right[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}

int group_of(EntryKind kind) {
    switch (kind) {
        case EntryKind::parent: return 0;
        case EntryKind::directory: return 1;
        case EntryKind::file:
        case EntryKind::other: break;
    }
    return 2;
}

bool wildcard_match(std::string_view name, std::string_view pattern) {
    // Greedy matching with one point to return to: the last '*' and where its run ended.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // The last '*' takes one more character and matching resumes right behind it. With
            // "aab" and "*ab", the pattern's 'b' fails on the second 'a', the star takes the first
            // 'a', and "ab" then matches.
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Entry entry_for(const std::string& directory, const char* name) {
    // A name that cannot be examined keeps these values: it is still listed, as "other" with size
    // 0.
    Entry entry{name, EntryKind::other, 0};
    const std::string path = join_path(directory, entry.name);
    struct stat status {};
    // Links are followed: a link to a directory is entered like one, a broken link is "other".
    if (stat(path.c_str(), &status) != 0) return entry;
    if (S_ISDIR(status.st_mode)) entry.kind = EntryKind::directory;
    if (S_ISREG(status.st_mode)) {
        entry.kind = EntryKind::file;
        entry.size = static_cast<std::uint64_t>(status.st_size);
    }
    return entry;
}

}  // namespace

// Names that tie, such as file09 and file9, are settled by their bytes: file09 comes first.
bool natural_less(std::string_view left, std::string_view right) {
    const int order = natural_compare(left, right);
    return order != 0 ? order < 0 : left < right;
}

bool listed_before(const Entry& left, const Entry& right) {
    const int left_group = group_of(left.kind);
    const int right_group = group_of(right.kind);
    if (left_group != right_group) return left_group < right_group;
    return natural_less(left.name, right.name);
}

bool matches_pattern(std::string_view name, std::string_view pattern) {
    if (wildcard_match(name, pattern)) return true;
    // With "*.*", readme fails the first test for want of a dot; here the pattern shrinks to "*"
    // and takes it.
    return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
           wildcard_match(name, pattern.substr(0, pattern.size() - 2));
}

std::string current_directory() {
    // A path longer than PATH_MAX is no error of the file system's: the buffer grows until it fits.
    std::vector<char> path(256);
    while (getcwd(path.data(), path.size()) == nullptr) {
        // ERANGE alone means the buffer was too small, so it doubles from 256 to 512 and on.
        // Retrying after another error could loop forever.
        if (errno != ERANGE) return "/";
        path.resize(path.size() * 2);
    }
    return std::string(path.data());
}

Listing list_directory(const std::string& directory) {
    Listing listing;
    // Added before the directory is opened, so one that cannot be read still offers the way up.
    if (directory != "/") listing.entries.push_back({"..", EntryKind::parent, 0});
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        listing.problem = std::strerror(errno);
        return listing;
    }
    while (const dirent* item = readdir(stream)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        listing.entries.push_back(entry_for(directory, item->d_name));
    }
    closedir(stream);
    std::sort(listing.entries.begin(), listing.entries.end(), listed_before);
    return listing;
}

std::vector<Entry> filtered_entries(const std::vector<Entry>& entries, std::string_view pattern) {
    std::vector<Entry> shown;
    for (const Entry& entry : entries) {
        // Directories bypass the pattern: "*.u*" would otherwise hide the way to the files inside
        // them.
        const bool always = entry.kind == EntryKind::parent || entry.kind == EntryKind::directory;
        if (always || matches_pattern(entry.name, pattern)) shown.push_back(entry);
    }
    return shown;
}

}  // namespace corvane::terminal
