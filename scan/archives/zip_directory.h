// The central directory of a zip, found from the end record that closes the file: where each
// entry's local header is, so that libarchive's zip reader can be handed the entries a stretch
// at a time, and so that a directory cut short or at odds with itself is told apart from a
// sound one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvane::scan {

// Reads exactly into.size() bytes at the offset; false when they cannot all be had.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<unsigned char> into)>;

struct ZipDirectory {
    struct Record {
        std::uint64_t local_offset = 0;  // of the entry's local header, in the file
        std::uint64_t start = 0;         // of its directory record, from the directory's start
        std::uint32_t length = 0;        // of the record, in bytes
        std::uint32_t stated_size = 0;   // the entry's uncompressed size as the record says it
                                         // (all ones where the zip64 field has it)
    };
    std::vector<Record> records;     // in the order of their local headers, none sharing one
    std::uint64_t start = 0;         // where the directory begins in the file
    std::uint64_t stated_start = 0;  // where the end record says it begins (less, after a prefix)

    // A zip of the records [first, end) and of the file's bytes before the directory: the
    // directory's records as they are in the file, then an end record of its own, to put at
    // `start`; none when the records cannot be read again.
    std::optional<std::vector<unsigned char>> directory_of(std::size_t first, std::size_t end, const ReadAt& read_at) const;

    // How the local header of the record's entry disagrees with the record (its name, its
    // compression method), if it does.
    std::optional<std::string> disagreement_of_local_header(std::size_t record, const ReadAt& read_at) const;
};

// No end record closes the file: it is no zip, or one cut short.
struct NoZipEnd {};
// An end record closes the file, but the directory it leads to is not there whole or does not
// agree with it: the reason says how.
struct DamagedZipDirectory {
    std::string reason;
};
using ZipDirectoryFound = std::variant<NoZipEnd, DamagedZipDirectory, ZipDirectory>;

ZipDirectoryFound find_zip_directory(std::uint64_t file_size, const ReadAt& read_at);

}  // namespace corvane::scan
