// Walks the file entries of an archive (zip, 7z, rar, tar and its compressed forms) and reads
// each one into memory, never more than a bound of uncompressed bytes, without writing a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::scan {

// The bound on an entry's uncompressed bytes when none is given.
constexpr std::uint64_t default_max_entry_size = 512ull * 1024 * 1024;

// Whether this build can read archives (the Windows build may be made without libarchive).
extern const bool archives_supported;

// To be called once, before any thread but the main one starts: libarchive turns every zip
// entry's DOS time into a time_t with mktime, which, where TZ is not set, makes the C library
// look at /etc/localtime again, under a lock shared by all threads, for every entry. TZ is set
// to that same file, which the library then reads once.
void prepare_for_archives();

// Whether a file name is that of an archive the scanner opens: .zip, .7z, .rar, .tar and the
// compressed tar forms (.tar.gz, .tgz, ...), in any letter case.
bool is_archive_name(std::string_view name);

// The bytes of an entry, valid until the reader moves on.
struct EntryBytes {
    std::span<const unsigned char> bytes;
};
// An entry whose uncompressed bytes exceed the bound, or the room it was read into; nothing more
// of it is read.
struct EntryTooLarge {
    std::uint64_t bound;
};
// An entry that could not be read (damaged, encrypted, cut short), with libarchive's text.
struct EntryFailed {
    std::string reason;
};
using EntryContent = std::variant<EntryBytes, EntryTooLarge, EntryFailed>;

// Why an archive could not be read: its file could not be opened (the reason is the system's),
// or what is in it could not be read as an archive (the reason is libarchive's).
struct ArchiveFailure {
    std::string reason;
    bool file_unopened = false;
    bool operator==(const ArchiveFailure&) const = default;
};

class ArchiveReader {
public:
    // Opening never fails here: a file that cannot be opened or is not an archive makes the
    // first next_entry() return false with failure() set.
    static ArchiveReader from_file(const std::string& path, std::uint64_t max_entry_size);
    // The memory must outlive the reader.
    static ArchiveReader from_memory(std::span<const unsigned char> bytes, std::uint64_t max_entry_size);

    ArchiveReader(ArchiveReader&&) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) noexcept;
    ~ArchiveReader();

    // Moves to the next entry that holds a file (directories, links and devices are passed
    // over, and so is a tar hard link, whose bytes belong to an earlier entry). The entry not
    // read is skipped. False at the end of the archive, and when the archive itself could not
    // be read further: then failure() tells why.
    bool next_entry();

    // The current entry's path inside the archive: its bytes as the archive stores them (UTF-8
    // where the archive says its names are UTF-8 or UTF-16), whatever the locale. Empty for an
    // entry whose name is empty, and for damage of the archive's own.
    const std::string& entry_name() const;
    // Whether the current "entry" is damage of the archive's own rather than an entry: where no
    // entry's header could be found (consecutive such headers are one), or where a zip's
    // directory and an entry's local header disagree.
    bool archive_damage() const;
    // The current entry's place among all the archive's entries (directories and links too),
    // from 1.
    std::uint64_t entry_number() const;

    // The current entry's size as its header says, when it says one.
    std::optional<std::uint64_t> entry_size() const;

    // Reads the current entry whole into the reader's buffer, into no more than room bytes (and
    // never more than the bound): the buffer grows with the bytes that arrive.
    EntryContent read_entry(std::uint64_t room = UINT64_MAX);
    // Frees the buffer of the entry read (its bytes are no longer valid).
    void release_entry_bytes();

    // A zip read from a file by its directory can be read in ranges of the directory's entries,
    // each by a reader of its own: how many entries the directory lists (0 for any other
    // archive), the uncompressed size it gives the entry at an index (UINT64_MAX when it does
    // not say it there), and a reader of the entries [first, end) that meets them as this one
    // would. Such a reader reads through this one's descriptor, at positions: from any thread,
    // while this one is open. All are known before this reader walks a header.
    std::size_t zip_entry_count() const;
    std::uint64_t zip_entry_stated_size(std::size_t index) const;
    ArchiveReader zip_entries(std::size_t first, std::size_t end) const;

    // Whether an entry not read costs no more than a seek to step over (a zip read from a file);
    // known from the first entry on.
    bool skips_entries_cheaply() const;
    // The size of the archive's file; 0 for one in memory.
    std::uint64_t file_size() const;

    // Why the archive could not be read (opened, or walked to its end).
    const std::optional<ArchiveFailure>& failure() const;

private:
    struct State;
    explicit ArchiveReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace corvane::scan
