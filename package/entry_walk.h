// Where the entries of a table start in a span of the buffer, found by several walks at once.
//
// Each entry's end waits on the lengths of its values (and, for an export, on whether its
// SerialSize is 0), so one walk over the entries is a chain of look-ups, each waiting on
// the one before. Walks that start at guessed offsets spread over the span go along at the same
// time as the walk from the true start, each noting where its entries start. An entry is found
// the same way however the walk came to it, so where the true walk lands on an offset that a
// guessed walk noted, every later note of that walk is a true entry start as well. Where it
// never lands on one (entries of one size, and a guess between two of them), the true walk goes
// on by itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/uninitialised_array.h"

namespace corvane::package {

// Below this many bytes of span, one walk goes over it.
constexpr std::size_t guessed_walks_span = 4096;
// Six walks keep the processor busy without running out of registers (eight ran slower).
constexpr std::size_t walks_at_once = 6;

// Room for entry starts, kept from span to span and never cleared: every start is written
// before it is read.
class StartsRoom {
public:
    std::uint32_t* with_room_for(std::size_t n) {
        if (n > capacity_) {
            room_ = make_uninitialised_array<std::uint32_t>(n);
            capacity_ = n;
        }
        return room_.get();
    }

private:
    std::unique_ptr<std::uint32_t[]> room_;
    std::size_t capacity_ = 0;
};

// The starts the walks found in a span, with the room of every walk.
struct EntryStarts {
    std::uint32_t* starts = nullptr;  // count starts, then the offset after the last entry
    std::size_t count = 0;
    std::array<StartsRoom, walks_at_once> rooms;  // the true walk's, then the guessed ones'
};

// Finds the offset of each entry from offset 0 on that starts at or before last_start, at most
// `most` of them, and where the last ends. entry_length(at) is the length of the entry at an
// offset; `shortest` and `longest` bound it.
template <class EntryLength>
[[gnu::always_inline]] inline void find_entry_starts(std::size_t last_start, std::size_t most, std::size_t shortest,
                                                     std::size_t longest, EntryLength entry_length,
                                                     EntryStarts& walked) {
    std::uint32_t* found = walked.rooms[0].with_room_for(std::min(most, last_start / shortest + 1) + 1);
    walked.starts = found;
    std::size_t count = 0;
    auto finish = [&](std::size_t at) {
        walked.count = count;
        found[count] = static_cast<std::uint32_t>(at);
    };
    if (last_start < guessed_walks_span) {
        std::size_t at = 0;
        for (; count < most && at <= last_start; ++count) {
            found[count] = static_cast<std::uint32_t>(at);
            at += entry_length(at);
        }
        finish(at);
        return;
    }

    // Walk w goes from guess[w] until it reaches bound[w], the next walk's guess (the last to
    // past last_start); walk 0 is the true one, and notes straight into the starts found.
    std::array<std::size_t, walks_at_once> at{}, bound{}, noted{};
    std::array<std::uint32_t*, walks_at_once> notes_of{};
    const std::size_t most_in_walk = last_start / walks_at_once / shortest + 2;
    notes_of[0] = found;
    for (std::size_t w = 1; w < walks_at_once; ++w) {
        at[w] = last_start / walks_at_once * w;
        bound[w - 1] = at[w];
        notes_of[w] = walked.rooms[w].with_room_for(most_in_walk + guessed_walks_span);
    }
    bound[walks_at_once - 1] = last_start + 1;
    // Together, as many steps at a time as none of the walks can take to its bound (nor walk 0
    // past `most`), so that the steps test nothing but the step count.
    for (;;) {
        std::size_t steps = most - noted[0];
        for (std::size_t w = 0; w < walks_at_once; ++w)
            steps = std::min(steps, at[w] < bound[w] ? (bound[w] - at[w]) / longest : 0);
        if (steps < 8) break;
        std::array<std::uint32_t*, walks_at_once> next_notes{};
        for (std::size_t w = 0; w < walks_at_once; ++w) next_notes[w] = notes_of[w] + noted[w];
        for (std::size_t step = 0; step < steps; ++step) {
            for (std::size_t w = 0; w < walks_at_once; ++w) {
                next_notes[w][step] = static_cast<std::uint32_t>(at[w]);
                at[w] += entry_length(at[w]);
            }
        }
        for (std::size_t w = 0; w < walks_at_once; ++w) noted[w] += steps;
    }
    // Then each walk to its bound, those still going a step each in turn. A guessed walk's
    // notes stay within the room given: from its guess it has at most most_in_walk entries
    // before its bound.
    for (bool going = true; going;) {
        going = false;
        for (std::size_t w = 0; w < walks_at_once; ++w) {
            if (at[w] >= bound[w] || (w == 0 && noted[0] == most)) continue;
            notes_of[w][noted[w]++] = static_cast<std::uint32_t>(at[w]);
            at[w] += entry_length(at[w]);
            going = true;
        }
    }

    // The true way: walk 0's notes, then from where it stands (past its bound, or stopped by
    // `most`), step by step until it lands on a note of the walk whose span it is in, whose
    // notes it then takes.
    count = noted[0];
    std::size_t here = at[0];
    for (std::size_t w = 1; w < walks_at_once && count < most; ++w) {
        if (here >= bound[w]) continue;  // walk w's span was passed over by a long entry
        std::size_t next = 0;
        while (count < most && here < bound[w]) {
            while (next < noted[w] && notes_of[w][next] < here) ++next;
            if (next < noted[w] && notes_of[w][next] == here) {
                const std::size_t taken = std::min(noted[w] - next, most - count);
                std::copy(notes_of[w] + next, notes_of[w] + next + taken, found + count);
                count += taken;
                here = taken == noted[w] - next ? at[w] : notes_of[w][next + taken];
                break;
            }
            found[count++] = static_cast<std::uint32_t>(here);
            here += entry_length(here);
        }
    }
    // Walk 0 stopped by its step count, the walks' spans all passed: on to the end by itself.
    for (; count < most && here <= last_start; ++count) {
        found[count] = static_cast<std::uint32_t>(here);
        here += entry_length(here);
    }
    finish(here);
}

}  // namespace corvane::package
