#include "scan/walk/file_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/paths.h"
#include "scan/check/split_package.h"

namespace corvane::scan {

namespace {

std::string io_error_text(int error_number) { return std::strerror(error_number); }

ScanItem unreadable(std::string path, int error_number) { return {std::move(path), 0, io_error_text(error_number)}; }

// The kind of a listed entry, links not followed. Below a path as long as the system allows,
// an entry cannot be looked at by its path: a directory is then known by the kind its listing
// gave, so that it is reported as a directory that could not be listed, not as a file.
// The kind comes from the listing itself where it gives one (no stat: the file's own stat
// follows when it is walked), and from a stat where it does not.
std::filesystem::file_type listed_kind(const std::filesystem::directory_entry& entry, std::error_code& error) {
    using std::filesystem::file_type;
    if (entry.is_symlink(error)) return file_type::symlink;
    if (!error && entry.is_directory(error)) return file_type::directory;
    if (!error && entry.is_regular_file(error)) return file_type::regular;
    if (error) return file_type::none;
    return entry.symlink_status(error).type();
}

std::filesystem::file_type kind_of_entry(const std::filesystem::directory_entry& entry, std::error_code& error) {
    const std::filesystem::file_type type = listed_kind(entry, error);
    if (error != std::errc::filename_too_long) return type;
    std::error_code listed_error;
    if (!entry.is_directory(listed_error) || listed_error) return type;
    error.clear();
    return std::filesystem::file_type::directory;
}

}  // namespace

FileWalker::FileWalker(PathList& roots, const NameFilter& filter, DescriptorBudget* budget)
    : roots_(roots), filter_(filter), budget_(budget) {}

bool FileWalker::first_visit_of_file(const std::string& path, const FileStatus& status, Way way) {
    const Identity identity = status.identity;
    if (remembered_files_.contains(identity)) return false;
    if (status.names > 1) {
        remembered_files_.insert(identity);  // other names may lead to it plainly
        return true;
    }
    if (way == Way::plain) return true;  // its one directory is walked once
    if (plain_way_walked(path)) return false;
    remembered_files_.insert(identity);  // checked before its plain way comes
    return true;
}

// Only a file with one name is asked after: the walk of its one directory tells.
bool FileWalker::plain_way_walked(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(filesystem_path(path), error);
    FileStatus status;
    if (error || !file_status(path_text(real.parent_path()), true, status)) return false;
    const Identity directory = status.identity;
    const auto walked = directories_.find(directory);
    if (walked == directories_.end()) return false;
    const std::string name = path_text(real.filename());
    // A directory still being walked has come by the names before its current entry.
    for (const Listing& listing : listings_) {
        if (listing.identity == directory && !(name < listing.entries[listing.next - 1].key)) return false;
    }
    // Come by under the path its directory was walked as, where the filter may have left it out.
    return filter_.would_choose(generic_path(join_path(walked->second, name)));
}

bool FileWalker::next(ScanItem& item) {
    for (;;) {
        if (listings_.empty()) {
            std::string root;
            if (!roots_.next(root)) return false;
            if (next_root(root, item)) return true;
        } else if (next_entry(item)) {
            return true;
        }
    }
}

bool FileWalker::next_root(const std::string& root, ScanItem& item) {
    FileStatus status;
    if (!file_status(root, true, status)) {
        item = unreadable(root, errno);
        return true;
    }
    if (status.kind == FileKind::directory && root != standard_input_path)
        return !enter_directory(root, status.identity, item);
    // Named on the command line: checked whatever kind of file it is. A .uexp is checked as
    // the package it belongs to, once with it.
    std::string path = root;
    if (is_uexp_name(root)) {
        FileStatus package;
        if (const std::optional<std::string> beside = package_beside(root); beside && file_status(*beside, true, package)) {
            path = *beside;
            status = package;
        }
    }
    if (!first_visit_of_file(path, status, Way::indirect)) {
        ++skipped_.duplicates;
        return false;
    }
    item = {path, status.size, std::nullopt, false, true};
    return true;
}

bool FileWalker::next_entry(ScanItem& item) {
    Listing& listing = listings_.back();
    if (listing.next == listing.entries.size()) {
        listings_.pop_back();
        return false;
    }
    const Entry& entry = listing.entries[listing.next++];
    if (!entry.directory) return next_file_entry(join_path(listing.path, entry.key), item);
    std::string path = join_path(listing.path, entry.key.substr(0, entry.key.size() - 1));
    FileStatus status;
    if (!file_status(path, false, status)) {
        item = unreadable(std::move(path), errno);
        item.unlisted_directory = true;
        return true;
    }
    if (status.kind != FileKind::directory) return false;  // replaced since it was listed
    return !enter_directory(path, status.identity, item);  // may move the listings
}

bool FileWalker::next_file_entry(std::string path, ScanItem& item) {
    FileStatus link;
    if (!file_status(path, false, link)) {
        item = unreadable(std::move(path), errno);  // listed, and gone since
        return true;
    }
    const bool through_link = link.kind == FileKind::symlink;
    FileStatus status = link;
    if (through_link && !file_status(path, true, status)) {
        ++(errno == ELOOP ? skipped_.link_loops : skipped_.broken_links);
        return false;
    }
    if (status.kind == FileKind::directory) {
        ++skipped_.links_to_directories;
        return false;
    }
    if (status.kind != FileKind::regular) {
        ++skipped_.special_files;
        return false;
    }
    if (!filter_.chooses(generic_path(path))) {
        ++skipped_.excluded;
        return false;
    }
    // Checked with its .uasset or .umap, which comes before it in the directory's order.
    if (is_uexp_name(path) && package_beside(path)) return false;
    if (!first_visit_of_file(path, status, through_link ? Way::indirect : Way::plain)) {
        ++skipped_.duplicates;
        return false;
    }
    item = {std::move(path), status.size, std::nullopt};
    return true;
}

bool FileWalker::enter_directory(const std::string& path, Identity identity, ScanItem& item) {
    if (!directories_.try_emplace(identity, path).second) {  // walked already, or being walked
        ++skipped_.duplicates;
        return true;
    }
    Listing listing{path, identity, {}, 0};
    if (const int error_number = list_directory(listing)) {
        directories_.erase(identity);  // not walked: a link may still lead to a file in it
        item = unreadable(path, error_number);
        item.unlisted_directory = true;
        return false;
    }
    // All paths below a directory share its path and a '/', so ordering its entries by name,
    // with that '/' after each subdirectory's name, orders the full paths bytewise.
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    listings_.push_back(std::move(listing));
    return true;
}

int FileWalker::list_directory(Listing& listing) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::optional<fs::directory_iterator> entries;
    if (!open_within(budget_, [&] {
            entries.emplace(filesystem_path(listing.path), error);
            errno = error.value();
            return !error;
        }))
        return error.value();
    const BudgetPlace place(budget_);
    for (; !error && *entries != fs::directory_iterator(); entries->increment(error)) {
        const fs::directory_entry& entry = **entries;
        // An entry whose kind cannot be told is taken as a file; its own stat tells what became of it.
        std::error_code entry_error;
        const fs::file_type type = kind_of_entry(entry, entry_error);
        std::string name = path_text(entry.path().filename());
        if (type == fs::file_type::directory) {
            listing.entries.push_back({name + '/', true});
        } else if (entry_error || type == fs::file_type::regular || type == fs::file_type::symlink) {
            listing.entries.push_back({std::move(name), false});
        } else {
            ++skipped_.special_files;
        }
    }
    entries.reset();  // closes the directory before its place is given back
    return error.value();
}

}  // namespace corvane::scan
