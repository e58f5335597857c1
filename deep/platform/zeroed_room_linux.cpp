#include <sys/mman.h>

#include <cstdlib>

#include "deep/zeroed_room.h"

namespace corvane::deep {

namespace {

// Below this a room takes less than one large page, and comes from the heap.
constexpr std::size_t large_page = std::size_t{2} << 20;

}  // namespace

void* allocate_zeroed_room(std::size_t bytes) {
    if (bytes < large_page) return std::calloc(bytes, 1);
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    // Only advice: where the kernel has no large pages to give, the room has small ones.
    madvise(room, bytes, MADV_HUGEPAGE);
    return room;
}

void release_zeroed_room(void* room, std::size_t bytes) {
    if (bytes < large_page)
        std::free(room);
    else
        munmap(room, bytes);
}

}  // namespace corvane::deep
