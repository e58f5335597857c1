// The entries of one directory as the file dialog lists them: directories first, then files, in
// the order a person expects, and the two name filters of the dialog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::terminal {

enum class EntryKind {
    parent,     // ".." of every directory but the root
    directory,  // also a link to one
    file,       // a regular file, also through a link: the only kind that can be chosen
    other,      // devices, pipes, sockets, broken links
};

struct Entry {
    std::string name;
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;  // of a file only

    bool operator==(const Entry&) const = default;
};

struct NameFilter {
    std::string_view description;
    std::string_view pattern;
};

constexpr std::array<NameFilter, 2> name_filters = {{
    {"Unreal Package Files (*.u*)", "*.u*"},
    {"All Package Files (*.*)", "*.*"},
}};
constexpr std::size_t initial_filter = 1;

// Case-insensitive in ASCII, runs of digits by their value (file9 before file10), and the
// exact bytes to settle names that are otherwise equal.
bool natural_less(std::string_view left, std::string_view right);

// ".." first, then the directories, then everything else, each group in natural order.
bool listed_before(const Entry& left, const Entry& right);

// The dialog's wildcards, as on Windows: '*' stands for any run of characters, '?' for one,
// letters match in either case, and a pattern ending in ".*" also takes names without any
// extension, so "*.*" takes every name.
bool matches_pattern(std::string_view name, std::string_view pattern);

struct Listing {
    std::vector<Entry> entries;  // sorted, ".." included below the root
    std::string problem;         // why the directory could not be read; empty when it could
};

// The working directory as an absolute path, however long; "/" when it cannot be told.
std::string current_directory();

// Reads the directory (an absolute path) and sorts its entries.
Listing list_directory(const std::string& directory);

// The entries the pattern lets through: every directory, and the other entries whose names
// match.
std::vector<Entry> filtered_entries(const std::vector<Entry>& entries, std::string_view pattern);

}  // namespace corvane::terminal
