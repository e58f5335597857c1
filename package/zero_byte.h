// Whether bytes hold a zero: how a name's bytes are tested, eight at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane::package {

inline bool contains_zero_byte(const unsigned char* bytes, std::size_t n) {
    std::size_t i = 0;
    // A word has a zero byte exactly when this expression is not 0.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        if (((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0) return true;
    }
    for (; i < n; ++i)
        if (bytes[i] == 0) return true;
    return false;
}

// The offset of the first zero among bytes[0] to bytes[n], or n + 1 when there is none: a name
// of n characters is whole exactly when this is n. Reads whole words, up to 7 bytes past
// bytes[n].
inline std::size_t first_zero_byte_up_to(const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i <= n; i += 8) {
        const unsigned char* at = bytes + i;
        const std::uint64_t word = std::uint64_t{at[0]} | std::uint64_t{at[1]} << 8 | std::uint64_t{at[2]} << 16 |
                                   std::uint64_t{at[3]} << 24 | std::uint64_t{at[4]} << 32 |
                                   std::uint64_t{at[5]} << 40 | std::uint64_t{at[6]} << 48 |
                                   std::uint64_t{at[7]} << 56;
        // The lowest byte flagged is the first zero; those above it may be flagged falsely.
        const std::uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
        if (zeros != 0) return std::min(i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8, n + 1);
    }
    return n + 1;
}

}  // namespace corvane::package
