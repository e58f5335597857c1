// The ordered executor on its own: jobs of numbers whose pieces are (job, index) pairs, with
// random delays everywhere, so that jobs end out of order and the consumer falls behind.
#include "scan/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::scan {
namespace {

using namespace std::chrono_literals;

struct NumberJob {
    std::uint64_t number = 0;
};
struct Piece {
    std::uint64_t job = 0;
    std::uint64_t index = 0;
};
using Work = OrderedWork<NumberJob, Piece>;

// Up to `most` microseconds, now and then none.
void random_pause(int most) {
    thread_local std::minstd_rand random(static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    const int pause = static_cast<int>(random() % static_cast<unsigned>(2 * most)) - most;
    if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
}

// How many pieces a job has: none for some.
std::uint64_t pieces_of(std::uint64_t job, std::uint64_t most) { return (job * 2654435761u >> 7) % (most + 1); }

// Runs body in a thread of its own and fails (ending the tests: a thread of the executor hangs)
// when it has not returned in time.
void within_seconds(int seconds, const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> finished = task.get_future();
    std::thread runner(std::move(task));
    if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "the ordered work did not end within %d seconds: a thread hangs\n", seconds);
        std::abort();
    }
    runner.join();
    finished.get();
}

struct OrderCase {
    const char* name;
    std::size_t threads;
    std::size_t kept;  // of the threads started, as after a limit: 0 keeps all
    OrderedWorkShape shape;
    std::uint64_t jobs;
    std::uint64_t most_pieces;
};

// Every piece comes once, in the jobs' order and each job's own; no more jobs are found than the
// window holds; a job is told its pieces are handed on as they come only once all before it are.
TEST(OrderedWork, PiecesComeInOrderWithinTheWindowWhateverTheDelays) {
    const OrderCase cases[] = {
        {"one thread, one slot", 1, 0, {1, 1, Finding::by_workers}, 60, 3},
        {"many threads, few slots", 8, 0, {4, 2, Finding::by_workers}, 300, 5},
        {"more threads than slots", 32, 0, {2, SIZE_MAX, Finding::by_workers}, 200, 6},
        {"a finding thread, wide window", 16, 0, {64, 64, Finding::own_thread}, 1500, 1},
        {"a finding thread, small caps", 8, 0, {16, 3, Finding::own_thread}, 400, 8},
        {"threads given up before the start", 6, 2, {8, 4, Finding::own_thread}, 200, 4},
        {"one kept of many", 6, 1, {3, 1, Finding::by_workers}, 100, 3},
    };
    for (const OrderCase& c : cases) {
        within_seconds(60, [&] {
            std::uint64_t next = 0;
            std::atomic<std::uint64_t> found{0}, done_handed_on{0};
            std::atomic<bool> window_overrun{false}, early_turn{false};
            Work work(
                c.shape,
                [&](NumberJob& job) {
                    if (c.shape.finding == Finding::own_thread) random_pause(5);
                    if (next == c.jobs) return false;
                    if (found.load() - done_handed_on.load() >= c.shape.window) window_overrun = true;
                    job.number = next++;
                    ++found;
                    return true;
                },
                [&](NumberJob& job, Work::Output& output) {
                    const std::uint64_t count = pieces_of(job.number, c.most_pieces);
                    for (std::uint64_t i = 0; i < count; ++i) {
                        random_pause(100);
                        if (output.turn() == Turn::printing && done_handed_on.load() != job.number) early_turn = true;
                        const Piece piece{job.number, i};
                        if (i + 1 == count && job.number % 2 == 0) {
                            output.put_last(piece);
                        } else {
                            output.put(piece);
                        }
                    }
                },
                [] { return false; });
            const auto kept = [&c](std::size_t started) { return c.kept > 0 ? c.kept : started; };
            ASSERT_EQ(work.start(c.threads, kept), c.kept > 0 ? c.kept : c.threads);
            std::vector<Piece> pieces;
            std::uint64_t jobs_done = 0;
            bool done_without_all = false;
            work.hand_on([&](const NumberJob& job, std::deque<Piece>& ready, bool done) {
                EXPECT_LE(ready.size(), c.shape.pieces_waiting) << c.name;
                for (const Piece& piece : ready) pieces.push_back(piece);
                // Now and then the consumer falls far behind, and the window fills.
                random_pause(job.number % 32 == 0 ? 1000 : 20);
                if (done) {
                    if (job.number != jobs_done) done_without_all = true;
                    ++jobs_done;
                    ++done_handed_on;
                }
                return true;
            });
            EXPECT_EQ(jobs_done, c.jobs) << c.name;
            EXPECT_FALSE(done_without_all) << c.name;
            EXPECT_FALSE(window_overrun) << c.name;
            EXPECT_FALSE(early_turn) << c.name;
            std::vector<Piece> expected;
            for (std::uint64_t job = 0; job < c.jobs; ++job)
                for (std::uint64_t i = 0; i < pieces_of(job, c.most_pieces); ++i) expected.push_back({job, i});
            ASSERT_EQ(pieces.size(), expected.size()) << c.name;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                ASSERT_EQ(pieces[i].job, expected[i].job) << c.name << ", piece " << i;
                ASSERT_EQ(pieces[i].index, expected[i].index) << c.name << ", piece " << i;
            }
            EXPECT_FALSE(work.busy()) << c.name;
        });
    }
}

// The first job's pieces reach the consumer while the job goes on, and the jobs after it, whose
// pieces are not taken meanwhile, put no more than the cap of them before they wait.
TEST(OrderedWork, PiecesStreamAndAJobWaitsWhileItsCapIsWaiting) {
    for (const std::size_t cap : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
        within_seconds(60, [&] {
            constexpr std::uint64_t pieces_per_job = 300;
            std::atomic<std::uint64_t> received{0};
            std::atomic<std::uint64_t> put[3] = {0, 0, 0};
            bool streamed = false;
            std::uint64_t most_put_behind = 0;
            const auto wait_until = [](const auto& condition) {
                const auto until = std::chrono::steady_clock::now() + 10s;
                while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
                return condition();
            };
            Work work(
                {3, cap, Finding::by_workers},
                [next = std::uint64_t{0}](NumberJob& job) mutable {
                    if (next == 3) return false;
                    job.number = next++;
                    return true;
                },
                [&](NumberJob& job, Work::Output& output) {
                    for (std::uint64_t i = 0; i < pieces_per_job; ++i) {
                        output.put({job.number, i});
                        ++put[job.number];
                        if (job.number == 0 && i == 0) streamed = wait_until([&] { return received.load() == 1; });
                    }
                    if (job.number != 0) return;
                    // The jobs behind it have had time to put all theirs, had they not waited.
                    wait_until([&] { return put[1].load() >= cap && put[2].load() >= cap; });
                    std::this_thread::sleep_for(30ms);
                    most_put_behind = std::max(put[1].load(), put[2].load());
                },
                [] { return false; });
            ASSERT_EQ(work.start(3), 3u);
            std::uint64_t handed_on = 0;
            work.hand_on([&](const NumberJob& job, std::deque<Piece>& ready, bool) {
                if (job.number == 0) received += ready.size();
                handed_on += ready.size();
                return true;
            });
            EXPECT_TRUE(streamed) << "cap " << cap;
            EXPECT_EQ(most_put_behind, cap) << "cap " << cap;
            EXPECT_EQ(handed_on, 3 * pieces_per_job) << "cap " << cap;
        });
    }
}

struct StopCase {
    const char* name;
    std::size_t threads;
    OrderedWorkShape shape;
    bool consumer_refuses;  // the consumer says it wants no more, rather than the stop asked for
};

// Stopped mid-way (a signal, or a consumer that wants no more), every thread ends: jobs that put
// pieces without end and wait for room, jobs that wait for their turn, and a finder that waits
// for more; what was there when it stopped is still handed on in order by hand_on_known.
TEST(OrderedWork, AStopMidWayLeavesNoThreadWaiting) {
    const StopCase cases[] = {
        {"stop, finding thread", 8, {16, 4, Finding::own_thread}, false},
        {"stop, workers find", 8, {4, 2, Finding::by_workers}, false},
        {"stop, one thread", 1, {2, 1, Finding::own_thread}, false},
        {"consumer done, finding thread", 4, {8, 3, Finding::own_thread}, true},
        {"consumer done, workers find", 16, {32, 8, Finding::by_workers}, true},
    };
    for (const StopCase& c : cases) {
        std::atomic<bool> stop{false};
        std::vector<Piece> pieces;
        within_seconds(30, [&] {
            Work work(
                c.shape,
                [&, next = std::uint64_t{0}](NumberJob& job) mutable {
                    if (next == 40) {
                        // A list still being written: a finder of its own waits for it.
                        while (c.shape.finding == Finding::own_thread && !stop.load()) std::this_thread::sleep_for(1ms);
                        return false;
                    }
                    job.number = next++;
                    return true;
                },
                [&](NumberJob& job, Work::Output& output) {
                    if (job.number % 3 == 1) {
                        // An archive that waits for its turn before it reads.
                        while (output.turn() == Turn::later) std::this_thread::sleep_for(1ms);
                    }
                    for (std::uint64_t i = 0;; ++i) {
                        random_pause(50);
                        if (!output.put({job.number, i})) return;
                    }
                },
                [&] { return stop.load(); });
            ASSERT_EQ(work.start(c.threads), c.threads);
            work.hand_on([&](const NumberJob&, std::deque<Piece>& ready, bool) {
                for (const Piece& piece : ready) pieces.push_back(piece);
                if (pieces.size() < 500) return true;
                if (!c.consumer_refuses) stop = true;
                return !c.consumer_refuses;
            });
            EXPECT_GE(pieces.size(), 500u) << c.name;
            stop = true;  // for the jobs without end, which the consumer left
            work.hand_on_known([&](const NumberJob&, std::deque<Piece>& ready, bool) {
                for (const Piece& piece : ready) pieces.push_back(piece);
                return true;
            });
        });
        // The first job never ends: hand_on gave only its pieces, hand_on_known the rest of
        // them and then those of each job after it from its first.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const bool next_of_same = i > 0 && pieces[i].job == pieces[i - 1].job && pieces[i].index == pieces[i - 1].index + 1;
            const bool first_of_next = pieces[i].index == 0 && (i == 0 ? pieces[i].job == 0 : pieces[i].job > pieces[i - 1].job);
            if (!next_of_same && !first_of_next) {
                ADD_FAILURE() << c.name << ": piece " << i << " is " << pieces[i].job << "." << pieces[i].index;
                break;
            }
        }
    }
}

// Jobs that end, then a stop while later ones run: hand_on_known gives what each job has put,
// in order, passing over the jobs that have nothing yet.
TEST(OrderedWork, AfterAStopThePiecesAlreadyThereComeInOrder) {
    within_seconds(30, [&] {
        std::atomic<bool> stop{false};
        std::atomic<int> pieces_put{0};
        Work work(
            {8, 4, Finding::own_thread},
            [next = std::uint64_t{0}](NumberJob& job) mutable {
                if (next == 8) return false;
                job.number = next++;
                return true;
            },
            [&](NumberJob& job, Work::Output& output) {
                // Job 0 is held up (a read that does not end) until the stop; 1 to 3 put a
                // piece and end; 4 and up have pieces and wait for room without end.
                if (job.number == 0) {
                    while (!stop.load()) std::this_thread::sleep_for(1ms);
                    return;
                }
                if (job.number <= 3) {
                    ++pieces_put;
                    output.put_last({job.number, 0});
                    return;
                }
                for (std::uint64_t i = 0; output.put({job.number, i}); ++i) ++pieces_put;
            },
            [&] { return stop.load(); });
        ASSERT_EQ(work.start(8), 8u);
        std::thread stopper([&] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            // Three pieces, and four jobs' caps.
            while (pieces_put.load() < 3 + 4 * 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
            stop = true;
        });
        bool handed_on_before = false;
        work.hand_on([&](const NumberJob&, std::deque<Piece>&, bool) { return handed_on_before = true; });
        stopper.join();
        EXPECT_FALSE(handed_on_before);  // job 0 had nothing
        std::vector<std::pair<std::uint64_t, std::size_t>> known;
        work.hand_on_known([&](const NumberJob& job, std::deque<Piece>& ready, bool done) {
            known.emplace_back(job.number, ready.size());
            EXPECT_TRUE(done || job.number > 3) << job.number;
            return true;
        });
        const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 4}, {6, 4}, {7, 4}};
        EXPECT_EQ(known, expected);
    });
}

}  // namespace
}  // namespace corvane::scan
