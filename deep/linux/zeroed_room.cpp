#include <sys/mman.h>

#include <cstdlib>

#include "deep/zeroed_room.h"

namespace corvane::deep {

namespace {

// Below this a room comes from the heap.
constexpr std::size_t mapped_from = 256 * 1024;

}  // namespace

// A room of its own mapping, rather than from the heap: the kernel backs its pages with memory
// only once they are written, and the allocator's reuse of a freed room would clear all of it.
// Small pages, not large ones: a room that is mostly 0 then costs a page per bit that a rare
// entry sets rather than 2 MiB, and the kernel need not gather free large pages first (which,
// where memory is fragmented, costs more than the small pages' first touches of a whole room).
void* allocate_zeroed_room(std::size_t bytes) {
    if (bytes < mapped_from) return std::calloc(bytes, 1);
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void release_zeroed_room(void* room, std::size_t bytes) {
    if (bytes < mapped_from)
        std::free(room);
    else
        munmap(room, bytes);
}

}  // namespace corvane::deep
