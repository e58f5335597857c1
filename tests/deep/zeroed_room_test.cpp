#include "deep/zeroed_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvane::deep {
namespace {

// Small rooms come from the heap and large ones, on Linux, from pages of their own: both must
// be zero throughout and writable to their last value, and a room moved must keep its values.
TEST(ZeroedRoom, IsZeroAndWritableAtEverySize) {
    constexpr std::size_t mapped_values = 256 * 1024 / 8;  // where Linux maps a room of its own
    constexpr std::size_t large_page_values = (std::size_t{2} << 20) / 8;
    for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, mapped_values - 1, mapped_values,
                                large_page_values - 1, large_page_values, large_page_values * 3 / 2 + 5}) {
        ZeroedRoom<std::uint64_t> room(n);
        ASSERT_EQ(room.size(), n);
        EXPECT_TRUE(std::all_of(room.get(), room.get() + n, [](std::uint64_t v) { return v == 0; })) << n;
        room[0] = 1;
        room[n - 1] = 2;
        ZeroedRoom<std::uint64_t> moved = std::move(room);
        EXPECT_EQ(moved[n - 1], 2u) << n;
        moved = ZeroedRoom<std::uint64_t>(n / 2 + 1);
        EXPECT_EQ(moved[0], 0u) << n;
    }
}

TEST(ZeroedRoom, OfNothingHoldsNothing) {
    const ZeroedRoom<std::uint32_t> room(0);
    EXPECT_EQ(room.get(), nullptr);
    EXPECT_EQ(room.size(), 0u);
}

}  // namespace
}  // namespace corvane::deep
