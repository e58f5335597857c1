/*
 * Grants memory strictly in order of arrival: take queues a request, and only the one at the front
 * is granted, once it fits. A grant, a refusal or a return wakes all waiters, since any of them
 * may now be the one to go on.
 */
#include "scan/memory_budget.h"

#include <algorithm>
#include <chrono>

namespace corvane::scan {

namespace {

// How often a thread waiting for room asks whether the scan is stopping.
constexpr auto stop_poll_interval = std::chrono::milliseconds(50);

}  // namespace

std::uint64_t default_memory_budget(std::uint64_t physical_memory) {
    const std::uint64_t quarter = physical_memory / 4;
    // A quarter of 0 would make a budget with no room, so it gives the cap instead; 2 GiB of
    // memory gives 512 MiB.
    return quarter == 0 ? most_default_memory_budget : std::min(most_default_memory_budget, quarter);
}

bool MemoryBudget::take(std::uint64_t bytes, const std::function<bool()>& stopping) {
    std::unique_lock lock(mutex_);
    const auto mine = waiting_.insert(waiting_.end(), Request{bytes});
    for (;;) {
        // Written as a subtraction because held_ + bytes could overflow.
        if (waiting_.begin() == mine && bytes <= size_ - held_) break;
        if (stopping()) {
            waiting_.erase(mine);
            lock.unlock();
            changed_.notify_all();  // the next in line may fit now
            return false;
        }
        changed_.wait_for(lock, stop_poll_interval);
    }
    waiting_.erase(mine);
    held_ += bytes;
    lock.unlock();
    changed_.notify_all();
    return true;
}

void MemoryBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

}  // namespace corvane::scan
