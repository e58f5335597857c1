// The fourth and fifth generations' reading of one fuzz input, verified: as a .uasset alone, with
// a .uexp beside it, and unversioned under a named release; from the file and from memory alike,
// every finding inside the file, counted, and the file's JSON line sound. A wrong outcome is
// printed and aborts the process, which libFuzzer reports as a crash.
#pragma once

#include <cstdint>
#include <span>

#include "fuzz/memory_file.h"

namespace corvane::fuzz {

// Whether the input's version word is a legacy version, which this reading takes.
bool is_fourth_generation(std::span<const std::uint8_t> input);

// Reads the input under each of the ways above and verifies what it found; returns how long the
// readings from the file took, in milliseconds.
double read_fourth_and_verify(const MemoryFile& file, std::span<const std::uint8_t> input);

}  // namespace corvane::fuzz
