#include "checker/value_lengths.h"

#include "checker/compact_index.h"

namespace corvane {

namespace {

// The same pass, vectorised for AVX2: 32 bytes a step, where the x86-64 baseline (SSE2) takes 16.
[[gnu::target("avx2")]] void note_lengths_with_avx2(const unsigned char* bytes, unsigned char* lengths,
                                                    std::size_t n) {
    compact_index::note_lengths(bytes, lengths, n);
}

bool processor_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

void note_value_lengths(const unsigned char* bytes, unsigned char* lengths, std::size_t n) {
    static const bool has_avx2 = processor_has_avx2();
    if (has_avx2)
        note_lengths_with_avx2(bytes, lengths, n);
    else
        compact_index::note_lengths(bytes, lengths, n);
}

}  // namespace corvane
