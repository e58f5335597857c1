// Whether bytes hold a zero: how a name's bytes are tested, eight at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane {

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

}  // namespace corvane
