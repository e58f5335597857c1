#include "scan/scan.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "common/printable_text.h"
#include "scan/archive_check.h"
#include "scan/file_check.h"
#include "scan/file_walk.h"
#include "scan/progress_line.h"
#include "scan/scan_options.h"

namespace corvane::scan {

namespace {

// Prints the verdicts in the order they are handed over, and the summary.
class Report {
public:
    Report(std::FILE* out, const ScanOptions& options, ProgressLine* progress)
        : out_(out), options_(options), progress_(progress) {}

    void add(const FileResult& result) {
        count(result.verdict);
        if (!(options_.quiet && result.verdict == Verdict::passed)) print(result);
    }

    // After the verdicts of one file, or of every entry of an archive.
    void item_done(std::uint64_t size) {
        if (progress_ != nullptr) progress_->advance(size);
    }

    void print_summary() {
        if (progress_ != nullptr) progress_->finish();
        std::fprintf(out_, "%llu files checked, %llu passed, %llu with problems, %llu unreadable\n",
                     static_cast<unsigned long long>(passed_ + problems_ + unreadable_),
                     static_cast<unsigned long long>(passed_), static_cast<unsigned long long>(problems_),
                     static_cast<unsigned long long>(unreadable_));
    }

    bool all_passed() const { return problems_ == 0 && unreadable_ == 0; }

private:
    void count(Verdict verdict) {
        switch (verdict) {
        case Verdict::passed: ++passed_; break;
        case Verdict::problem: ++problems_; break;
        case Verdict::unreadable: ++unreadable_; break;
        }
    }

    void print(const FileResult& result) {
        if (progress_ != nullptr) progress_->clear_for_output();
        if (options_.console && !result.console.empty()) {
            put(result.console);
            if (result.console.back() != '\n') put("\n");
        }
        put(printable_text(result.path));
        switch (result.verdict) {
        case Verdict::passed: put(": OK\n"); break;
        case Verdict::problem: put(": "); put(result.text); put("\n"); break;
        case Verdict::unreadable: put(": I/O Error: "); put(result.text); put("\n"); break;
        }
        if (progress_ != nullptr) std::fflush(out_);
    }

    void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

    std::FILE* out_;
    const ScanOptions& options_;
    ProgressLine* progress_;
    std::uint64_t passed_ = 0, problems_ = 0, unreadable_ = 0;
};

// How the items are checked: plain files, and archives.
struct CheckSettings {
    bool keep_console = false;
    bool walked_archives = false;  // open archives met in directories, not only named ones
    ArchiveCheckSettings archive;
};

CheckSettings check_settings_of(const ScanOptions& options) {
    CheckSettings settings;
    settings.keep_console = options.console;
    settings.walked_archives = options.archives;
    settings.archive.max_entry_size = options.max_entry_size;
    settings.archive.keep_console = options.console;
    return settings;
}

bool read_as_archive(const ScanItem& item, const CheckSettings& settings) {
    return (item.named || settings.walked_archives) && is_archive_name(item.path);
}

// Delivers the verdicts of one item in order: one for a file, one for each entry of an archive.
void check_item(const ScanItem& item, const CheckSettings& settings, const std::function<void(FileResult)>& deliver) {
    if (item.unreadable) {
        deliver(unreadable_file(item.path, *item.unreadable));
    } else if (read_as_archive(item, settings)) {
        check_archive(item.path, settings.archive, deliver);
    } else {
        deliver(check_file(item.path, settings.keep_console));
    }
}

void scan_in_this_thread(FileWalker& walker, Report& report, const CheckSettings& settings) {
    ScanItem item;
    const std::function<void(FileResult)> deliver = [&](FileResult result) { report.add(result); };
    while (walker.next(item)) {
        check_item(item, settings, deliver);
        report.item_done(item.size);
    }
}

// Workers check files while this thread walks the tree and prints. A bounded window of files
// is between being found and being printed, so memory does not grow with the number of files.
// The window is wide so that a file whose worker has to wait for a processor (on a busy
// machine) does not leave all the others idle behind it: the verdicts must still come in order.
constexpr std::size_t window_per_job = 16;
// An archive's verdicts wait in its slot until they are printed; its worker waits when this many
// are waiting, so that memory does not grow with the number of entries either.
constexpr std::size_t verdicts_waiting_per_slot = 64;

class ParallelScan {
public:
    ParallelScan(int jobs, const CheckSettings& settings)
        : settings_(settings), slots_(static_cast<std::size_t>(jobs) * window_per_job) {
        for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
    }

    ~ParallelScan() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    ParallelScan(const ParallelScan&) = delete;
    ParallelScan& operator=(const ParallelScan&) = delete;

    void run(FileWalker& walker, Report& report) {
        std::uint64_t found = 0, printed = 0;
        bool walking = true;
        for (;;) {
            while (walking && found - printed < slots_.size()) {
                ScanItem item;
                walking = walker.next(item);
                if (walking) hand_out(found++, std::move(item));
            }
            if (printed == found) return;
            Slot& slot = slot_of(printed++);
            print_verdicts_of(slot, report);
            report.item_done(slot.item.size);
        }
    }

private:
    struct Slot {
        ScanItem item;
        std::deque<FileResult> results;
        bool done = false;
    };

    Slot& slot_of(std::uint64_t number) { return slots_[number % slots_.size()]; }

    // Prints the slot's verdicts as they come, until its worker is done with it.
    void print_verdicts_of(Slot& slot, Report& report) {
        for (bool done = false; !done;) {
            std::deque<FileResult> ready;
            {
                std::unique_lock lock(mutex_);
                result_ready_.wait(lock, [&] { return slot.done || !slot.results.empty(); });
                ready.swap(slot.results);
                done = slot.done;
            }
            room_ready_.notify_all();
            for (const FileResult& result : ready) report.add(result);
        }
    }

    void hand_out(std::uint64_t number, ScanItem item) {
        Slot& slot = slot_of(number);
        std::lock_guard lock(mutex_);
        slot.item = std::move(item);
        slot.results.clear();
        slot.done = false;
        if (slot.item.unreadable) {
            slot.results.push_back(unreadable_file(slot.item.path, *slot.item.unreadable));
            slot.done = true;
        } else {
            queue_.push_back(number);
            work_ready_.notify_one();
        }
    }

    void work() {
        for (;;) {
            std::uint64_t number = 0;
            ScanItem item;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                number = queue_.front();
                queue_.pop_front();
                item = slot_of(number).item;
            }
            Slot& slot = slot_of(number);
            check_item(item, settings_, [&](FileResult result) {
                {
                    std::unique_lock lock(mutex_);
                    room_ready_.wait(lock, [&] { return slot.results.size() < verdicts_waiting_per_slot; });
                    slot.results.push_back(std::move(result));
                }
                result_ready_.notify_one();
            });
            {
                std::lock_guard lock(mutex_);
                slot.done = true;
            }
            result_ready_.notify_one();
        }
    }

    const CheckSettings settings_;
    std::vector<Slot> slots_;
    std::deque<std::uint64_t> queue_;
    bool closing_ = false;
    std::mutex mutex_;
    std::condition_variable work_ready_, result_ready_, room_ready_;
    std::vector<std::thread> workers_;
};

std::unique_ptr<ProgressLine> progress_line_for(std::FILE* out, std::FILE* err, const ScanOptions& options) {
    const int err_descriptor = fileno(err);
    if (err_descriptor < 0 || !isatty(err_descriptor)) return nullptr;
    // A walk of its own first, so that the line can tell how much there is.
    std::uint64_t files = 0, bytes = 0;
    FileWalker counter(options.paths);
    ScanItem item;
    while (counter.next(item)) {
        ++files;
        bytes += item.size;
    }
    const int out_descriptor = fileno(out);
    return std::make_unique<ProgressLine>(err, out_descriptor >= 0 && isatty(out_descriptor), files, bytes);
}

int scan(const ScanOptions& options, std::FILE* out, std::FILE* err) {
    const std::unique_ptr<ProgressLine> progress = progress_line_for(out, err, options);
    Report report(out, options, progress.get());
    FileWalker walker(options.paths);
    const CheckSettings settings = check_settings_of(options);
    if (options.jobs == 1) {
        scan_in_this_thread(walker, report, settings);
    } else {
        ParallelScan(options.jobs, settings).run(walker, report);
    }
    report.print_summary();
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "%s: cannot write the output: %s\n", program_name.data(), std::strerror(errno));
        return 2;
    }
    return report.all_passed() ? 0 : 1;
}

}  // namespace

int run_scan(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    const ParsedCommandLine command_line =
        parse_command_line(arguments, static_cast<int>(std::thread::hardware_concurrency()));
    if (const auto* error = std::get_if<UsageError>(&command_line)) {
        std::fputs(usage_error_text(*error).c_str(), err);
        return 2;
    }
    if (std::holds_alternative<ShowHelp>(command_line)) {
        std::fwrite(usage_text.data(), 1, usage_text.size(), out);
        return std::fflush(out) == 0 ? 0 : 2;
    }
    if (std::holds_alternative<ShowVersion>(command_line)) {
        std::fwrite(version_text.data(), 1, version_text.size(), out);
        return std::fflush(out) == 0 ? 0 : 2;
    }
    return scan(std::get<ScanOptions>(command_line), out, err);
}

}  // namespace corvane::scan
