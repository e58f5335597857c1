/*
 * Takes verdicts one at a time, counts each, prints those that the quiet option lets through and
 * moves the progress line on. An archive arrives as add_entry() calls, which leave the progress
 * alone, and then one archive_done(), which advances it by the archive's size. print_summary()
 * belongs at the end, as it erases the progress line and completes the tally.
 */
#include "scan/output/report.h"

#include <algorithm>
#include <cerrno>

namespace corvane::scan {

bool Report::shown(const FileResult& result) const {
    return !(options_.quiet && result.verdict == Verdict::passed && !result.has_findings());
}

void Report::add(const ScanItem& item, const FileResult& result) {
    count(item, result);
    if (shown(result)) print(result);
    if (progress_ != nullptr) progress_->advance(item.size);
}

void Report::add_entry(const FileResult& result) {
    count(ScanItem{}, result);
    if (shown(result)) print(result);
}

void Report::archive_done(const ScanItem& item, std::uint64_t entries_excluded) {
    entries_excluded_ += entries_excluded;
    if (progress_ != nullptr) progress_->advance(item.size);
}

void Report::print_summary(const SkipCounts& skipped, bool interrupted) {
    if (progress_ != nullptr) progress_->finish();
    tally_.skipped = skipped;
    tally_.interrupted = interrupted;
    // Must follow the assignment of skipped, which replaces the whole struct: 3 excluded by the
    // walk and 2 inside archives give 5.
    tally_.skipped.excluded += entries_excluded_;
    put(printer_->summary(tally_));
}

void Report::count(const ScanItem& item, const FileResult& result) {
    // The increment further down dereferences this optional, so it has to hold a number first.
    if (options_.deep && !tally_.with_findings) tally_.with_findings = 0;
    if (item.unlisted_directory) {
        ++tally_.unlisted_directories;
        // A directory gets no verdict count, which keeps it out of files_checked().
        return;
    }
    if (result.has_findings()) ++*tally_.with_findings;
    switch (result.verdict) {
    case Verdict::passed: ++tally_.passed; break;
    case Verdict::problem:
    case Verdict::damaged: ++tally_.problems; break;
    case Verdict::unreadable: ++tally_.unreadable; break;
    }
}

void Report::put(std::string_view text) {
    unflushed_ = true;
    // A short write may leave errno untouched; EIO then stands in, so that 0 keeps meaning no
    // error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() && write_error_ == 0)
        write_error_ = errno != 0 ? errno : EIO;
}

void Report::print(const FileResult& result) {
    if (progress_ != nullptr) progress_->clear_for_output();
    put(printer_->file(result));
    // The verdict has to be out before advance() draws the progress line again.
    if (progress_ != nullptr) flush();
}

void Report::flush() {
    if (!unflushed_) return;
    unflushed_ = false;
    errno = 0;
    if (std::fflush(out_) != 0 && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
}


}  // namespace corvane::scan
