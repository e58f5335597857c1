// The deep reading of one fuzz input, verified: from the file and from memory alike, nothing
// placed outside the file, findings in their order and counted, and the file's JSON line sound.
// A wrong outcome is printed and aborts the process, which libFuzzer reports as a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fuzz/memory_file.h"

namespace corvane::fuzz {

// What the check said of the input, for its JSON line.
struct CheckSaid {
    bool passed = true;
    bool problem = false;
    std::uint32_t code = 0;
    std::string text;
};

// Reads the input deeply and verifies what it found; returns how long the reading from the
// file took, in milliseconds.
double read_deeply_and_verify(const MemoryFile& file, std::span<const std::uint8_t> input, const CheckSaid& check);

// Reads the input from the file once more and returns only the time.
double time_deep_reading(const MemoryFile& file, std::size_t size);

}  // namespace corvane::fuzz
