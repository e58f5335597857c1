/*
 * Turns the scan's results into output lines, running totals and an exit status. Each verdict is
 * counted first and then printed, unless quiet mode holds back a passed one. A plain file arrives
 * in one call that also moves the progress line on, while an archive sends its entries one by one
 * and then a closing call. The summary comes last, since it takes in the walk's skip counts and
 * the excluded entries gathered until then.
 */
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

// A zero count adds nothing, and the prefix depends on whether text is still empty: 2 duplicates
// and 1 broken link give "skipped: 2 duplicates, 1 broken link".
void append_skipped(std::string& text, std::uint64_t number, std::string_view one, std::string_view many) {
    if (number == 0) return;
    text += text.empty() ? "skipped: " : ", ";
    text += counted(number, one, many);
}

// The colours of the verdicts on a terminal.
constexpr std::string_view green = "\033[32m";
constexpr std::string_view red = "\033[31m";
constexpr std::string_view yellow = "\033[33m";
constexpr std::string_view colour_off = "\033[0m";

}  // namespace

std::string summary_text(const Tally& tally) {
    std::string text = counted(tally.files_checked(), "file", "files");
    text += " checked, " + std::to_string(tally.passed) + " passed, " + std::to_string(tally.problems) +
            " with problems, " + std::to_string(tally.unreadable) + " unreadable";
    if (tally.unlisted_directories > 0)
        text += "; " + counted(tally.unlisted_directories, "directory", "directories") + " could not be listed";
    if (tally.interrupted) text += "; interrupted";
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

// Progress stays where it is here: the archive's size is added once, in archive_done, however many
// entries it has.
void Report::add_entry(const FileResult& result) {
    count(ScanItem{}, result.verdict);
    if (!(options_.quiet && result.verdict == Verdict::passed)) print(result);
}

void Report::archive_done(const ScanItem& item, std::uint64_t entries_excluded) {
    entries_excluded_ += entries_excluded;
    if (progress_ != nullptr) progress_->advance(item.size);
}

void Report::print_summary(const SkipCounts& skipped, bool interrupted) {
    if (progress_ != nullptr) progress_->finish();
    tally_.skipped = skipped;
    tally_.interrupted = interrupted;
    // Must follow the assignment of skipped above, which would overwrite the entries' share: 3
    // files excluded by the walk and 4 in archives give 7.
    tally_.skipped.excluded += entries_excluded_;
    put(summary_text(tally_));
}

void Report::count(const ScanItem& item, Verdict verdict) {
    // A directory item counts as unlisted whatever its verdict, and so stays out of the three
    // verdict counts.
    if (item.directory) {
        ++tally_.unlisted_directories;
        return;
    }
    switch (verdict) {
    case Verdict::passed: ++tally_.passed; break;
    case Verdict::problem:
    // A check cut short counts as a problem, though verdict_line words it as an I/O error; alone
    // it gives exit status 1, not 2.
    case Verdict::cut_short: ++tally_.problems; break;
    case Verdict::unreadable: ++tally_.unreadable; break;
    }
}

std::string Report::verdict_line(const FileResult& result) const {
    std::string line = printable_text(result.path);
    line += ": ";
    const auto coloured = [&](std::string_view colour, std::string_view text) {
        if (colour_) line += colour;
        line += text;
        if (colour_) line += colour_off;
    };
    switch (result.verdict) {
    case Verdict::passed: coloured(green, "OK"); break;
    case Verdict::problem: coloured(red, result.text); break;
    case Verdict::cut_short:
    case Verdict::unreadable: coloured(yellow, "I/O Error: " + result.text); break;
    }
    line += '\n';
    return line;
}

void Report::print(const FileResult& result) {
    if (progress_ != nullptr) progress_->clear_for_output();
    if (options_.console && !result.console.empty()) {
        put(result.console);
        // Without this newline the verdict would continue the console text's last line.
        if (result.console.back() != '\n') put("\n");
    }
    put(verdict_line(result));
    // Pushes the verdict out of the stream's buffer before the progress line, which goes to
    // another stream, is drawn again.
    if (progress_ != nullptr) std::fflush(out_);
}

int exit_status(const Tally& tally) {
    // Incomplete reading outranks problems found: 5 problems and 1 unreadable file give 2.
    if (tally.unreadable > 0 || tally.unlisted_directories > 0) return 2;
    return tally.problems > 0 ? 1 : 0;
}

}  // namespace corvane::scan
