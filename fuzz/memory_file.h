// A real file that lives in memory, refilled with each fuzz input. Unlike a memory stream
// (fmemopen) it behaves like a package file on disk: a position past the end is accepted and
// only the next read comes up short, fstat reports its size, and an empty input is simply an
// empty file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace corvane::fuzz {

class MemoryFile {
public:
    // Aborts when the platform cannot make one: without it there is nothing to fuzz.
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the whole content.
    void fill(const std::uint8_t* data, std::size_t size);

    // A stream of its own over the content, at its start, as the program opens a package ("rb").
    // Each check gets a fresh one: a reused FILE may serve a seek from the bytes it buffered
    // for the previous content. The caller closes it.
    std::FILE* open() const;

private:
    int descriptor_ = -1;
};

}  // namespace corvane::fuzz
