// Checks the file entries of an archive from memory, one verdict per entry, in the archive's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "scan/archives/archive_reader.h"
#include "scan/descriptor_budget.h"
#include "scan/check/file_check.h"
#include "scan/memory_budget.h"
#include "scan/walk/name_filter.h"
#include "scan/output_turn.h"

namespace corvane::scan {

// Threads that may read a zip beside the worker that checks it, shared by the whole scan, so
// that one large zip gets the processors that other files leave idle and many zips at once do
// not multiply the threads or the entries held in memory.
class ReaderPool {
public:
    explicit ReaderPool(std::size_t readers) : free_(readers) {}
    // As many as are free, up to wanted; none is waited for.
    std::size_t take_up_to(std::size_t wanted);
    void give_back(std::size_t readers);

private:
    std::mutex mutex_;
    std::size_t free_;
};

struct ArchiveCheckSettings {
    std::uint64_t max_entry_size = default_max_entry_size;
    FileCheckOptions file;  // for each entry
    // Which entries are checked, by their paths inside the archive; all of them without one.
    const NameFilter* filter = nullptr;
    // Where the extra readers of a zip come from, and the descriptors they open; none when null.
    ReaderPool* readers = nullptr;
    DescriptorBudget* budget = nullptr;
    // The room of the entries held in memory, shared by the whole scan; unbounded when null.
    MemoryBudget* memory = nullptr;
};

// Takes one verdict; false when no more are wanted (the scan was interrupted).
using DeliverVerdict = std::function<bool(FileResult)>;

// Delivers a verdict for every file entry of the archive at path, as "PATH:ENTRY": an archive
// entry is opened in turn (one level deep) and its entries come in its place as
// "PATH:ENTRY:INNER". An archive that cannot be read, from its start or from some entry on, is
// one "I/O Error" verdict under its own path, after the verdicts of the entries before.
// A zip, whose entries can be stepped over without inflating them, is read by several readers
// at once when the pool has some free: each inflates and checks a range of its entries at a
// time, and the verdicts still come in the archive's order, the same as from one reader.
// The turn tells where the archive's verdicts stand in the output: the archive's descriptors are
// taken from the budget by it (DescriptorBudget::take_held). Returns how many entries the filter
// left out.
std::uint64_t check_archive(const std::string& path, const ArchiveCheckSettings& settings,
                            const DeliverVerdict& deliver, const TurnOfOutput& turn);

}  // namespace corvane::scan
