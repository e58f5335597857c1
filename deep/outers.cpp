// The outers' chains: every chain of Package references followed once, and the cycles among them.
#include "deep/reading.h"

#include <algorithm>

namespace corvane::deep {

// Rooms for the outers of the exports from `first` to `end`. Takes no tally: the loops keep
// theirs in registers.
[[gnu::noinline, gnu::cold]] void make_outer_rooms(OuterRooms* rooms, std::size_t first, std::size_t end) {
    rooms->with_outer = ZeroedRoom<std::uint64_t>((end - first) / 64 + 2);
    // A block's loop writes all its outers and counts those that are exports: room for 8 more.
    rooms->outers = ZeroedRoom<std::uint32_t>(end - first + block_size);
    rooms->chain_starts = ZeroedRoom<std::uint64_t>((end - first) / 64 + 2);
}

// Each export has one outer, so the Package references form chains that end at 0, at an import,
// or in a cycle. Every chain is followed once, each export it passes marked in its own outer
// (one look-up far away in the table per step, not two), up to an export followed before: on
// this chain's way (counted from its start) a cycle closes there, else the chain joined one
// followed earlier. A chain starts only at an export whose outer is itself or a later export
// (see below), and the outers are kept only from the first such export on: an export before it
// is on no cycle, and is taken as the end of any chain that reaches it.
[[gnu::noinline]] void DeepReading::find_outer_cycles() {
    if (export_outers_.outers.get() == nullptr) return;
    const std::size_t count = exports_read_;
    const std::size_t first = first_outer_;
    exports_lowest_of_cycle_.assign_zeros(count + 1);
    exports_lowest_of_cycle_.assign_size(count + 1);
    OuterRooms& kept = export_outers_;
    // Export i's outer, where it is an export, else nullptr.
    auto outer_of = [&](std::size_t i) { return kept.outer_of(i - first); };
    // The export that an outer names, or count for none (or one before the first kept, or not
    // read).
    auto named = [&](std::uint32_t outer) -> std::size_t {
        const std::uint32_t package = outer & ~followed;
        return package > first && package <= count ? package - 1 : count;
    };
    auto outer = [&](std::size_t i) -> std::size_t {
        const std::uint32_t* at = outer_of(i);
        return at == nullptr ? count : named(*at);
    };
    // Most chains end at once: at 0, at an import, or at an export already followed. One whose
    // outer is an earlier export ends there too, without a look-up far away: every export that
    // an earlier start reaches was followed from it, so this one, not followed, is on no cycle,
    // and a cycle's lowest export has its outer at or after itself. So a chain starts only at an
    // export not followed yet whose outer is itself or a later export: outer start + 1 to
    // count, one unsigned comparison (with `followed` set an outer is past any count). The
    // export loops noted the exports whose outer is itself or a later export, a bit each, so the
    // search goes over those bits rather than over the outers.
    auto starts_chain = [&](std::size_t start) {
        const std::uint32_t* at = outer_of(start);
        return at != nullptr && *at - start - 1 < count - start;
    };
    const std::uint64_t* const noted = export_outers_.chain_starts.get();
    const std::size_t noted_words = (count - first) / 64 + 1;
    std::size_t word = 0;
    std::uint64_t bits = noted[0];
    // A chain's first step lands anywhere in the table. The starts are found some way ahead of
    // the chains followed, and where the outer of each one's first step is kept fetched then,
    // so that the processor waits for several of them at once rather than for each in turn.
    constexpr std::size_t starts_ahead = 16;
    auto find_next_start = [&]() -> std::size_t {
        while (bits == 0) {
            if (word + 1 == noted_words) return count;  // asked again once the bits are all passed
            bits = noted[++word];
        }
        const std::size_t start = first + word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        if (start < count && starts_chain(start)) {
            const std::size_t step = *outer_of(start) - 1 - first;
            __builtin_prefetch(&kept.with_outer[step / 64]);
            __builtin_prefetch(&kept.outers_before[step / 64]);
        }
        return start;
    };
    std::array<std::size_t, starts_ahead> next_starts{};
    for (std::size_t& next : next_starts) next = find_next_start();
    for (std::size_t slot = 0;; slot = (slot + 1) % starts_ahead) {
        const std::size_t start = next_starts[slot];
        if (start >= count) break;
        next_starts[slot] = find_next_start();
        if (!starts_chain(start)) continue;  // followed since it was found
        std::size_t i = start;
        std::size_t steps = 0;
        // The chain ends at an export whose outer is no export kept (i becomes count), or at one
        // followed before.
        for (;;) {
            std::uint32_t* at = outer_of(i);
            if (at == nullptr) {
                i = count;
                break;
            }
            if ((*at & followed) != 0) break;
            *at |= followed;
            ++steps;
            i = named(*at);
            if (i == count) break;
        }
        if (i == count) continue;
        // The chain stopped at i, followed before: a cycle closes when i is one of the exports
        // this chain passed.
        bool closes = false;
        for (std::size_t k = 0, on_way = start; k < steps && !closes; ++k, on_way = outer(on_way)) closes = on_way == i;
        if (!closes) continue;
        std::size_t lowest = i;
        for (std::size_t j = outer(i); j != i; j = outer(j)) lowest = std::min(lowest, j);
        exports_lowest_of_cycle_.words()[lowest / 64] |= std::uint64_t{1} << (lowest % 64);
    }
}

}  // namespace corvane::deep
