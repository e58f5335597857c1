// How many files and directories a scan keeps open at once: never more than the process may
// open, so that a sound file never gets "Too many open files" because of the scan's own appetite.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "scan/output_turn.h"

namespace corvane::scan {

class DescriptorBudget {
public:
    // At most this many open at once (at least one).
    explicit DescriptorBudget(std::size_t most_open);

    // Takes the place of one descriptor, waiting while all are in use.
    void take();
    // Takes a place when one is free now; false, without waiting, when none is.
    bool try_take();
    void give_back();

    // Takes a place to keep while the file's verdicts wait for their turn (an archive's). A file
    // whose turn is later leaves a place free, for the file printed now (and the walk and the
    // plain files, which give theirs back whatever else waits); the file being printed takes any
    // free place. False, without a place, when the turn says the scan stops.
    bool take_held(const TurnOfOutput& turn);
    // The same without waiting: false when the turn allows no place now.
    bool try_take_held(Turn turn);
    void give_back_held();
    // Wakes the threads that wait in take_held, to ask their turn again.
    void turn_changed();

    // After an open failed with EMFILE or ENFILE while a place was taken: gives that place back,
    // lowers the budget to what the others hold, and waits until one of them gives a place back
    // or, when nobody else holds one, a while. The place is taken again before it returns. False
    // when the error should stand: nobody else held a place, and it has been tried long enough.
    bool wait_for_room(std::chrono::steady_clock::time_point first_failure);

    std::size_t most_open() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable given_back_;
    std::size_t most_open_;
    std::size_t in_use_ = 0;
    std::size_t held_ = 0;  // the places of in_use_ taken by take_held

    bool may_hold(Turn turn) const;
};

// Whether an open that failed with this error number may succeed later: too many open files,
// in this process (EMFILE) or in the system (ENFILE).
bool out_of_descriptors(int error_number);

// Runs open() (which returns false and leaves errno set when it failed) within the budget: a
// place is taken first and kept when it returns true; on EMFILE or ENFILE it waits for room and
// tries again. Without a budget it just opens.
template <typename Open>
bool open_within(DescriptorBudget* budget, Open open) {
    if (budget == nullptr) return open();
    budget->take();
    const auto first_failure = std::chrono::steady_clock::now();
    for (;;) {
        if (open()) return true;
        if (!out_of_descriptors(errno) || !budget->wait_for_room(first_failure)) break;
    }
    const int error_number = errno;
    budget->give_back();
    errno = error_number;
    return false;
}

// Gives the place back at the end of a scope.
class BudgetPlace {
public:
    explicit BudgetPlace(DescriptorBudget* budget) : budget_(budget) {}
    ~BudgetPlace() {
        if (budget_ != nullptr) budget_->give_back();
    }
    BudgetPlace(const BudgetPlace&) = delete;
    BudgetPlace& operator=(const BudgetPlace&) = delete;

private:
    DescriptorBudget* budget_;
};

}  // namespace corvane::scan
