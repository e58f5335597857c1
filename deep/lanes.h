// The vector helpers of the deep reading's loops: a block of eight entries, one in each 32-bit
// lane of a vector (GCC's and clang's vector types: one AVX2 register, two of the base
// instruction set's), the decoding of a CompactIndex field of all eight at once, and the tests'
// results gathered into bits.
//
// Where the processor family has an instruction that does a step at once (SSE2 on x86-64), it is
// taken; every helper also has a portable path, which a build with CORVANE_VECTOR_PATHS=OFF
// (the sanitizer preset's) compiles and tests, and which other processors take.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "package/compact_index.h"
#include "package/layout.h"
#include "package/zero_byte.h"

#if defined(__SSE2__) && !defined(CORVANE_PORTABLE_PATHS)
#define CORVANE_SSE2_PATHS 1
#include <emmintrin.h>
#include <xmmintrin.h>
#else
#define CORVANE_SSE2_PATHS 0
#endif

namespace corvane::deep {

inline std::int32_t as_int32(std::uint32_t value) { return static_cast<std::int32_t>(value); }

constexpr std::uint32_t block_size = 8;  // entries read at once where the buffer holds them

// Four 32-bit lanes, tested at once by one instruction on most processors (GCC's and clang's
// vector types).
using Lanes = std::uint32_t __attribute__((vector_size(16)));

// Once the kept findings are full, those of an entry are only counted: without a branch, and
// without the library call that std::popcount is on processors of the base instruction set. An
// entry has at most 14 bits, counted seven at a time.
constexpr std::array<std::uint8_t, 128> bits_in_seven = [] {
    std::array<std::uint8_t, 128> counts{};
    for (unsigned i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint8_t>((i & 1u) + (i >> 1 & 1u) +
        (i >> 2 & 1u) + (i >> 3 & 1u) + (i >> 4 & 1u) + (i >> 5 & 1u) + (i >> 6 & 1u));
    return counts;
}();
inline std::uint64_t bit_count(std::uint32_t bits) {
    return std::uint64_t{bits_in_seven[bits & 127u]} + bits_in_seven[(bits >> 7) & 127u];
}

// The bits set in a word, for the same reason without std::popcount: by sums of neighbouring
// counts, then one multiplication that adds the eight bytes' counts into the top one.
inline std::uint32_t bits_in_word(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

inline std::uint32_t bit_at(const std::uint64_t* words, std::uint64_t i) {
    return static_cast<std::uint32_t>((words[i / 64] >> (i % 64)) & 1u);
}

// `chosen` when `choose` is 1, else `otherwise`: by a mask, since compilers may turn a choice
// into a branch, which in a table of random values would be a guess.
inline std::uint64_t select(std::uint32_t choose, std::uint64_t chosen, std::uint64_t otherwise) {
    return otherwise ^ ((chosen ^ otherwise) & (0u - std::uint64_t{choose}));
}

// Eight entries at a time where the buffer holds them: once the walks have found where each
// starts, the values of eight are gathered and decoded together and every test runs on all
// eight at once, one value in each lane of a vector (one register with AVX2, two of the base
// instruction set's). A package's entries mostly have no finding, so the eight are looked at
// one by one only when one has.
//
// A rule is written once over N lanes (LanesI<N>, LanesU<N>): the loops run it on a block of
// eight, and on one lane for an entry read alone.
template <std::size_t N>
struct LaneTypes;
template <>
struct LaneTypes<1> {
    using I = std::int32_t __attribute__((vector_size(4)));
    using U = std::uint32_t __attribute__((vector_size(4)));
};
template <>
struct LaneTypes<block_size> {
    using I = std::int32_t __attribute__((vector_size(32)));
    using U = std::uint32_t __attribute__((vector_size(32)));
};
template <std::size_t N>
using LanesI = typename LaneTypes<N>::I;
template <std::size_t N>
using LanesU = typename LaneTypes<N>::U;
// The number of lanes of a vector of 32-bit lanes, and its signed and unsigned forms.
template <class V>
constexpr std::size_t lanes_of = sizeof(V) / sizeof(std::uint32_t);
template <class V>
using SignedOf = LanesI<lanes_of<V>>;
template <class V>
using UnsignedOf = LanesU<lanes_of<V>>;

using BlockU = LanesU<block_size>;
using BlockI = LanesI<block_size>;

using BlockWords = std::uint64_t __attribute__((vector_size(32)));

// The values of one CompactIndex field of a block's exports, from the eight bytes at each one's
// field, four in each half: decoded as value_of_length_from_word does, eight at once, with the
// value bits that each length holds found from the "a byte follows" flags.
[[gnu::always_inline]] inline BlockI decode_block_words(BlockWords first, BlockWords second) {
    const BlockU low = __builtin_shufflevector(reinterpret_cast<BlockU>(first), reinterpret_cast<BlockU>(second), 0,
                                               2, 4, 6, 8, 10, 12, 14);
    const BlockU high = __builtin_shufflevector(reinterpret_cast<BlockU>(first), reinterpret_cast<BlockU>(second), 1,
                                                3, 5, 7, 9, 11, 13, 15);
    // All ones where a second, third, fourth and fifth byte belong to the value.
    const BlockU second_byte = reinterpret_cast<BlockU>(reinterpret_cast<BlockI>(low << 25) >> 31);
    const BlockU third_byte = second_byte & reinterpret_cast<BlockU>(reinterpret_cast<BlockI>(low << 16) >> 31);
    const BlockU fourth_byte = third_byte & reinterpret_cast<BlockU>(reinterpret_cast<BlockI>(low << 8) >> 31);
    const BlockU fifth_byte = fourth_byte & reinterpret_cast<BlockU>(reinterpret_cast<BlockI>(low) >> 31);
    const BlockU magnitude = (low & 0x3Fu) | ((low >> 2) & 0x1FC0u & second_byte) |
                             ((low >> 3) & 0xFE000u & third_byte) | ((low >> 4) & 0x7F00000u & fourth_byte) |
                             ((high << 27) & fifth_byte);
    const BlockU negate = BlockU{} - ((low >> 7) & 1u);
    return reinterpret_cast<BlockI>((magnitude ^ negate) - negate);
}

// The values of one CompactIndex field of a block's entries, at the buffer offsets given.
[[gnu::always_inline]] inline BlockI decode_block_at(const unsigned char* bytes,
                                                     const std::array<std::size_t, block_size>& at) {
    using package::compact_index::word_at;
    const BlockWords first = {word_at(bytes + at[0]), word_at(bytes + at[1]), word_at(bytes + at[2]),
                              word_at(bytes + at[3])};
    const BlockWords second = {word_at(bytes + at[4]), word_at(bytes + at[5]), word_at(bytes + at[6]),
                               word_at(bytes + at[7])};
    return decode_block_words(first, second);
}

// The 32-bit words of a block's entries at the buffer offsets given.
[[gnu::always_inline]] inline BlockI words_at(const unsigned char* bytes, const std::array<std::size_t, block_size>& at) {
    BlockI words;
    for (std::uint32_t k = 0; k < block_size; ++k) words[k] = as_int32(package::little_endian_u32(bytes + at[k]));
    return words;
}

// Unsigned numbers with the top bit flipped, which compare as signed ones as the unsigned ones
// do: the vector instructions compare signed numbers only.
template <std::size_t N>
[[gnu::always_inline]] inline LanesI<N> biased(LanesU<N> x) {
    return reinterpret_cast<LanesI<N>>(x ^ 0x80000000u);
}
template <std::size_t N>
[[gnu::always_inline]] inline LanesI<N> biased(std::uint32_t x) {
    return LanesI<N>{} + static_cast<std::int32_t>(x ^ 0x80000000u);
}

// A lane's test result (all ones or zero) as the 0 or 1 that a finding bit is made of.
template <class V>
[[gnu::always_inline]] inline UnsignedOf<V> lane_ones(V test) {
    return reinterpret_cast<UnsignedOf<V>>(test) & 1u;
}

// The lanes' entry numbers within the block: 0 to N - 1.
template <std::size_t N>
[[gnu::always_inline]] inline LanesI<N> lane_numbers() {
    LanesI<N> numbers{};
    for (std::size_t k = 0; k < N; ++k) numbers[k] = static_cast<std::int32_t>(k);
    return numbers;
}

// Bit k set for each lane k whose test held (each lane's result all ones or zero). Where the
// processor gathers the top bits of four lanes in one instruction (every x86-64 one does), by
// two of those; elsewhere a bit of each lane's low byte is gathered into the top byte of a
// word by a multiplication, each landing on its own bit there without a carry.
[[gnu::always_inline]] inline std::uint32_t lane_bits(BlockI test) {
#if CORVANE_SSE2_PATHS
    using Half = std::int32_t __attribute__((vector_size(16)));
    const Half low = __builtin_shufflevector(test, test, 0, 1, 2, 3);
    const Half high = __builtin_shufflevector(test, test, 4, 5, 6, 7);
    return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(low)) |
                                      _mm_movemask_ps(reinterpret_cast<__m128>(high)) << 4);
#else
    using Bytes = std::uint8_t __attribute__((vector_size(32)));
    using EightBytes = std::uint8_t __attribute__((vector_size(8)));
    const EightBytes low = __builtin_shufflevector(reinterpret_cast<Bytes>(test), reinterpret_cast<Bytes>(test), 0, 4, 8,
                                                   12, 16, 20, 24, 28);
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, &low, sizeof bytes);
    return static_cast<std::uint32_t>(((bytes & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
#endif
}

[[gnu::always_inline]] inline std::uint32_t lane_bits(LanesI<1> test) { return static_cast<std::uint32_t>(test[0]) & 1u; }

template <class V>
[[gnu::always_inline]] inline bool any_lane(V test) {
    return lane_bits(reinterpret_cast<SignedOf<V>>(test)) != 0;
}

// The number of bits set in each lane, of at most 14 (13 findings an export). Added up over a
// span lane by lane, and the lanes added together once after it.
[[gnu::always_inline]] inline BlockU bits_in_lanes(BlockU x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    x = x + (x >> 8);
    return (x + (x >> 16)) & 0xFFu;
}

[[gnu::always_inline]] inline std::uint64_t sum_of_lanes(BlockU x) {
    std::uint64_t sum = 0;
    for (std::uint32_t k = 0; k < block_size; ++k) sum += x[k];
    return sum;
}

// Sets bits index to index + N - 1 of a bit table to those of `bits`, N lanes' worth. Bits that
// are all 0 leave the table as it is, unwritten: a table of millions of entries that are mostly
// 0 then keeps most of its pages untouched, which the kernel never has to back with memory.
template <std::size_t N = block_size>
[[gnu::always_inline]] inline void set_lane_bits(std::uint64_t* words, std::uint32_t index, std::uint32_t bits) {
    if (bits == 0) return;
    const std::uint32_t shift = index % 64;
    words[index / 64] |= std::uint64_t{bits} << shift;
    if (shift > 64 - N) words[index / 64 + 1] |= std::uint64_t{bits} >> (64 - shift);
}

// For each lane in `in`, the bit at its index in a bit table; 0 in the other lanes, whose index
// is taken as 0, a word that every table has. One look-up per lane, without a branch.
template <std::size_t N>
[[gnu::always_inline]] inline LanesU<N> bits_at(const std::uint64_t* words, LanesI<N> in, LanesU<N> index) {
    const auto wanted = reinterpret_cast<LanesU<N>>(in);
    const LanesU<N> at = index & wanted;
    LanesU<N> bits{};
    for (std::size_t k = 0; k < N; ++k) bits[k] = bit_at(words, at[k]);
    return bits & wanted;
}

// The offset of the first zero among the 32 bytes from `bytes` (32 when there is none): where
// the processor compares 16 bytes at once, by two such comparisons, else eight bytes at a time.
[[gnu::always_inline]] inline std::size_t first_zero_among_32(const unsigned char* bytes) {
#if CORVANE_SSE2_PATHS
    const __m128i zero = _mm_setzero_si128();
    const auto first = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), zero)));
    const auto second = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)), zero)));
    const std::uint64_t zeros = first | second << 16;
    return static_cast<std::size_t>(std::countr_zero(zeros | std::uint64_t{1} << 32));
#else
    return std::min<std::size_t>(package::first_zero_byte_up_to(bytes, 31), 32);
#endif
}

}  // namespace corvane::deep
