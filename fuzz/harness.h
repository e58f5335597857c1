// Checks one input the way the programs check a package file they were given: a real
// PackageStream over a real (in-memory) file, whose own size bounds code 7, through the verdict
// that both programs build on; and once more over the bytes as memory. Every outcome is verified; a wrong one is printed and aborts the
// process, which libFuzzer reports as a crash and saves.
//
// Then the deep reading follows, as corvane-scan --deep does it, and is verified too.
//
// Verified: what the user would see (console text and the box text that the verdict selects)
// equals what the literal model in reference_check.cpp gives. How the interactive program turns
// a verdict into boxes and an exit status is for the unit tests.
#pragma once

#include <cstdint>
#include <span>

#include "fuzz/memory_file.h"

namespace corvane::fuzz {

// How long the check and the deep reading of one input took, in milliseconds.
struct Timings {
    double check_ms = 0;
    double deep_ms = 0;
};

class Harness {
public:
    // Checks and verifies this input, then reads it deeply and verifies that (deep_check.h).
    Timings check(std::span<const std::uint8_t> input);
    // Checks and reads the last input once more and returns only the times.
    Timings time_again();

private:
    MemoryFile file_;
    std::size_t size_ = 0;
};

}  // namespace corvane::fuzz
