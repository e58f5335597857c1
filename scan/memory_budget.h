// The bytes of archive entries that a scan holds in memory at once, for the whole run: each
// entry takes its room before it is read and gives it back once checked.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace corvane::scan {

// When none is given: the smaller of 1 GiB and a quarter of the machine's memory.
constexpr std::uint64_t most_default_memory_budget = 1ull << 30;
std::uint64_t default_memory_budget(std::uint64_t physical_memory);

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : size_(bytes) {}

    std::uint64_t size() const { return size_; }

    // Waits until the bytes fit beside those held, in the order asked, so that a large room is
    // not passed over for ever by small ones; false, with nothing taken, once stopping says so
    // (it is asked while waiting). Bytes beyond the size are never granted.
    bool take(std::uint64_t bytes, const std::function<bool()>& stopping);
    void give_back(std::uint64_t bytes);

private:
    struct Request {
        std::uint64_t bytes;
    };
    const std::uint64_t size_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::list<Request> waiting_;  // in the order asked
};

// Room taken from a budget, given back at the end of the scope.
class MemoryRoom {
public:
    MemoryRoom() = default;
    ~MemoryRoom() { give_back(); }
    MemoryRoom(MemoryRoom&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    MemoryRoom& operator=(MemoryRoom&& other) noexcept {
        if (this != &other) {
            give_back();
            budget_ = other.budget_;
            bytes_ = other.bytes_;
            other.budget_ = nullptr;
        }
        return *this;
    }
    // The bytes held; 0 when none are.
    std::uint64_t bytes() const { return budget_ != nullptr ? bytes_ : 0; }
    // Takes the bytes (see MemoryBudget::take), giving back any held before.
    bool take(MemoryBudget& budget, std::uint64_t bytes, const std::function<bool()>& stopping) {
        give_back();
        if (!budget.take(bytes, stopping)) return false;
        budget_ = &budget;
        bytes_ = bytes;
        return true;
    }
    void give_back() {
        if (budget_ != nullptr) budget_->give_back(bytes_);
        budget_ = nullptr;
    }
    MemoryRoom(const MemoryRoom&) = delete;
    MemoryRoom& operator=(const MemoryRoom&) = delete;

private:
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

}  // namespace corvane::scan
