// The vector helpers against the plain definitions they stand for. Built on the vector paths in
// the release preset and on the portable ones in the sanitizer preset.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "deep/lanes.h"
#include "package/compact_index.h"

namespace corvane::deep {
namespace {

TEST(Lanes, ABlockDecodesEachValueAsTheOneByOneDecoderDoes) {
    std::mt19937_64 random(20261226);
    std::vector<unsigned char> bytes(4096 + 16);
    for (int round = 0; round < 200; ++round) {
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        std::array<std::size_t, block_size> at{};
        for (std::size_t& place : at) place = random() % 4096;
        const BlockI values = decode_block_at(bytes.data(), at);
        for (std::size_t k = 0; k < block_size; ++k) {
            std::size_t length = 0;
            EXPECT_EQ(values[k], package::compact_index::decode(bytes.data() + at[k], length)) << "at " << at[k];
        }
    }
}

TEST(Lanes, TestResultsGatherIntoOneBitPerLane) {
    for (std::uint32_t pattern = 0; pattern < 256; ++pattern) {
        BlockI test{};
        for (std::uint32_t k = 0; k < block_size; ++k) test[k] = ((pattern >> k) & 1u) != 0 ? -1 : 0;
        EXPECT_EQ(lane_bits(test), pattern);
        EXPECT_EQ(any_lane(test), pattern != 0);
        const BlockU ones = lane_ones(test);
        for (std::uint32_t k = 0; k < block_size; ++k) EXPECT_EQ(ones[k], (pattern >> k) & 1u);
    }
}

TEST(Lanes, BitsAreCountedPerLaneAndOverTheLanes) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        BlockU x{};
        std::uint64_t total = 0;
        for (std::uint32_t k = 0; k < block_size; ++k) {
            x[k] = static_cast<std::uint32_t>(random()) & 0x3FFFu;  // at most 14 finding bits
            total += static_cast<std::uint64_t>(std::popcount(x[k]));
        }
        const BlockU counts = bits_in_lanes(x);
        for (std::uint32_t k = 0; k < block_size; ++k) EXPECT_EQ(counts[k], static_cast<std::uint32_t>(std::popcount(x[k])));
        EXPECT_EQ(sum_of_lanes(counts), total);
        EXPECT_EQ(bit_count(x[0]), static_cast<std::uint64_t>(std::popcount(x[0])));
    }
}

TEST(Lanes, BitsOfAWordAreCountedAsTheLibraryCountsThem) {
    std::mt19937_64 random(64);
    for (int round = 0; round < 1000; ++round) {
        const std::uint64_t word = random() & random();  // more varied counts than random() alone
        EXPECT_EQ(bits_in_word(word), static_cast<std::uint32_t>(std::popcount(word))) << word;
    }
    EXPECT_EQ(bits_in_word(0), 0u);
    EXPECT_EQ(bits_in_word(~std::uint64_t{0}), 64u);
}

// A lane's bit is that of its index where the lane is wanted, and 0 where it is not, whatever
// its index (which may lie past the table).
TEST(Lanes, ALanesBitIsLookedUpOnlyWhereItIsWanted) {
    const std::uint64_t words[3] = {0x8000000000000001u, 0, 0x10u};
    const BlockU index = {0, 63, 64, 132, 1, 132, 0xFFFFFFFFu, 63};
    const BlockI wanted = {-1, -1, -1, -1, -1, 0, 0, 0};
    const BlockU bits = bits_at<block_size>(words, wanted, index);
    const BlockU expected = {1, 1, 0, 1, 0, 0, 0, 0};
    for (std::uint32_t k = 0; k < block_size; ++k) EXPECT_EQ(bits[k], expected[k]) << k;
    EXPECT_EQ(bits_at<1>(words, LanesI<1>{-1}, LanesU<1>{132})[0], 1u);
}

TEST(Lanes, TheFirstZeroAmong32BytesIsFoundWhereverItIs) {
    for (std::size_t zero = 0; zero <= 32; ++zero) {
        unsigned char bytes[40];
        std::memset(bytes, 'a', sizeof bytes);
        if (zero < 32) bytes[zero] = 0;
        if (zero + 3 < 32) bytes[zero + 3] = 0;  // a later zero does not count
        EXPECT_EQ(first_zero_among_32(bytes), zero);
    }
}

TEST(Lanes, BlockBitsAreSetAcrossAWordsEnd) {
    for (std::uint32_t index = 50; index < 64; ++index) {
        std::uint64_t words[2] = {0, 0};
        set_lane_bits<block_size>(words, index, 0xA5u);
        for (std::uint32_t k = 0; k < block_size; ++k)
            EXPECT_EQ(bit_at(words, index + k), (0xA5u >> k) & 1u) << index << " + " << k;
    }
}

}  // namespace
}  // namespace corvane::deep
