#include "package/value_lengths.h"

#include "package/compact_index.h"
#include "package/processor.h"

namespace corvane::package {

namespace {

// The same pass, vectorised for AVX2: 32 bytes a step, where the x86-64 baseline (SSE2) takes 16.
[[gnu::target("avx2")]] void note_lengths_with_avx2(const unsigned char* bytes, unsigned char* lengths,
                                                    std::size_t n) {
    compact_index::note_lengths(bytes, lengths, n);
}

}  // namespace

void note_value_lengths(const unsigned char* bytes, unsigned char* lengths, std::size_t n) {
    if (processor::has_avx2())
        note_lengths_with_avx2(bytes, lengths, n);
    else
        compact_index::note_lengths(bytes, lengths, n);
}

}  // namespace corvane::package
