#include "scan/archive_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/archive_reader.h"
#include "scan/platform.h"
#include "scan/split_package.h"

namespace corvane::scan {

namespace {

// The archive named, and the archives in it.
constexpr int nested_archive_depth = 1;
// A zip gets one more reader for each this many bytes of it: a small one is read by one alone,
// rather than paying for handles and threads that would have little to do.
constexpr std::uint64_t bytes_per_extra_reader = 4 * 1024 * 1024;
// How many entries past the last one delivered the readers of one zip may have checked.
constexpr std::size_t entries_ahead_per_reader = 4;

// How often a reader waiting for its archive's turn in the output asks for it.
constexpr auto turn_poll_interval = std::chrono::milliseconds(20);

std::string too_large_text(std::uint64_t bound) {
    return "Entry larger than the bound of " + std::to_string(bound) + " bytes (--max-entry-size), not checked";
}

// An entry of an archive inside an archive, which is held in memory while its entries are read.
std::string too_large_beside_text(std::uint64_t room) {
    return "Entry larger than the " + std::to_string(room) +
           " bytes that --max-memory leaves beside the archive it is in, not checked";
}

const std::string more_than_header_text = "Entry holds more bytes than its header says";

// An entry's name as its verdict shows it: one whose name is empty is told by its place.
std::string shown_name(const ArchiveReader& reader) {
    if (!reader.entry_name().empty()) return reader.entry_name();
    return "(entry " + std::to_string(reader.entry_number()) + ", without a name)";
}

FileResult failure_verdict(const std::string& path, const ArchiveFailure& failure) {
    return failure.file_unopened ? unreadable_file(path, failure.reason) : damaged_file(path, failure.reason);
}

// The split packages of a zip: which .uasset and .umap entries it holds, and the size of each
// .uexp, listed before the check so that a pair is checked as one wherever its entries lie.
struct SplitPackages {
    std::unordered_set<std::string> packages;
    // Nothing for a .uexp that could not be read (too large, damaged): its size is not known.
    std::unordered_map<std::string, std::optional<std::uint64_t>> uexp_sizes;
    bool listed = false;
};

// Walks the headers of a zip read from a file once, reading only the .uexp entries; nothing is
// listed for other archives. What fails here fails again, and is reported, in the check's own
// walk. It is done before the check takes its descriptor: its own is taken and given back
// meanwhile, and each .uexp read takes its room, while nothing else is held.
SplitPackages list_split_packages(const std::string& path, const ArchiveCheckSettings& settings,
                                  const std::function<bool()>& stopping) {
    SplitPackages split;
    // A pipe's bytes are read once, by the check.
    FileStatus status;
    if (!file_status(path, true, status) || status.kind != FileKind::regular) return split;
    if (settings.budget != nullptr) settings.budget->take();
    const BudgetPlace place(settings.budget);
    ArchiveReader reader = ArchiveReader::from_file(path, settings.max_entry_size);
    if (!reader.next_entry() || !reader.skips_entries_cheaply()) return split;
    split.listed = true;
    do {
        const std::string& name = reader.entry_name();
        if (is_split_package_name(name)) {
            split.packages.insert(name);
        } else if (is_uexp_name(name)) {
            const std::optional<std::uint64_t> claimed = reader.entry_size();
            const std::uint64_t room = claimed && *claimed <= settings.max_entry_size ? *claimed : settings.max_entry_size;
            MemoryRoom taken;
            if (settings.memory != nullptr && !taken.take(*settings.memory, room, stopping)) return split;
            const EntryContent content = reader.read_entry(room);
            const auto* bytes = std::get_if<EntryBytes>(&content);
            split.uexp_sizes[name] = bytes != nullptr ? std::optional<std::uint64_t>(bytes->bytes.size()) : std::nullopt;
            reader.release_entry_bytes();
        }
    } while (reader.next_entry());
    return split;
}

// The .uexp of a package entry, in either letter case of its extension.
fourth::Companion companion_in(const SplitPackages& split, const std::string& package) {
    const std::string uexp = uexp_path_of(package);
    const std::string stem = uexp.substr(0, uexp.size() - 5);
    for (const std::string& name : {uexp, stem + ".uexp", stem + ".UEXP"})
        if (const auto found = split.uexp_sizes.find(name); found != split.uexp_sizes.end())
            return found->second ? fourth::Companion{fourth::Companion::State::present, *found->second}
                                 : fourth::Companion{};
    return {fourth::Companion::State::missing, 0};
}

bool package_listed_for(const SplitPackages& split, const std::string& uexp) {
    const std::string stem = uexp.substr(0, uexp.size() - 5);
    for (const char* extension : {".uasset", ".umap", ".UASSET", ".UMAP"})
        if (split.packages.contains(stem + extension)) return true;
    return false;
}

// Checks entries one at a time and hands each verdict on. Each entry takes its room of the
// memory budget before it is read: the bytes its header says, or the bound when it says none or
// more; an archive inside also the room of its entries, read one at a time in what is left.
// Only such an archive keeps its room while its verdicts are handed on, so a reader that can be
// held up handing them on (the turn says when) opens it only once its verdicts are printed as
// they come: all other room is given back without waiting for anything.
class EntryChecker {
public:
    // The turn is null where verdicts are handed on without waiting; stopping tells when to give
    // up waiting for room.
    EntryChecker(const ArchiveCheckSettings& settings, const SplitPackages& split, const TurnOfOutput* turn,
                 std::function<bool()> stopping)
        : settings_(settings), split_(split), turn_(turn), stopping_(std::move(stopping)) {}

    // The reader's current entry: one verdict, or those of the archive it is, or none when the
    // filter leaves it out. False when no more verdicts are wanted.
    bool check_current(ArchiveReader& reader, const std::string& path, int depth, const DeliverVerdict& deliver) {
        return check_current(reader, path, depth, deliver, settings_.max_entry_size, settings_.memory);
    }

    // The entries from the reader's next one to the end, then the archive's failure, if any.
    bool walk(ArchiveReader& reader, const std::string& path, int depth, const DeliverVerdict& deliver) {
        return walk(reader, path, depth, deliver, settings_.max_entry_size, settings_.memory);
    }

    // After the last entry: frees the buffer kept, and its room.
    void done_with(ArchiveReader& reader) {
        reader.release_entry_bytes();
        kept_.give_back();
    }

    std::uint64_t excluded = 0;

private:
    // Entries of an archive in memory are read within the bound given, their room already taken
    // (no budget).
    bool walk(ArchiveReader& reader, const std::string& path, int depth, const DeliverVerdict& deliver,
              std::uint64_t bound, MemoryBudget* memory) {
        while (reader.next_entry())
            if (!check_current(reader, path, depth, deliver, bound, memory)) return false;
        if (reader.failure()) return deliver(failure_verdict(path, *reader.failure()));
        return true;
    }

    bool check_current(ArchiveReader& reader, const std::string& path, int depth, const DeliverVerdict& deliver,
                       std::uint64_t bound, MemoryBudget* memory) {
        const std::string& name = reader.entry_name();
        // The archive's own damage is its own verdict, whatever the filters.
        const bool damage = reader.archive_damage();
        const std::string entry_path = damage ? path : path + ':' + shown_name(reader);
        const bool archive = depth > 0 && is_archive_name(name);
        if (settings_.filter != nullptr && !damage &&
            !(archive ? settings_.filter->chooses(name) : settings_.filter->chooses_as_file(name))) {
            ++excluded;
            return true;
        }
        // A .uexp is checked with its .uasset or .umap: where the zip's pairs were listed, in
        // their place; elsewhere the pair is not joined and the .uexp is not reported.
        fourth::Companion uexp;
        const bool listed = depth == nested_archive_depth && split_.listed;
        if (is_uexp_name(name) && (!listed || package_listed_for(split_, name))) return true;
        if (listed && is_split_package_name(name)) uexp = companion_in(split_, name);
        if (archive && !wait_until_printing()) return false;
        const std::optional<std::uint64_t> claimed = reader.entry_size();
        // An entry that claims more than the bound is refused unread.
        const std::uint64_t room = !claimed ? bound : *claimed <= bound ? *claimed : 0;
        const std::uint64_t inner_bound = archive && memory != nullptr ? std::min(bound, memory->size() - room) : bound;
        MemoryRoom taken;
        if (memory != nullptr) {
            const std::uint64_t bytes = room + (archive ? inner_bound : 0);
            if (kept_.bytes() >= bytes) {
                taken = std::move(kept_);
            } else {
                reader.release_entry_bytes();
                kept_.give_back();
                if (!taken.take(*memory, bytes, stopping_)) return false;
            }
        }
        const EntryContent content = reader.read_entry(claimed && *claimed <= bound ? *claimed : bound);
        if (const auto* failed = std::get_if<EntryFailed>(&content))
            return deliver_freed(reader, taken, deliver, damaged_file(entry_path, failed->reason));
        if (const auto* large = std::get_if<EntryTooLarge>(&content)) {
            const std::string text = claimed && *claimed < bound && large->bound == *claimed ? more_than_header_text
                                     : bound < settings_.max_entry_size ? too_large_beside_text(bound)
                                                                         : too_large_text(bound);
            return deliver_freed(reader, taken, deliver, damaged_file(entry_path, text));
        }
        const std::span<const unsigned char> bytes = std::get<EntryBytes>(content).bytes;
        if (archive) {
            ArchiveReader inner = ArchiveReader::from_memory(bytes, inner_bound);
            const bool going_on = walk(inner, entry_path, depth - 1, deliver, inner_bound, nullptr);
            reader.release_entry_bytes();
            return going_on;
        }
        return deliver_freed(reader, taken, deliver, check_memory(entry_path, bytes, settings_.file, uexp));
    }

    // Frees the entry's bytes and gives its room back before the verdict is handed on, which may
    // wait for the files before it to be printed. While its verdicts are printed as they come,
    // nothing waits for it: then the buffer and its room are kept for the next entry, whose pages
    // are then not new to the process (a large entry's would cost a fault each).
    bool deliver_freed(ArchiveReader& reader, MemoryRoom& taken, const DeliverVerdict& deliver, FileResult verdict) {
        if (turn_ != nullptr && taken.bytes() > 0 && (*turn_)() == Turn::printing) {
            kept_ = std::move(taken);
        } else {
            reader.release_entry_bytes();
            taken.give_back();
        }
        return deliver(std::move(verdict));
    }

    // False when the scan stops first.
    bool wait_until_printing() {
        if (turn_ == nullptr) return true;
        for (;;) {
            const Turn now = (*turn_)();
            if (now == Turn::printing) return true;
            if (now == Turn::stopped) return false;
            std::this_thread::sleep_for(turn_poll_interval);
        }
    }

    const ArchiveCheckSettings& settings_;
    const SplitPackages& split_;
    const TurnOfOutput* turn_;
    std::function<bool()> stopping_;
    MemoryRoom kept_;  // the room of the buffer that the reader keeps from its last entry
};

// Several readers of one zip, each with a handle of its own: each takes the next entry that no
// other has taken, inflates and checks it, and steps over the entries the others took (a seek
// each in a zip). Every reader walks every header, so all of them number the entries alike, and
// an entry's verdicts are handed on only once every reader has walked past it: whatever one
// reader meets (the end, a failure that ends the archive) is delivered exactly where one reader
// alone would have met it.
class ParallelArchiveCheck {
public:
    ParallelArchiveCheck(const std::string& path, const ArchiveCheckSettings& settings, const SplitPackages& split,
                         const TurnOfOutput& turn, std::size_t readers)
        : path_(path), settings_(settings), split_(split), turn_(turn), readers_(readers),
          outcomes_(readers * entries_ahead_per_reader),
          states_(readers) {}

    // The first reader stands at the first entry; the others are at the archive's start. The
    // readers whose thread cannot be started are left out before any starts reading.
    std::uint64_t run(ArchiveReader first, std::vector<ArchiveReader> others, const DeliverVerdict& deliver) {
        std::vector<std::thread> threads;
        try {
            threads.emplace_back([this, &first] { read(0, first, true); });
            for (std::size_t k = 1; k < readers_; ++k)
                threads.emplace_back([this, k, &others] { read(k, others[k - 1], false); });
        } catch (const std::system_error&) {
        }
        {
            std::lock_guard lock(mutex_);
            readers_ = threads.size();
            states_.resize(readers_);
            go_ = true;
        }
        changed_.notify_all();
        std::optional<ArchiveFailure> failure;
        if (readers_ > 0) {
            failure = deliver_in_order(deliver);
        } else {
            // Not one thread: this one reads alone.
            EntryChecker checker(settings_, split_, &turn_, [this] { return turn_() == Turn::stopped; });
            if (checker.check_current(first, path_, nested_archive_depth, deliver))
                checker.walk(first, path_, nested_archive_depth, deliver);
            checker.done_with(first);
            excluded_ += checker.excluded;
        }
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads) thread.join();
        if (failure && !stopped_by_receiver_) deliver(failure_verdict(path_, *failure));
        return excluded_.load();
    }

private:
    struct Outcome {
        std::vector<FileResult> verdicts;
        bool ready = false;
    };
    struct ReaderState {
        std::uint64_t walked = 0;  // entries it has walked past
        bool finished = false;     // no more entries for it: walked is where its archive ended
        std::optional<ArchiveFailure> failure;
    };

    void read(std::size_t k, ArchiveReader& reader, bool at_first_entry) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return go_; });
            if (k >= readers_) return;
        }
        // The verdicts of an entry are kept until it is its turn: none waits to be handed on.
        EntryChecker checker(settings_, split_, nullptr, [this] {
            std::lock_guard lock(mutex_);
            return stop_ || turn_() == Turn::stopped;
        });
        std::uint64_t index = 0;
        bool have = at_first_entry || reader.next_entry();
        while (have && walked_past(k, index)) {
            const Claim claim = claim_entry(index);
            if (claim == Claim::stop) break;
            if (claim == Claim::mine) check_entry(checker, reader, index);
            ++index;
            have = reader.next_entry();
        }
        excluded_ += checker.excluded;
        std::lock_guard lock(mutex_);
        states_[k].finished = true;
        if (!have) {
            states_[k].walked = index;
            states_[k].failure = reader.failure();
        }
        changed_.notify_all();
    }

    // Notes that reader k stands at this entry; false when the check is to stop.
    bool walked_past(std::size_t k, std::uint64_t index) {
        std::lock_guard lock(mutex_);
        states_[k].walked = index + 1;
        changed_.notify_all();
        return !stop_;
    }

    enum class Claim { mine, taken, stop };

    // The first reader to come to an entry that nobody has taken takes it, once it is within the
    // window of entries ahead of those delivered. Readers walk forward only, so none ever stands
    // past the first entry not taken without having taken it.
    Claim claim_entry(std::uint64_t index) {
        std::unique_lock lock(mutex_);
        // Another reader at the same entry may take it while this one waits.
        changed_.wait(lock, [&] { return stop_ || index < next_untaken_ || index < delivered_ + outcomes_.size(); });
        if (stop_) return Claim::stop;
        if (index < next_untaken_) return Claim::taken;
        next_untaken_ = index + 1;
        return Claim::mine;
    }

    void check_entry(EntryChecker& checker, ArchiveReader& reader, std::uint64_t index) {
        std::vector<FileResult> verdicts;
        checker.check_current(reader, path_, nested_archive_depth, [&](FileResult result) {
            verdicts.push_back(std::move(result));
            std::lock_guard lock(mutex_);
            return !stop_;
        });
        std::lock_guard lock(mutex_);
        outcomes_[index % outcomes_.size()] = {std::move(verdicts), true};
        changed_.notify_all();
    }

    // The reader whose archive ended at or before this entry, when one did.
    const ReaderState* ended_at_or_before(std::uint64_t index) const {
        const ReaderState* earliest = nullptr;
        for (const ReaderState& state : states_) {
            if (!state.finished || state.walked > index) continue;
            if (earliest == nullptr || state.walked < earliest->walked) earliest = &state;
        }
        return earliest;
    }

    bool every_reader_past(std::uint64_t index) const {
        return std::all_of(states_.begin(), states_.end(), [&](const ReaderState& state) { return state.walked > index; });
    }

    // Hands on the verdicts entry by entry; returns the failure that ended the archive, if one did.
    std::optional<ArchiveFailure> deliver_in_order(const DeliverVerdict& deliver) {
        for (;;) {
            std::vector<FileResult> verdicts;
            {
                std::unique_lock lock(mutex_);
                const ReaderState* ended = nullptr;
                Outcome* outcome = &outcomes_[delivered_ % outcomes_.size()];
                changed_.wait(lock, [&] {
                    ended = ended_at_or_before(delivered_);
                    return ended != nullptr || (outcome->ready && every_reader_past(delivered_));
                });
                if (ended != nullptr) return ended->failure;
                verdicts = std::move(outcome->verdicts);
                *outcome = {};
                ++delivered_;
            }
            changed_.notify_all();
            for (FileResult& verdict : verdicts) {
                if (!deliver(std::move(verdict))) {
                    stopped_by_receiver_ = true;
                    return std::nullopt;
                }
            }
        }
    }

    const std::string& path_;
    const ArchiveCheckSettings& settings_;
    const SplitPackages& split_;
    const TurnOfOutput& turn_;
    std::size_t readers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Outcome> outcomes_;  // a ring of the entries being checked or waiting to be delivered
    std::vector<ReaderState> states_;
    std::uint64_t delivered_ = 0;
    std::uint64_t next_untaken_ = 0;
    bool go_ = false;  // the readers' threads are started, and readers_ says how many read
    bool stop_ = false;
    bool stopped_by_receiver_ = false;
    std::atomic<std::uint64_t> excluded_{0};
};

// More readers of the zip, each with a descriptor's place of the budget and a handle of its
// own; as many as the pool and the budget grant now, and can be opened.
std::vector<ArchiveReader> more_readers(const std::string& path, const ArchiveCheckSettings& settings,
                                        const TurnOfOutput& turn, std::size_t& granted) {
    std::vector<ArchiveReader> readers;
    for (std::size_t i = 0; i < granted; ++i) {
        if (settings.budget != nullptr && !settings.budget->try_take_held(turn())) break;
        ArchiveReader reader = ArchiveReader::from_file(path, settings.max_entry_size);
        if (reader.failure()) {
            if (settings.budget != nullptr) settings.budget->give_back_held();
            break;
        }
        readers.push_back(std::move(reader));
    }
    settings.readers->give_back(granted - readers.size());
    granted = readers.size();
    return readers;
}

}  // namespace

std::size_t ReaderPool::take_up_to(std::size_t wanted) {
    std::lock_guard lock(mutex_);
    const std::size_t taken = std::min(wanted, free_);
    free_ -= taken;
    return taken;
}

void ReaderPool::give_back(std::size_t readers) {
    std::lock_guard lock(mutex_);
    free_ += readers;
}

std::uint64_t check_archive(const std::string& path, const ArchiveCheckSettings& settings,
                            const DeliverVerdict& deliver, const TurnOfOutput& turn) {
    const auto stopping = [&turn] { return turn() == Turn::stopped; };
    const SplitPackages split = list_split_packages(path, settings, stopping);
    if (settings.budget != nullptr && !settings.budget->take_held(turn)) return 0;
    struct GiveBack {
        DescriptorBudget* budget;
        ~GiveBack() {
            if (budget != nullptr) budget->give_back_held();
        }
    } give_back{settings.budget};
    ArchiveReader first = ArchiveReader::from_file(path, settings.max_entry_size);
    EntryChecker checker(settings, split, &turn, stopping);
    if (!first.next_entry()) {
        if (first.failure()) deliver(failure_verdict(path, *first.failure()));
        return 0;
    }
    std::size_t granted = 0;
    if (settings.readers != nullptr && first.skips_entries_cheaply())
        granted = settings.readers->take_up_to(static_cast<std::size_t>(
            std::min<std::uint64_t>(first.file_size() / bytes_per_extra_reader, std::numeric_limits<std::size_t>::max())));
    if (granted > 0) {
        std::vector<ArchiveReader> others = more_readers(path, settings, turn, granted);
        if (granted > 0) {
            const std::uint64_t excluded =
                ParallelArchiveCheck(path, settings, split, turn, granted + 1).run(std::move(first), std::move(others), deliver);
            settings.readers->give_back(granted);
            if (settings.budget != nullptr)
                for (std::size_t i = 0; i < granted; ++i) settings.budget->give_back_held();
            return excluded;
        }
    }
    if (checker.check_current(first, path, nested_archive_depth, deliver))
        checker.walk(first, path, nested_archive_depth, deliver);
    checker.done_with(first);
    return checker.excluded;
}

}  // namespace corvane::scan
