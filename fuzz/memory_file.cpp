/*
 * Keeps one anonymous in-memory file per object, which fill loads with an input before open hands
 * out streams over it.
 */
#include "fuzz/memory_file.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane::fuzz {

namespace {

[[noreturn]] void give_up(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

MemoryFile::MemoryFile() {
    descriptor_ = memfd_create("corvane-fuzz-input", MFD_CLOEXEC);
    if (descriptor_ < 0) give_up("memfd_create");
}

MemoryFile::~MemoryFile() { close(descriptor_); }

void MemoryFile::fill(const std::uint8_t* data, std::size_t size) {
    // Emptying first drops the tail of a longer previous input.
    if (ftruncate(descriptor_, 0) != 0) give_up("ftruncate");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(descriptor_, data + written, size - written, static_cast<off_t>(written));
        // Zero counts as failure too, or the loop would never move on.
        if (n <= 0) give_up("pwrite");
        written += static_cast<std::size_t>(n);
    }
}

std::FILE* MemoryFile::open() const {
    // The duplicate shares the descriptor's position, which the previous stream left anywhere.
    if (lseek(descriptor_, 0, SEEK_SET) != 0) give_up("lseek");
    // Closing the stream closes only this duplicate, so descriptor_ stays usable for the next
    // input.
    const int duplicate = dup(descriptor_);
    if (duplicate < 0) give_up("dup");
    std::FILE* file = fdopen(duplicate, "rb");
    if (file == nullptr) give_up("fdopen");
    return file;
}

}  // namespace corvane::fuzz
