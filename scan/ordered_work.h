// Numbered jobs done by a pool of threads, their results handed to one thread strictly in the
// jobs' order: the files of a scan, and the ranges of a zip's entries read by several readers.
//
// The jobs are found one after the other and taken in that order. A window bounds how many are
// between being found and being handed on, so memory does not grow with their number. A job
// hands on its results in pieces as they come (an archive's verdicts, entry by entry); the
// pieces of the first job not yet handed on go to the consumer at once, each as soon as it and
// all before it are known. A job whose pieces are not taken waits while as many as its shape
// allows are waiting (the jobs after the first, and the first while the consumer is busy).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "scan/output_turn.h"

namespace corvane::scan {

// Who finds the jobs.
enum class Finding {
    own_thread,  // a thread of its own, as far ahead as the window allows: finding may wait (a list)
    by_workers,  // the worker that is to do the job, under the lock: finding costs nothing
};

struct OrderedWorkShape {
    std::size_t window = 1;  // jobs found and not yet handed on, at most (at least one)
    std::size_t pieces_waiting = SIZE_MAX;  // a job's pieces not yet handed on before its thread waits
    Finding finding = Finding::by_workers;
};

template <typename Job, typename Piece>
class OrderedWork {
public:
    // What a job's thread hands its pieces to.
    class Output {
    public:
        // Hands on a piece, waiting while the job's pieces not yet handed on are as many as
        // allowed; false once the work stops (the piece may still be handed on, or not).
        bool put(Piece piece) { return work_.put(*this, std::move(piece), false); }
        // The job's last piece: the job is done, and neither it nor this may be touched after.
        void put_last(Piece piece) { work_.put(*this, std::move(piece), true); }
        // Where the job's pieces stand: handed on as they come (the first job not yet handed
        // on), later, or stopped.
        Turn turn() const { return work_.turn_of(number_); }

    private:
        friend class OrderedWork;
        Output(OrderedWork& work, std::uint64_t number) : work_(work), number_(number) {}
        OrderedWork& work_;
        const std::uint64_t number_;
        bool finished_ = false;
    };

    // Finds the next job; false when there are no more.
    using Find = std::function<bool(Job&)>;
    // Does a job, handing its pieces to the output.
    using Perform = std::function<void(Job&, Output&)>;
    // Whether the work should stop (a signal, or the one who waits for the results gave up):
    // asked often, from any thread.
    using Stopping = std::function<bool()>;

    OrderedWork(OrderedWorkShape shape, Find find, Perform perform, Stopping stopping)
        : shape_(shape), find_(std::move(find)), perform_(std::move(perform)), stopping_(std::move(stopping)),
          slots_(shape.window < 1 ? 1 : shape.window) {}

    ~OrderedWork() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;  // what nobody has started stays undone
        }
        work_ready_.notify_all();
        room_.notify_all();
        stop_finding();
        for (std::thread& worker : workers_) worker.join();
    }

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Starts the thread that finds (when it has one of its own) and up to `threads` workers, as
    // many as the system allows: how many run, perhaps none, and then nothing is found. Of those
    // started, kept(started) are kept (all without it): the others end before any job is taken,
    // and their stacks are freed. A thread of its own finds nothing before hand_on is called
    // (until then, what it would find from is the caller's); workers that find start at once.
    std::size_t start(std::size_t threads, const std::function<std::size_t(std::size_t)>& kept = {}) {
        try {
            if (shape_.finding == Finding::own_thread) finder_ = std::thread([this] { find_all(); });
            for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
        } catch (const std::system_error&) {
        }
        if (kept) keep_only(kept(workers_.size()));
        {
            std::lock_guard lock(mutex_);
            workers_settled_ = true;
        }
        work_ready_.notify_all();
        if (workers_.empty()) stop_finding();
        return workers_.size();
    }

    std::size_t workers() const { return workers_.size(); }

    // Whether a worker is inside a job.
    bool busy() {
        std::lock_guard lock(mutex_);
        return jobs_in_hand_ > 0;
    }

    // Hands each job's pieces to consume(const Job&, std::deque<Piece>& pieces, bool done), in
    // the jobs' order, until all are handed on, the work stops, or consume returns false. Before
    // waiting for pieces, before_waiting() is called, outside the lock; when it returns true (it
    // did something) the pieces are looked at again first. turn_moved() is called each time the
    // turn passes to the next job.
    template <typename Consume>
    void hand_on(Consume consume, const std::function<bool()>& before_waiting = {},
                 const std::function<void()>& turn_moved = {}) {
        {
            std::lock_guard lock(mutex_);
            handing_on_ = true;
        }
        finder_wait_.notify_all();
        work_ready_.notify_all();
        std::unique_lock lock(mutex_);
        while (!stopped()) {
            if (handed_on_ == found_ && finding_over_) return;
            Slot& slot = slot_of(handed_on_);
            if (!head_has_news()) {
                bool acted = false;
                if (before_waiting) {
                    lock.unlock();
                    acted = before_waiting();
                    lock.lock();
                }
                if (!acted) pieces_ready_.wait_for(lock, stop_poll_interval, [&] { return stopped() || head_has_news(); });
                continue;
            }
            std::deque<Piece> ready;
            ready.swap(slot.pieces);
            const bool done = slot.done;
            lock.unlock();
            const bool wanted = consume(std::as_const(slot.job), ready, done);
            lock.lock();
            // The job's thread waits only once its pieces are as many as allowed.
            if (ready.size() >= shape_.pieces_waiting) room_.notify_all();
            if (!wanted) return;
            if (done) {
                head_ = ++handed_on_;  // the slot may hold another job now
                if (turn_moved) turn_moved();
                if (shape_.finding == Finding::by_workers) {
                    work_ready_.notify_one();
                } else if (handed_on_ + slots_.size() / 2 == found_) {
                    // Filled again in one go once half is free, not woken for every job handed on.
                    finder_wait_.notify_one();
                }
            }
        }
    }

    // Once the work stopped: every piece already there, in order, past the jobs that have none
    // (still being done).
    template <typename Consume>
    void hand_on_known(Consume consume) {
        std::unique_lock lock(mutex_);
        // The window stays where it is: no job is found in the place of one still being done.
        for (std::uint64_t number = handed_on_; number < found_; ++number) {
            Slot& slot = slot_of(number);
            std::deque<Piece> ready;
            ready.swap(slot.pieces);
            const bool done = slot.done;
            if (ready.empty()) continue;
            lock.unlock();
            consume(std::as_const(slot.job), ready, done);
            lock.lock();
        }
    }

    // Ends the finding: the thread that finds has returned when this returns.
    void stop_finding() {
        {
            std::lock_guard lock(mutex_);
            finding_stopped_ = true;
        }
        finder_wait_.notify_all();
        if (finder_.joinable()) finder_.join();
    }

private:
    // How often a thread that waits looks whether the work should stop.
    static constexpr auto stop_poll_interval = std::chrono::milliseconds(50);

    struct Slot {
        Job job;
        std::deque<Piece> pieces;  // not yet handed on
        bool done = false;
    };

    Slot& slot_of(std::uint64_t number) { return slots_[number % slots_.size()]; }

    bool stopped() const { return closing_.load() || stopping_(); }

    // With the lock held: whether the first job not handed on has pieces, is done, or there are
    // no more jobs.
    bool head_has_news() {
        if (handed_on_ == found_) return finding_over_;
        const Slot& slot = slot_of(handed_on_);
        return slot.done || !slot.pieces.empty();
    }

    Turn turn_of(std::uint64_t number) const {
        if (stopped()) return Turn::stopped;
        return number == head_.load() ? Turn::printing : Turn::later;
    }

    // With the lock held: the next job goes into its slot.
    void open_slot() {
        Slot& slot = slot_of(found_);
        slot.pieces.clear();
        slot.done = false;
        ++found_;
    }

    // Ends the workers past the first ones, which have taken no job yet.
    void keep_only(std::size_t kept) {
        {
            std::lock_guard lock(mutex_);
            active_workers_ = kept;
        }
        work_ready_.notify_all();
        for (std::size_t i = kept; i < workers_.size(); ++i) workers_[i].join();
        if (kept < workers_.size()) workers_.resize(kept);
    }

    void find_all() {
        std::unique_lock lock(mutex_);
        finder_wait_.wait(lock, [&] { return handing_on_ || finding_stopped_; });
        while (!finding_stopped_ && !stopped()) {
            if (found_ - handed_on_ >= slots_.size()) {
                finder_wait_.wait_for(lock, stop_poll_interval);
                continue;
            }
            lock.unlock();
            Job job;
            const bool found = find_(job);  // may wait
            lock.lock();
            if (!found || stopped()) break;
            slot_of(found_).job = std::move(job);
            open_slot();
            work_ready_.notify_one();
        }
        finding_over_ = true;
        pieces_ready_.notify_one();
    }

    // With the lock held: a job for the worker, found here when the workers find them; false when
    // there is none now.
    bool job_at_hand() {
        if (taken_ < found_) return true;
        if (shape_.finding != Finding::by_workers || finding_over_ || found_ - handed_on_ >= slots_.size() || stopped())
            return false;
        if (!find_(slot_of(found_).job)) {
            finding_over_ = true;
            pieces_ready_.notify_one();
            return false;
        }
        open_slot();
        return true;
    }

    void work(std::size_t index) {
        for (;;) {
            std::uint64_t number = 0;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [&] { return closing_ || index >= active_workers_ || (workers_settled_ && job_at_hand()); });
                if (closing_ || index >= active_workers_ || stopped()) return;
                number = taken_++;
                ++jobs_in_hand_;
            }
            Slot& slot = slot_of(number);
            Output output(*this, number);
            perform_(slot.job, output);
            if (output.finished_) continue;
            bool awaited = false;
            {
                std::lock_guard lock(mutex_);
                slot.done = true;
                --jobs_in_hand_;
                awaited = number == handed_on_;
            }
            if (awaited) pieces_ready_.notify_one();
        }
    }

    bool put(Output& output, Piece piece, bool last) {
        Slot& slot = slot_of(output.number_);
        {
            std::unique_lock lock(mutex_);
            while (slot.pieces.size() >= shape_.pieces_waiting) {
                if (stopped()) return false;  // a last piece: the job is done by its worker
                room_.wait_for(lock, stop_poll_interval);
            }
            // The consumer waits only for the first job not handed on, and only while it has no
            // pieces: a job of many pieces wakes it once for each stretch of them, not for each.
            const bool awaited = output.number_ == handed_on_ && slot.pieces.empty();
            slot.pieces.push_back(std::move(piece));
            if (last) finish(output, slot);
            if (!awaited) return !stopped();
        }
        pieces_ready_.notify_one();
        return !stopped();
    }

    // With the lock held.
    void finish(Output& output, Slot& slot) {
        slot.done = true;
        --jobs_in_hand_;
        output.finished_ = true;
    }

    const OrderedWorkShape shape_;
    const Find find_;
    const Perform perform_;
    const Stopping stopping_;
    std::vector<Slot> slots_;
    // Jobs found, taken by a worker and handed on, since the start.
    std::uint64_t found_ = 0, taken_ = 0, handed_on_ = 0;
    bool workers_settled_ = false;  // those that are kept are known
    bool handing_on_ = false, finding_stopped_ = false, finding_over_ = false;
    std::atomic<bool> closing_{false};
    std::size_t active_workers_ = SIZE_MAX;
    std::size_t jobs_in_hand_ = 0;  // workers inside a job
    // handed_on_, for the jobs' threads to read without the lock.
    std::atomic<std::uint64_t> head_{0};
    std::mutex mutex_;
    std::condition_variable work_ready_, pieces_ready_, room_, finder_wait_;
    std::thread finder_;
    std::vector<std::thread> workers_;
};

}  // namespace corvane::scan
