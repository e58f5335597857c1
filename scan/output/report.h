// What a scan prints: the verdicts in the order they are handed over, and the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "scan/check/file_check.h"
#include "scan/output/verdict_notes.h"
#include "scan/walk/file_walk.h"
#include "scan/output/progress_line.h"
#include "scan/scan_options.h"

namespace corvane::scan {

// The counts of a scan.
struct Tally {
    std::uint64_t passed = 0, problems = 0, unreadable = 0;
    std::optional<std::uint64_t> with_findings;  // files with findings, when the deep reading ran
    std::uint64_t unlisted_directories = 0;  // directories that could not be listed
    SkipCounts skipped;
    bool interrupted = false;  // ended early by a signal: what was checked until then

    std::uint64_t files_checked() const { return passed + problems + unreadable; }
    bool operator==(const Tally&) const = default;
};

// "12 files checked, 4 passed, 5 with problems, 3 unreadable" (", 2 with findings" with the deep
// reading), then what could not be listed ("; 1 directory could not be listed") and that the
// scan was interrupted ("; interrupted"), and a second line for what was skipped on purpose
// ("skipped: 2 duplicates, 1 link to a directory"), when anything was.
std::string summary_text(const Tally& tally);

// 0 when every file passed, 1 when some package has a problem (or is cut short) or findings, 2
// when some path could not be read at all.
int exit_status(const Tally& tally);

// The findings of one file that its text shows; a line tells how many more there were.
constexpr std::size_t findings_shown_in_text = 100;

// The text of one file: its verdict line, then its findings, each line ending in a line end.
std::string verdict_text(const FileResult& result, bool colour);

class Report {
public:
    // With colour, OK is green, a problem red and an I/O error yellow.
    Report(std::FILE* out, const ScanOptions& options, bool colour, ProgressLine* progress)
        : out_(out), options_(options), colour_(colour), progress_(progress) {}

    void add(const ScanItem& item, const FileResult& result);
    // The verdicts of an archive's entries one by one, then the archive itself as done, with
    // the number of its entries that the filters left out.
    void add_entry(const FileResult& result);
    void archive_done(const ScanItem& item, std::uint64_t entries_excluded);
    // Interrupted by a signal, the summary says so.
    void print_summary(const SkipCounts& skipped, bool interrupted);
    const Tally& tally() const { return tally_; }
    // Writes out what the output holds back, when it holds anything: before the scan waits, so
    // that the verdicts known reach a pipe or a file as soon as they are known.
    void flush();
    // Whether it holds output that flush() would write.
    bool holds_output() const { return unflushed_; }
    // The error number of the first write to the output that failed, or 0: later writes and
    // the last flush may no longer say it.
    int write_error() const { return write_error_; }

private:
    void count(const ScanItem& item, const FileResult& result);
    void print(const FileResult& result);
    bool shown(const FileResult& result) const;
    void put(std::string_view text);

    std::FILE* out_;
    const ScanOptions& options_;
    bool colour_;
    ProgressLine* progress_;
    Tally tally_;
    std::uint64_t entries_excluded_ = 0;
    int write_error_ = 0;
    bool unflushed_ = false;
};

}  // namespace corvane::scan
