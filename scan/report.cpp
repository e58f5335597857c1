#include "scan/report.h"

#include "common/printable_text.h"

namespace corvane::scan {

namespace {

// "1 file", "2 files": the noun agrees with its number.
std::string counted(std::uint64_t number, std::string_view one, std::string_view many) {
    std::string text = std::to_string(number);
    text += ' ';
    text += number == 1 ? one : many;
    return text;
}

void append_skipped(std::string& text, std::uint64_t number, std::string_view one, std::string_view many) {
    if (number == 0) return;
    text += text.empty() ? "skipped: " : ", ";
    text += counted(number, one, many);
}

}  // namespace

std::string summary_text(const Tally& tally) {
    std::string text = counted(tally.files_checked(), "file", "files");
    text += " checked, " + std::to_string(tally.passed) + " passed, " + std::to_string(tally.problems) +
            " with problems, " + std::to_string(tally.unreadable) + " unreadable";
    if (tally.unlisted_directories > 0)
        text += "; " + counted(tally.unlisted_directories, "directory", "directories") + " could not be listed";
    text += '\n';
    const SkipCounts& skipped = tally.skipped;
    std::string skips;
    append_skipped(skips, skipped.duplicates, "duplicate", "duplicates");
    append_skipped(skips, skipped.links_to_directories, "link to a directory", "links to directories");
    append_skipped(skips, skipped.broken_links, "broken link", "broken links");
    append_skipped(skips, skipped.link_loops, "link loop", "link loops");
    append_skipped(skips, skipped.special_files, "special file", "special files");
    append_skipped(skips, skipped.excluded, "excluded by name", "excluded by name");
    if (!skips.empty()) text += skips + '\n';
    return text;
}

void Report::add(const ScanItem& item, const FileResult& result) {
    count(item, result.verdict);
    if (!(options_.quiet && result.verdict == Verdict::passed)) print(result);
    if (progress_ != nullptr) progress_->advance(item.size);
}

void Report::add_entry(const FileResult& result) {
    count(ScanItem{}, result.verdict);
    if (!(options_.quiet && result.verdict == Verdict::passed)) print(result);
}

void Report::archive_done(const ScanItem& item, std::uint64_t entries_excluded) {
    entries_excluded_ += entries_excluded;
    if (progress_ != nullptr) progress_->advance(item.size);
}

void Report::print_summary(const SkipCounts& skipped) {
    if (progress_ != nullptr) progress_->finish();
    tally_.skipped = skipped;
    tally_.skipped.excluded += entries_excluded_;
    put(summary_text(tally_));
}

void Report::count(const ScanItem& item, Verdict verdict) {
    if (item.directory) {
        ++tally_.unlisted_directories;
        return;
    }
    switch (verdict) {
    case Verdict::passed: ++tally_.passed; break;
    case Verdict::problem: ++tally_.problems; break;
    case Verdict::unreadable: ++tally_.unreadable; break;
    }
}

void Report::print(const FileResult& result) {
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

}  // namespace corvane::scan
