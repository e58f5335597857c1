/*
 * Hands the pass straight to compact_index::note_lengths, with no question about the processor
 * first.
 */
#include "package/value_lengths.h"

#include "package/compact_index.h"

namespace corvane::package {

void note_value_lengths(const unsigned char* bytes, unsigned char* lengths, std::size_t n) {
    compact_index::note_lengths(bytes, lengths, n);
}

}  // namespace corvane::package
