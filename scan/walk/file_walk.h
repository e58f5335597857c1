// The files a scan checks, in the order it reports them, found one at a time so that a tree of
// any size costs no more memory than its deepest chain of directory listings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/descriptor_budget.h"
#include "scan/walk/name_filter.h"
#include "scan/platform.h"
#include "scan/walk/path_list.h"

namespace corvane::scan {

// One verdict to come: a file to check, or a path that is unreadable already (it does not
// exist, or it is a directory that cannot be listed), with the "I/O Error" text it earns.
struct ScanItem {
    std::string path;
    std::uint64_t size = 0;
    std::optional<std::string> unreadable;
    bool unlisted_directory = false;  // a directory that could not be listed: no file, not counted among them
    bool named = false;  // a PATH argument itself, not found in a directory
};

// What a walk passed over on purpose, by kind.
struct SkipCounts {
    std::uint64_t duplicates = 0;            // a file or directory reached a second way
    std::uint64_t links_to_directories = 0;  // not followed
    std::uint64_t broken_links = 0;          // links that lead nowhere
    std::uint64_t link_loops = 0;            // links that lead, through others, back to themselves
    std::uint64_t special_files = 0;         // FIFOs, sockets and devices met in directories
    std::uint64_t excluded = 0;              // files that --include or --exclude left out

    std::uint64_t total() const {
        return duplicates + links_to_directories + broken_links + link_loops + special_files + excluded;
    }
    bool operator==(const SkipCounts&) const = default;
};

// Walks the PATHs in their order. A directory's regular files come recursively and in
// bytewise order of their full paths. Symbolic links met inside a directory are checked when
// they lead to a regular file and skipped otherwise (links to directories are not followed);
// a PATH argument is taken wherever its links lead. Other kinds of files (FIFOs, sockets,
// devices) inside directories are skipped. Every file and directory is visited once: a second
// way to the same one (a hard link, a link, an overlapping PATH) is passed over. The filter
// chooses among the files met in directories; a PATH itself is always checked. What is passed
// over on purpose is counted. A directory is listed within the descriptor budget, when one is
// given, and waits for room rather than fail for lack of descriptors.
//
// What the walk remembers grows with the number of directories, not of files: a file with one
// name is found again only through a link or a PATH argument, and whether its plain way has
// been walked already is told by its directory (and, when the filter left it out there, it was
// not checked: a link or a PATH to it checks it); only files with several names, and files
// checked ahead of their plain way, are remembered one by one.
class FileWalker {
public:
    FileWalker(PathList& roots, const NameFilter& filter, DescriptorBudget* budget);

    // The next item, or false when the walk is over.
    bool next(ScanItem& item);
    const SkipCounts& skipped() const { return skipped_; }

private:
    using Identity = FileIdentity;
    struct IdentityHash {
        std::size_t operator()(const Identity& identity) const {
            return std::hash<std::uint64_t>()(identity.number * 0x9E3779B97F4A7C15u ^ identity.device);
        }
    };
    using IdentitySet = std::unordered_set<Identity, IdentityHash>;
    struct Entry {
        std::string key;  // the name, with a '/' after it for a directory
        bool directory;
    };
    struct Listing {
        std::string path;
        Identity identity;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    // How a file was reached: by walking directories, or through a link or a PATH argument.
    enum class Way { plain, indirect };

    bool next_root(const std::string& root, ScanItem& item);
    bool next_entry(ScanItem& item);
    bool next_file_entry(std::string path, ScanItem& item);
    // Lists a directory not walked before; false, with the item set, when it cannot be listed.
    bool enter_directory(const std::string& path, Identity identity, ScanItem& item);
    // The entries of a directory in the listing, or the error number of a failed listing.
    int list_directory(Listing& listing);
    // True, and remembered where needed, when this is the first way to the file.
    bool first_visit_of_file(const std::string& path, const FileStatus& status, Way way);
    // Whether the walk has come by the file in its directory and checked it there.
    bool plain_way_walked(const std::string& path);

    PathList& roots_;
    const NameFilter& filter_;
    DescriptorBudget* budget_;
    SkipCounts skipped_;
    std::vector<Listing> listings_;
    // The directories walked or being walked, with the paths the walk gave them.
    std::unordered_map<Identity, std::string, IdentityHash> directories_;
    IdentitySet remembered_files_;
};

}  // namespace corvane::scan
