// Checks one input the way the program checks a package file it was given: a real PackageStream
// over a real (in-memory) file, a directory that does not exist (so that the bound of code 7
// comes from the stream's own size), and a user interface that records instead of showing boxes.
// Every outcome is verified; a wrong one is printed and aborts the process, which libFuzzer
// reports as a crash and saves.
//
// Verified: what the user would see (console text and the box text) equals what the literal
// model in reference_check.cpp gives; there is at most one box, captioned with the file name for
// a problem and "I/O Error" for an I/O failure; an I/O failure ends with status 1; the pass count
// rises by one exactly when the check passes.
#pragma once

#include <cstdint>
#include <span>

#include "fuzz/memory_file.h"

namespace corvane::fuzz {

class Harness {
public:
    // Checks and verifies this input; returns how long check_package took, in milliseconds.
    double check(std::span<const std::uint8_t> input);
    // Checks the last input once more and returns only the time.
    double time_again();

private:
    MemoryFile file_;
};

}  // namespace corvane::fuzz
