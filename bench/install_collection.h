// The benchmarks' collection shaped like a game install: 800 packages of 64 KiB to 4 MiB, about
// 740 MiB, whose names follow the header and whose imports and exports lie at the end, after the
// objects' data, as the engine writes them. The check reads the header and the tables only.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::bench {

struct CollectionFigures {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;        // of all the files
    std::uint64_t table_bytes = 0;  // of their headers, generation blocks and tables
};

// Writes the collection into the directory unless a finished one is there (a note beside the
// directory, DIRECTORY.figures, tells); returns its figures. Every package passes the check.
// Throws std::runtime_error on failure.
CollectionFigures make_install_collection(const std::string& directory);

}  // namespace corvane::bench
