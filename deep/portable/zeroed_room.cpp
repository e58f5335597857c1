/*
 * Takes zeroed rooms of every size from the C heap through calloc.
 */
#include <cstdlib>

#include "deep/zeroed_room.h"

namespace corvane::deep {

void* allocate_zeroed_room(std::size_t bytes) { return std::calloc(bytes, 1); }

void release_zeroed_room(void* room, std::size_t) { std::free(room); }

}  // namespace corvane::deep
