#include "scan/descriptor_budget.h"

#include <algorithm>
#include <cerrno>

namespace corvane::scan {

namespace {

// How long an open is tried again when nobody else of this scan holds a descriptor: then the
// descriptors are held by someone else (in the system, or other parts of the process) and may
// come free, or never.
constexpr auto patience_when_alone = std::chrono::seconds(2);
constexpr auto retry_interval = std::chrono::milliseconds(20);
// How often a thread waiting in take_held asks its turn again, besides when woken.
constexpr auto turn_poll_interval = std::chrono::milliseconds(20);

}  // namespace

bool out_of_descriptors(int error_number) { return error_number == EMFILE || error_number == ENFILE; }

DescriptorBudget::DescriptorBudget(std::size_t most_open) : most_open_(most_open < 1 ? 1 : most_open) {}

void DescriptorBudget::take() {
    std::unique_lock lock(mutex_);
    given_back_.wait(lock, [&] { return in_use_ < most_open_; });
    ++in_use_;
}

bool DescriptorBudget::try_take() {
    std::lock_guard lock(mutex_);
    if (in_use_ >= most_open_) return false;
    ++in_use_;
    return true;
}

void DescriptorBudget::give_back() {
    {
        std::lock_guard lock(mutex_);
        --in_use_;
    }
    // All, since a holder woken in place of a plain open may not be allowed the place.
    given_back_.notify_all();
}

bool DescriptorBudget::may_hold(Turn turn) const {
    const std::size_t left_free = turn == Turn::later ? 1 : 0;
    return in_use_ < most_open_ && held_ + left_free < most_open_;
}

bool DescriptorBudget::take_held(const TurnOfOutput& turn) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Turn now = turn();
        if (now == Turn::stopped) return false;
        if (may_hold(now)) break;
        given_back_.wait_for(lock, turn_poll_interval);
    }
    ++in_use_;
    ++held_;
    return true;
}

bool DescriptorBudget::try_take_held(Turn turn) {
    std::lock_guard lock(mutex_);
    if (turn == Turn::stopped || !may_hold(turn)) return false;
    ++in_use_;
    ++held_;
    return true;
}

void DescriptorBudget::give_back_held() {
    {
        std::lock_guard lock(mutex_);
        --in_use_;
        --held_;
    }
    given_back_.notify_all();
}

void DescriptorBudget::turn_changed() { given_back_.notify_all(); }

bool DescriptorBudget::wait_for_room(std::chrono::steady_clock::time_point first_failure) {
    std::unique_lock lock(mutex_);
    const std::size_t others = in_use_ - 1;
    if (others == 0 && std::chrono::steady_clock::now() - first_failure >= patience_when_alone) return false;
    // What the others hold is all there is room for; but places kept by archives waiting for
    // their turn come back only once the file printed now is done, which must get one.
    if (others > 0 && others < most_open_) most_open_ = std::max(others, held_ + 1);
    --in_use_;
    given_back_.notify_all();  // this place may be someone else's turn
    given_back_.wait_for(lock, retry_interval);
    given_back_.wait(lock, [&] { return in_use_ < most_open_; });
    ++in_use_;
    return true;
}

std::size_t DescriptorBudget::most_open() const {
    std::lock_guard lock(mutex_);
    return most_open_;
}

}  // namespace corvane::scan
