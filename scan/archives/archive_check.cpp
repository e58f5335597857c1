#include "scan/archives/archive_check.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/archives/archive_reader.h"
#include "scan/ordered_work.h"
#include "scan/platform.h"
#include "scan/check/split_package.h"

namespace corvane::scan {

namespace {

// The archive named, and the archives in it.
constexpr int nested_archive_depth = 1;
// A zip gets one more reader for each this many bytes to read and unpack (its file's, and its
// entries' as its directory says): a small one is read by one alone, rather than paying for
// handles and threads that would have little to do.
constexpr std::uint64_t bytes_per_extra_reader = 4 * 1024 * 1024;
// The ranges of a zip that each of its readers may have read ahead of those handed on.
constexpr std::size_t ranges_ahead_per_reader = 2;
// A range of a zip's entries holds this many at most (the stretch of one handle), and no more
// than this many bytes once unpacked (as the directory says), so that large entries are read
// by several readers.
constexpr std::size_t entries_per_range = 64;
constexpr std::uint64_t bytes_per_range = 64ull * 1024 * 1024;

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

// A range of a zip's directory, read by one reader; what its entries unpack to, as the
// directory says.
struct EntryRange {
    std::size_t first = 0, end = 0;
    std::uint64_t bytes = 0;
};

// The zip's entries in ranges of a stretch's length at most, and of no more than
// bytes_per_range uncompressed, as the directory says: many small entries go to a reader
// together, large ones to readers of their own.
std::vector<EntryRange> ranges_of(const ArchiveReader& zip) {
    std::vector<EntryRange> ranges;
    const std::size_t count = zip.zip_entry_count();
    for (std::size_t first = 0; first < count;) {
        std::size_t end = first;
        std::uint64_t bytes = 0;
        while (end < count && end - first < entries_per_range && bytes < bytes_per_range) {
            bytes += std::min(zip.zip_entry_stated_size(end), bytes_per_range);
            ++end;
        }
        ranges.push_back({first, end, bytes});
        first = end;
    }
    return ranges;
}

// Several readers of one zip read by its directory, each a range of its entries at a time, so
// that no header is walked twice: a reader takes the next range nobody has taken, within a
// window of ranges ahead of those handed on, checks its entries, and the verdicts are handed on
// in the archive's order. A range whose reader met the end of what can be read of the archive
// ends it there, as it would end a walk of the whole, and the ranges after it are not handed on.
class ParallelArchiveCheck {
public:
    ParallelArchiveCheck(const std::string& path, const ArchiveCheckSettings& settings, const SplitPackages& split,
                         const TurnOfOutput& turn, const ArchiveReader& zip, std::vector<EntryRange> ranges)
        : path_(path), settings_(settings), split_(split), turn_(turn), zip_(zip), ranges_(std::move(ranges)) {}

    // Reads with as many threads as can be started, up to `readers`; with none, this thread
    // reads alone. Returns how many entries the filter left out.
    std::uint64_t run(std::size_t readers, const DeliverVerdict& deliver) {
        std::size_t next_range = 0;
        std::uint64_t excluded = 0;  // by the filter, in the ranges handed on
        Work work({readers * ranges_ahead_per_reader, 1, Finding::by_workers},
                  [&](RangeJob& job) {
                      if (next_range >= ranges_.size()) return false;
                      job = RangeJob{next_range++, false, 0};
                      return true;
                  },
                  [this](RangeJob& job, Work::Output& output) { read_range(job, output); },
                  [this] { return turn_() == Turn::stopped; });
        if (work.start(readers) == 0) return read_alone(deliver);
        work.hand_on([&](const RangeJob& job, std::deque<std::vector<FileResult>>& ranges, bool done) {
            for (std::vector<FileResult>& verdicts : ranges)
                for (FileResult& verdict : verdicts)
                    if (!deliver(std::move(verdict))) return false;
            if (done) excluded += job.excluded;
            return !(done && job.ends_archive);
        });
        return excluded;
    }

private:
    struct RangeJob {
        std::size_t range = 0;
        bool ends_archive = false;  // its reader could read no further
        std::uint64_t excluded = 0;
    };
    // A range's verdicts are handed on together, once it is read.
    using Work = OrderedWork<RangeJob, std::vector<FileResult>>;

    // The verdicts are kept until it is the range's turn: no reader waits to hand them on.
    void read_range(RangeJob& job, Work::Output& output) {
        const auto stopping = [&output] { return output.turn() == Turn::stopped; };
        EntryChecker checker(settings_, split_, nullptr, stopping);
        ArchiveReader reader = zip_.zip_entries(ranges_[job.range].first, ranges_[job.range].end);
        std::vector<FileResult> verdicts;
        checker.walk(reader, path_, nested_archive_depth, [&](FileResult result) {
            verdicts.push_back(std::move(result));
            return !stopping();
        });
        checker.done_with(reader);
        job.ends_archive = reader.failure().has_value();
        job.excluded = checker.excluded;
        output.put_last(std::move(verdicts));
    }

    std::uint64_t read_alone(const DeliverVerdict& deliver) {
        EntryChecker checker(settings_, split_, &turn_, [this] { return turn_() == Turn::stopped; });
        for (const EntryRange& range : ranges_) {
            ArchiveReader reader = zip_.zip_entries(range.first, range.end);
            const bool going_on = checker.walk(reader, path_, nested_archive_depth, deliver);
            checker.done_with(reader);
            if (!going_on || reader.failure()) break;
        }
        return checker.excluded;
    }

    const std::string& path_;
    const ArchiveCheckSettings& settings_;
    const SplitPackages& split_;
    const TurnOfOutput& turn_;
    const ArchiveReader& zip_;
    const std::vector<EntryRange> ranges_;
};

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
    // A zip of more than one range, with enough to read and unpack to pay for threads, is read
    // by ranges while there are readers free; its readers share its descriptor.
    std::vector<EntryRange> ranges = ranges_of(first);
    if (settings.readers != nullptr && ranges.size() > 1) {
        std::uint64_t work = first.file_size();
        for (const EntryRange& range : ranges) work += range.bytes;
        const std::uint64_t wanted = std::min<std::uint64_t>(work / bytes_per_extra_reader, ranges.size() - 1);
        const std::size_t granted = wanted > 0 ? settings.readers->take_up_to(static_cast<std::size_t>(wanted)) : 0;
        if (granted > 0) {
            // The worker's own thread hands the verdicts on; its share of reading is one more reader.
            const std::uint64_t excluded =
                ParallelArchiveCheck(path, settings, split, turn, first, std::move(ranges)).run(granted + 1, deliver);
            settings.readers->give_back(granted);
            return excluded;
        }
    }
    EntryChecker checker(settings, split, &turn, stopping);
    checker.walk(first, path, nested_archive_depth, deliver);
    checker.done_with(first);
    return checker.excluded;
}

}  // namespace corvane::scan
