#include "scan/scan.h"

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "scan/archives/archive_check.h"
#include "scan/descriptor_budget.h"
#include "scan/check/file_check.h"
#include "scan/walk/file_walk.h"
#include "scan/memory_budget.h"
#include "scan/walk/name_filter.h"
#include "scan/walk/path_list.h"
#include "scan/platform.h"
#include "scan/output/progress_line.h"
#include "scan/output/report.h"
#include "scan/output/text_lines.h"
#include "scan/ordered_work.h"
#include "scan/scan_options.h"

namespace corvane::scan {

namespace {

// How the items are checked: plain files, and archives.
struct CheckSettings {
    FileCheckOptions file;
    bool walked_archives = false;  // open archives met in directories, not only named ones
    ArchiveCheckSettings archive;
};

bool read_as_archive(const ScanItem& item, const CheckSettings& settings) {
    return !item.unreadable && (item.named || settings.walked_archives) && is_archive_name(item.path);
}

// An archive met in a walk without --archives, checked as the file it is.
bool archive_left_closed(const ScanItem& item, const CheckSettings& settings) {
    return !item.unreadable && !item.named && !settings.walked_archives && is_archive_name(item.path);
}

FileResult check_item_file(const std::string& path, bool left_closed, DescriptorBudget& budget,
                           const FileCheckOptions& options) {
    FileResult result = check_file(path, options, &budget);
    result.archive_left_closed = left_closed;
    return result;
}

// Checks an archive's entries, delivering their verdicts in order; returns how many entries the
// filters left out. The archive holds one descriptor's place of the budget while it is read,
// taken by its turn in the output: nothing at all is read when the scan stops before its place
// comes.
std::uint64_t check_archive_within(const std::string& path, const CheckSettings& settings, const DeliverVerdict& deliver,
                                   const TurnOfOutput& turn) {
    return check_archive(path, settings.archive, deliver, turn);
}

// Alone in its thread, a file's verdicts are printed as they come.
Turn turn_when_alone() { return interrupting_signal() != 0 ? Turn::stopped : Turn::printing; }

FileResult result_of(const ScanItem& item, DescriptorBudget& budget, const CheckSettings& settings) {
    if (item.unreadable) return unreadable_file(item.path, *item.unreadable);
    return check_item_file(item.path, archive_left_closed(item, settings), budget, settings.file);
}

void say(std::FILE* err, const std::string& text) {
    std::fprintf(err, "%s: %s\n", program_name.data(), text.c_str());
}

// Says on standard error the lines of the list that were refused, each where the scan has got
// to, with the progress line taken away first.
struct RefusedLines {
    PathList& paths;
    std::FILE* err;
    ProgressLine* progress;

    void say_them() const {
        const std::vector<std::string> refused = paths.take_refusals();
        if (refused.empty()) return;
        if (progress != nullptr) progress->clear_for_message();
        for (const std::string& text : refused) say(err, text);
    }
};

void scan_in_this_thread(FileWalker& walker, Report& report, DescriptorBudget& budget, const CheckSettings& settings,
                         const RefusedLines& refused) {
    ScanItem item;
    const DeliverVerdict deliver = [&](FileResult result) {
        report.add_entry(result);
        return interrupting_signal() == 0;
    };
    refused.paths.call_before_waiting([&] { report.flush(); });
    while (!interrupting_signal() && walker.next(item)) {
        refused.say_them();
        if (read_as_archive(item, settings)) {
            report.archive_done(item, check_archive_within(item.path, settings, deliver, turn_when_alone));
        } else {
            report.add(item, result_of(item, budget, settings));
        }
    }
}

// Workers check files while a thread of its own walks the tree and this one prints. A bounded
// window of files is between being found and being printed, so memory does not grow with the
// number of files. The window is wide so that a file whose worker has to wait for a processor
// (on a busy machine) does not leave all the others idle behind it: the verdicts must still come
// in order, each as soon as it and those before it are known, however slowly a list comes.
constexpr std::size_t window_per_job = 16;
// An archive's verdicts wait in its slot until they are printed; its worker waits when this many
// are waiting, so that memory does not grow with the number of entries either.
constexpr std::size_t verdicts_waiting_per_slot = 64;

// A file found by the walk: its one verdict, or an archive's verdicts as they come.
struct FileJob {
    ScanItem item;
    bool archive = false;
    std::uint64_t entries_excluded = 0;  // an archive's, once it is done
};

class ParallelScan {
    using Work = OrderedWork<FileJob, FileResult>;

public:
    // Starts the thread that walks and as many of the jobs' threads as the system allows,
    // perhaps none (see started()).
    ParallelScan(int jobs, FileWalker& walker, DescriptorBudget& budget, const CheckSettings& settings)
        : settings_(settings), budget_(budget),
          work_({static_cast<std::size_t>(jobs) * window_per_job, verdicts_waiting_per_slot, Finding::own_thread},
                [this, &walker](FileJob& job) { return find(walker, job); },
                [this](FileJob& job, Work::Output& output) { check(job, output); },
                [] { return interrupting_signal() != 0; }) {
        work_.start(static_cast<std::size_t>(jobs), [jobs](std::size_t started) {
            if (started == static_cast<std::size_t>(jobs)) return started;
            // A process or memory limit: the threads already started do the work, but only half
            // of them, so that the stacks of the others leave memory for the checks, and sharing
            // the heaps, so that heaps of their own do not take that memory first.
            share_heaps_between_threads();
            return (started + 1) / 2;
        });
    }

    ParallelScan(const ParallelScan&) = delete;
    ParallelScan& operator=(const ParallelScan&) = delete;

    std::size_t started() const { return work_.workers(); }
    // Whether a worker is inside the check of a file.
    bool checking() { return work_.busy(); }

    // Checks the files with the threads started (at least one), printing each verdict, or each
    // of an archive's verdicts, as soon as it and all before it are known, until the walk is over
    // or the scan is interrupted; then every verdict already known is printed. The walk is over
    // when it returns.
    void run(Report& report, const RefusedLines& refused) {
        work_.hand_on(
            [&](const FileJob& job, std::deque<FileResult>& ready, bool done) {
                refused.say_them();
                print(job, ready, done, report);
                return true;
            },
            [&] {
                if (!report.holds_output()) return false;
                report.flush();  // written out before waiting
                return true;
            },
            [this] { budget_.turn_changed(); });
        // After an interruption: a file still being checked has no verdict, and an archive only
        // those of the entries read.
        if (interrupting_signal())
            work_.hand_on_known([&](const FileJob& job, std::deque<FileResult>& ready, bool done) {
                print(job, ready, done, report);
                return true;
            });
        work_.stop_finding();
    }

private:
    bool find(FileWalker& walker, FileJob& job) {
        if (!walker.next(job.item)) return false;  // may wait for a list
        job.archive = read_as_archive(job.item, settings_);
        return true;
    }

    void check(FileJob& job, Work::Output& output) {
        if (job.item.unreadable) {
            output.put_last(unreadable_file(job.item.path, *job.item.unreadable));
        } else if (job.archive) {
            job.entries_excluded = check_archive_within(
                job.item.path, settings_, [&](FileResult result) { return output.put(std::move(result)); },
                [&output] { return output.turn(); });
        } else {
            output.put_last(check_item_file(job.item.path, archive_left_closed(job.item, settings_), budget_, settings_.file));
        }
    }

    static void print(const FileJob& job, const std::deque<FileResult>& ready, bool done, Report& report) {
        if (!job.archive) {
            if (!ready.empty()) report.add(job.item, ready.front());
            return;
        }
        for (const FileResult& result : ready) report.add_entry(result);
        if (done) report.archive_done(job.item, job.entries_excluded);
    }

    const CheckSettings settings_;
    DescriptorBudget& budget_;
    Work work_;
};

// The list of paths, open while the paths are read.
struct ListOfPaths {
    int descriptor = -1;
    int open_error = 0;

    explicit ListOfPaths(const ScanOptions& options) {
        if (!options.files_from) return;
        descriptor = open_list(*options.files_from);
        if (descriptor < 0) open_error = errno;
    }
    ~ListOfPaths() {
        if (descriptor >= 0) close_list(descriptor);
    }
    ListOfPaths(const ListOfPaths&) = delete;
    ListOfPaths& operator=(const ListOfPaths&) = delete;

    PathList paths(const ScanOptions& options) const {
        if (descriptor < 0) return PathList(options.paths);
        return PathList(options.paths, ListSource{descriptor, *options.files_from, options.null_separated ? '\0' : '\n',
                                                  *options.files_from == standard_input_path});
    }
};

std::unique_ptr<ProgressLine> progress_line_for(std::FILE* out, std::FILE* err, const ScanOptions& options,
                                                const NameFilter& filter, DescriptorBudget& budget) {
    // Verdicts that go into a pipe may reach the same terminal at any moment, in the middle of
    // the line; on the terminal itself the line is taken away before each of them.
    if (!is_terminal(err) || is_pipe(out)) return nullptr;
    // A walk of its own first, so that the line can tell how much there is; a list of paths
    // can be read only once, so with one the line tells what was done, not of how much.
    std::optional<std::uint64_t> files, bytes;
    if (!options.files_from) {
        files = bytes = 0;
        PathList roots(options.paths);
        FileWalker counter(roots, filter, &budget);
        ScanItem item;
        while (!interrupting_signal() && counter.next(item)) {
            ++*files;
            *bytes += item.size;
        }
    }
    return std::make_unique<ProgressLine>(err, is_terminal(out), files, bytes);
}

// NO_COLOR, set and not empty, asks programs not to colour what they print unless told to.
bool colours_for(const ScanOptions& options, std::FILE* out) {
    switch (options.colour) {
    case ColourChoice::always: return true;
    case ColourChoice::never: return false;
    case ColourChoice::automatic: break;
    }
    const char* no_colour = std::getenv("NO_COLOR");
    return (no_colour == nullptr || *no_colour == '\0') && is_terminal(out);
}

// Says in one line why the output could not be written, when it could not: the error of the
// first write that failed when it is known, since a later flush may have nothing left to write.
bool output_written(std::FILE* out, std::FILE* err, int first_write_error = 0) {
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    const int flush_error = errno;
    if (flushed && !std::ferror(out) && first_write_error == 0) return true;
    const int error_number = first_write_error != 0 ? first_write_error : flush_error != 0 ? flush_error : EIO;
    say(err, std::string("cannot write the output: ") + std::strerror(error_number));
    return false;
}

// The help or the version: 0 when it was written, 2 (with a line that says why) when not.
int write_whole(std::string_view text, std::FILE* out, std::FILE* err) {
    // A text longer than the stream's buffer is written at once, and its error is the write's.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int write_error = written ? 0 : errno != 0 ? errno : EIO;
    return output_written(out, err, write_error) ? 0 : 2;
}

// A filter that matches nothing met (a glob mistyped, a case told apart) would otherwise look
// like a scan that passed.
void say_when_filters_left_out_everything(std::FILE* err, std::uint64_t excluded, std::uint64_t chosen) {
    if (excluded == 0 || chosen > 0) return;
    say(err, excluded == 1 ? std::string("--include and --exclude left out the one file met in directories and archives")
                           : "--include and --exclude left out all " + std::to_string(excluded) +
                                 " files met in directories and archives");
}

void say_threads_started(std::FILE* err, std::size_t started, int jobs) {
    if (started == 0) {
        say(err, "could not start any thread of the " + std::to_string(jobs) + " asked for; checking in the main thread");
    } else {
        say(err, "could start only " + std::to_string(started) + " of " + std::to_string(jobs) + " threads; checking with those");
    }
}

// SIGINT and SIGTERM stop the scan while it lasts.
struct StopOnInterrupt {
    StopOnInterrupt() { stop_on_interrupt(); }
    ~StopOnInterrupt() { stop_waking_on_interrupt(); }
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};

int scan(const ScanOptions& options, std::FILE* out, std::FILE* err) {
    const StopOnInterrupt interrupts;  // also while the list opens and the progress line counts
    const ListOfPaths list(options);
    if (list.open_error != 0) {
        say(err, "cannot read the list '" + *options.files_from + "': " + std::strerror(list.open_error));
        return 2;
    }
    const LetterCase letter_case = options.case_sensitive ? LetterCase::compared : LetterCase::ignored;
    const NameFilter filter(options.includes, options.excludes, options.archives, letter_case);
    // Inside an archive, an archive is opened unless excluded, as in a walk with --archives.
    const NameFilter entry_filter(options.includes, options.excludes, true, letter_case);
    CheckSettings settings;
    settings.file.keep_console = options.console;
    settings.file.deep = options.deep;
    settings.file.engine_version = options.engine_version;
    // Text shows the first findings of a file, JSON many more: only those are kept.
    settings.file.findings_kept = options.format == OutputFormat::json ? deep::kept_findings : findings_shown_in_text;
    settings.file.max_image_size = options.max_entry_size;
    settings.walked_archives = options.archives;
    settings.archive.max_entry_size = options.max_entry_size;
    settings.archive.file = settings.file;
    if (!entry_filter.filters_nothing()) settings.archive.filter = &entry_filter;
    DescriptorBudget budget(descriptors_for_scan());
    // A zip may be read by the threads beyond its own worker, up to as many as there are others.
    ReaderPool readers(options.jobs > 1 ? static_cast<std::size_t>(options.jobs - 1) : 0);
    settings.archive.readers = &readers;
    settings.archive.budget = &budget;
    MemoryBudget memory(options.max_memory);
    settings.archive.memory = &memory;
    const std::unique_ptr<ProgressLine> progress = progress_line_for(out, err, options, filter, budget);
    Report report(out, options, colours_for(options, out), progress.get());
    PathList roots = list.paths(options);
    FileWalker walker(roots, filter, &budget);
    const RefusedLines refused{roots, err, progress.get()};
    std::optional<ParallelScan> parallel;  // its workers end after the summary
    if (options.jobs > 1) {
        parallel.emplace(options.jobs, walker, budget, settings);
        if (parallel->started() < static_cast<std::size_t>(options.jobs)) say_threads_started(err, parallel->started(), options.jobs);
    }
    if (parallel && parallel->started() > 0) {
        parallel->run(report, refused);
    } else {
        scan_in_this_thread(walker, report, budget, settings, refused);
    }
    refused.say_them();
    const int signal = interrupting_signal();
    report.print_summary(walker.skipped(), signal != 0);
    if (signal == 0) say_when_filters_left_out_everything(err, report.tally().skipped.excluded,
                                                         filter.files_chosen() + entry_filter.files_chosen());
    if (roots.list_error() != 0)
        say(err, "cannot read the list '" + *options.files_from + "' to its end: " + std::strerror(roots.list_error()));
    const bool list_failed = roots.list_error() != 0 || roots.refused_any();
    const int status = signal != 0 ? 128 + signal : list_failed ? 2 : exit_status(report.tally());
    const int outcome = output_written(out, err, report.write_error()) ? status : 2;
    // A worker may wait on a read that does not end (a package on standard input whose writer has
    // gone quiet): once interrupted, with all said, the run ends without waiting for it.
    if (signal != 0 && parallel && parallel->checking()) std::_Exit(outcome);
    return outcome;
}

}  // namespace

int run_scan(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    prepare_for_archives();
    const ParsedCommandLine command_line =
        parse_command_line(arguments, static_cast<int>(std::thread::hardware_concurrency()),
                           default_memory_budget(physical_memory()));
    if (const auto* error = std::get_if<UsageError>(&command_line)) {
        std::fputs(usage_error_text(*error).c_str(), err);
        return 2;
    }
    if (std::holds_alternative<ShowHelp>(command_line)) {
        std::string help(usage_text);
        if (!archives_supported) help += "This build was made without libarchive: it reads no archives.\n";
        return write_whole(help, out, err);
    }
    if (std::holds_alternative<ShowVersion>(command_line)) return write_whole(version_text, out, err);
    return scan(std::get<ScanOptions>(command_line), out, err);
}

}  // namespace corvane::scan
