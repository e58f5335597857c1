// The CompactIndex: a signed 32-bit value in 1 to 5 bytes, least significant group first.
//
//   byte 1: bit 7 sign, bit 6 "a byte follows", bits 0-5 value bits 0-5
//   byte 2: bit 7 "a byte follows", bits 0-6 value bits 6-12
//   byte 3: bit 7 "a byte follows", bits 0-6 value bits 13-19
//   byte 4: bit 7 "a byte follows", bits 0-6 value bits 20-26
//   byte 5: always the last; its eight bits are shifted up to bit 27 of a 32-bit word, so bits
//           0-4 give value bits 27-31 and bits 5-7 fall off the top
//
// The value bits form an unsigned magnitude; with the sign set the value is its 32-bit
// negation, so the sign with magnitude 0 is 0 and a magnitude with bit 31 set is negative even
// without the sign. Longer forms than needed are accepted (40 00 is 0).
//
// A value's length follows from the "a byte follows" flags of its first four bytes alone. The
// decoders below all rest on that: one value from five (or, with one load, eight) readable bytes
// without a branch per byte (or two such values at once), one value byte by byte where fewer are
// readable, and the lengths of the values that would start at every byte of a buffer, for walks
// that only step over values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::package::compact_index {

constexpr std::size_t longest = 5;
// A first byte up to this is the whole value (no sign, no byte follows), and is its own value.
constexpr std::int32_t largest_one_byte_value = 0x3F;
// The value bits that a value of each length (1 to 5) holds.
inline constexpr std::uint32_t value_bits_of_length[] = {0, 0x3Fu, 0x1FFFu, 0xFFFFFu, 0x7FFFFFFu, 0xFFFFFFFFu};

inline std::uint32_t first_byte_continues(std::uint32_t byte) { return (byte >> 6) & 1u; }
inline std::uint32_t later_byte_continues(std::uint32_t byte) { return byte >> 7; }

// The signed value of a magnitude, by the sign in the first byte: the magnitude, or its 32-bit
// negation, chosen without a branch (in a table of values signs follow no pattern).
inline std::int32_t signed_value(std::uint32_t first_byte, std::uint32_t magnitude) {
    const std::uint32_t negate = 0u - ((first_byte >> 7) & 1u);  // all ones with the sign set
    return static_cast<std::int32_t>((magnitude ^ negate) - negate);
}

// The length of the value that starts at bytes, of which at least four are readable.
inline std::size_t length_at(const unsigned char* bytes) {
    const std::uint32_t second = first_byte_continues(bytes[0]);
    const std::uint32_t third = second & later_byte_continues(bytes[1]);
    const std::uint32_t fourth = third & later_byte_continues(bytes[2]);
    const std::uint32_t fifth = fourth & later_byte_continues(bytes[3]);
    return 1 + second + third + fourth + fifth;
}

// The value of known length (1 to 5) that starts at bytes, of which at least five are readable.
inline std::int32_t value_of_length(const unsigned char* bytes, std::size_t length) {
    const std::uint32_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3], b4 = bytes[4];
    const std::uint32_t magnitude =
        ((b0 & 0x3Fu) | (b1 & 0x7Fu) << 6 | (b2 & 0x7Fu) << 13 | (b3 & 0x7Fu) << 20 | b4 << 27) &
        value_bits_of_length[length];
    return signed_value(b0, magnitude);
}

// Eight readable bytes as one little-endian word.
inline std::uint64_t word_at(const unsigned char* bytes) {
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
           std::uint64_t{bytes[3]} << 24 | std::uint64_t{bytes[4]} << 32 | std::uint64_t{bytes[5]} << 40 |
           std::uint64_t{bytes[6]} << 48 | std::uint64_t{bytes[7]} << 56;
}

// The same value from eight readable bytes: the value bits of all five bytes gathered from one
// little-endian word with shifts, then as many kept as the length holds. One load for five.
inline std::int32_t value_of_length_from_word(const unsigned char* bytes, std::size_t length) {
    const std::uint64_t word = word_at(bytes);
    const auto magnitude = static_cast<std::uint32_t>((word & 0x3Fu) | ((word >> 2) & 0x1FC0u) | ((word >> 3) & 0xFE000u) |
                                                      ((word >> 4) & 0x7F00000u) | ((word >> 5) & 0xF8000000u)) &
                           value_bits_of_length[length];
    return signed_value(static_cast<std::uint32_t>(word & 0xFFu), magnitude);
}

// Whether the value of known length that starts a word of eight readable bytes is not 0,
// without decoding it: a value is 0 exactly when its magnitude is (the sign with magnitude 0 is
// 0), and the magnitude is the value bits that the length holds.
inline bool is_not_zero_of_length_from_word(const unsigned char* bytes, std::size_t length) {
    static constexpr std::uint64_t value_bits[] = {0, 0x3Fu, 0x7F3Fu, 0x7F7F3Fu, 0x7F7F7F3Fu, 0x1F7F7F7F3Fu};
    return (word_at(bytes) & value_bits[length]) != 0;
}

// Two values as value_of_length_from_word gives them, decoded side by side in the two 64-bit
// lanes of a vector (GCC's and clang's vector types): each step is one instruction for both on
// processors with 128-bit vectors, for readings that decode every value of an entry.
struct ValuePair {
    std::int32_t first;
    std::int32_t second;
};

inline ValuePair values_of_lengths_from_words(const unsigned char* first, std::size_t first_length,
                                              const unsigned char* second, std::size_t second_length) {
    using Words = std::uint64_t __attribute__((vector_size(16)));
    const Words words = {word_at(first), word_at(second)};
    const Words kept = {value_bits_of_length[first_length], value_bits_of_length[second_length]};
    const Words magnitudes = ((words & 0x3Fu) | ((words >> 2) & 0x1FC0u) | ((words >> 3) & 0xFE000u) |
                              ((words >> 4) & 0x7F00000u) | ((words >> 5) & 0xF8000000u)) &
                             kept;
    const Words negate = Words{} - ((words >> 7) & 1u);  // all ones with the sign set
    const Words values = (magnitudes ^ negate) - negate;
    // The low 32 bits of each lane: the 32-bit negation of the magnitude where the sign is set.
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(values[0])),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(values[1]))};
}

// Decodes the value that starts at bytes, of which at least five are readable, and tells its
// length. There is no branch per byte: the lengths of the values in a table follow no pattern
// that a branch predictor could learn.
inline std::int32_t decode(const unsigned char* bytes, std::size_t& length) {
    length = length_at(bytes);
    return value_of_length(bytes, length);
}

// Decodes one value from bytes that come one at a time: next_byte() returns each (and may
// throw where none is left). No byte after the value's last is asked for.
template <typename NextByte>
std::int32_t decode_byte_by_byte(NextByte next_byte) {
    const std::uint32_t first = next_byte();
    std::uint32_t magnitude = first & 0x3Fu;
    if (first_byte_continues(first) != 0) {
        int shift = 6;
        for (int group = 1; group < 4; ++group, shift += 7) {
            const std::uint32_t byte = next_byte();
            magnitude |= (byte & 0x7Fu) << shift;
            if (later_byte_continues(byte) == 0) return signed_value(first, magnitude);
        }
        magnitude |= next_byte() << 27;
    }
    return signed_value(first, magnitude);
}

// For each of the n bytes, the length of a value that would start there; known for every byte
// that has three more after it (the last three are left as they were). One pass that the
// compiler vectorises; note_value_lengths builds it for the processor at hand.
[[gnu::always_inline]] inline void note_lengths(const unsigned char* __restrict bytes, unsigned char* __restrict lengths, std::size_t n) {
    for (std::size_t i = 0; i + 3 < n; ++i) lengths[i] = static_cast<unsigned char>(length_at(bytes + i));
}

}  // namespace corvane::package::compact_index
