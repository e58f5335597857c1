// The benchmarks' table-heavy package: millions of names, exports and imports whose
// CompactIndex values take every length from 1 to 5 bytes, some negative, from a fixed seed.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::bench {

struct TableHeavyShape {
    std::uint32_t names = 20'000'000;
    std::uint32_t exports = 20'000'000;
    std::uint32_t imports = 20'000'000;
};

// Writes the package to path unless a file of the expected size is already there; returns its
// size. Memory use stays small whatever the shape. Throws std::runtime_error on failure.
std::uint64_t make_table_heavy_package(const std::string& path, const TableHeavyShape& shape = {});

// A package of the same counts that the engine reads without a fault: one generation that
// agrees with the header, names that are sound, references inside their tables (the outers of
// an export always earlier exports, so no cycle), and every export with data of its own in a
// block before the tables, so that a SerialOffset follows every SerialSize as both readings
// expect. The deep reading finds nothing in it; same contract as above.
std::uint64_t make_sound_table_heavy_package(const std::string& path, const TableHeavyShape& shape = {});

}  // namespace corvane::bench
