// Archives written by the tests themselves, with libarchive's writer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"

namespace corvane::scan::testing {

struct ArchiveMember {
    enum class Kind { file, directory, symlink };
    std::string name;
    fixtures::Bytes content;  // a file's bytes, or a link's target
    Kind kind = Kind::file;
};

struct ArchiveShape {
    std::string format;          // libarchive's name: "zip", "7zip", "ustar", "pax", "gnutar"
    std::string filter = "none"; // "gzip", "bzip2", "xz", "zstd", ...
    std::string options;         // writer options, such as "zip:compression=store"
    std::string passphrase;      // encrypts, where the format can
};

inline ArchiveShape shape(std::string format, std::string filter = "none", std::string options = {},
                          std::string passphrase = {}) {
    return {std::move(format), std::move(filter), std::move(options), std::move(passphrase)};
}

inline void PrintTo(const ArchiveShape& shape, std::ostream* out) {
    *out << shape.format << '+' << shape.filter << (shape.options.empty() ? "" : " ") << shape.options;
}

// The archive's bytes; throws std::runtime_error with libarchive's text when it cannot be written.
fixtures::Bytes make_archive(const ArchiveShape& shape, const std::vector<ArchiveMember>& members);

// A zip of stored files written byte for byte, so that a test can make its headers disagree:
// each member's local header and data, then the central directory and its end record. Names
// are written as they are (an empty one too), flagged as UTF-8.
fixtures::Bytes make_stored_zip(const std::vector<ArchiveMember>& members);

// The zip with the deflated bytes of every entry made to fail to inflate (the first block's
// type set to the one that deflate reserves); the headers and the directory stay sound.
fixtures::Bytes with_entries_failing_to_inflate(fixtures::Bytes zip);

// A rar archive (the format of RAR 2.9 to 4) whose files are stored, not compressed, written
// byte for byte: no program here writes rar. Directories and links are not written.
fixtures::Bytes make_stored_rar(const std::vector<ArchiveMember>& members);

}  // namespace corvane::scan::testing
