// What a scan prints: the verdicts in the order they are handed over, and the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scan/check/file_check.h"
#include "scan/output/printer.h"
#include "scan/output/tally.h"
#include "scan/output/verdict_notes.h"
#include "scan/walk/file_walk.h"
#include "scan/output/progress_line.h"
#include "scan/scan_options.h"

namespace corvane::scan {

class Report {
public:
    // With colour, OK is green, a problem red and an I/O error yellow.
    Report(std::FILE* out, const ScanOptions& options, bool colour, ProgressLine* progress)
        : out_(out),
          options_(options),
          printer_(options.format == OutputFormat::json ? json_printer(options.deep)
                                                        : text_printer(options.console, colour)),
          progress_(progress) {}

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
    std::unique_ptr<Printer> printer_;
    ProgressLine* progress_;
    Tally tally_;
    std::uint64_t entries_excluded_ = 0;
    int write_error_ = 0;
    bool unflushed_ = false;
};

}  // namespace corvane::scan
