#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "deep/zeroed_room.h"

namespace corvane::deep {

namespace {

// Below this a room takes less than one large page, and comes from the heap.
constexpr std::size_t large_page = std::size_t{2} << 20;

// The kernel backs only whole large pages at their own boundaries with large pages, so a room
// takes whole ones: one that ended in small pages would have its look-ups there miss the
// processor's page caches as a table of small pages does.
std::size_t mapped_size(std::size_t bytes) { return (bytes + large_page - 1) / large_page * large_page; }

}  // namespace

void* allocate_zeroed_room(std::size_t bytes) {
    if (bytes < large_page) return std::calloc(bytes, 1);
    const std::size_t size = mapped_size(bytes);
    // A large page more than needed, then what lies before the first boundary and after the
    // room given back.
    void* mapped = mmap(nullptr, size + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t room = (start + large_page - 1) / large_page * large_page;
    if (room > start) munmap(mapped, room - start);
    if (start + large_page > room) munmap(reinterpret_cast<void*>(room + size), start + large_page - room);
    // Only advice: where the kernel has no large pages to give, the room has small ones.
    madvise(reinterpret_cast<void*>(room), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(room);
}

void release_zeroed_room(void* room, std::size_t bytes) {
    if (bytes < large_page)
        std::free(room);
    else
        munmap(room, mapped_size(bytes));
}

}  // namespace corvane::deep
