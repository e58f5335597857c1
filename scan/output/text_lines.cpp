/*
 * Builds the text format as strings and leaves the writing to the caller. verdict_text() starts
 * with verdict_line(), which joins path, verdict and notes in a fixed order, and appends the
 * findings when the result carries a deep report. summary_text() gives a line of counts and, when
 * something was skipped, a second line put together by append_skipped().
 */
#include "scan/output/text_lines.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "deep/deep_report.h"
#include "scan/output/verdict_notes.h"
#include "scan/platform.h"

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
    // Text that is still empty means this is the first count shown, so it brings the heading, and
    // later ones bring a comma. Zero counts have returned already: 0 duplicates and 2 broken links
    // give "skipped: 2 broken links".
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
    // Asks whether the count is present, not whether it is above zero, so a deep scan that found
    // nothing still says ", 0 with findings".
    if (tally.with_findings) text += ", " + std::to_string(*tally.with_findings) + " with findings";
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
    // Both forms are alike because the phrase has no noun that must agree with the number.
    append_skipped(skips, skipped.excluded, "excluded by name", "excluded by name");
    if (!skips.empty()) text += skips + '\n';
    return text;
}

namespace {

std::string findings_count_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " finding" : " findings");
}

// "PATH: OK", "PATH: <problem>", "PATH: I/O Error: <reason>", with the note of a later engine
// generation, and with the deep reading "PATH: 3 findings" or "PATH: <problem>; 3 findings".
std::string verdict_line(const FileResult& result, bool colour) {
    std::string line = printable_path(result.path);
    line += ": ";
    // Colours only the text handed to it and switches the colour off right after, so the path
    // before it and the notes behind it stay uncoloured.
    const auto coloured = [&](std::string_view code, std::string_view text) {
        if (colour) line += code;
        line += text;
        if (colour) line += colour_off;
    };
    const bool findings = result.has_findings();
    switch (result.verdict) {
    case Verdict::passed:
        if (findings)
            coloured(red, findings_count_text(result.deep->fault_count()));
        else
            coloured(green, "OK");
        break;
    case Verdict::problem:
        coloured(red, result.text);
        if (const std::optional<std::string> place = problem_place_note(result)) line += " (" + *place + ")";
        break;
    case Verdict::damaged:
    // A damaged file reads like an unreadable one here, though Report::count() puts it among the
    // problems.
    case Verdict::unreadable: coloured(yellow, "I/O Error: " + result.text); break;
    }
    if (const std::optional<std::string> note = later_generation_note(result)) line += " (" + *note + ")";
    if (const std::optional<std::string> note = archive_note(result)) line += " (" + *note + ")";
    // A passed file has shown this number already, in place of OK, so it is added only to the
    // other verdicts.
    if (findings && result.verdict != Verdict::passed) line += "; " + findings_count_text(result.deep->fault_count());
    if (const std::optional<std::string> note = base_layout_note(result)) line += " (" + *note + ")";
    line += '\n';
    return line;
}

}  // namespace

std::string verdict_text(const FileResult& result, bool colour) {
    std::string text = verdict_line(result, colour);
    if (!result.deep) return text;
    const deep::DeepReport& report = *result.deep;
    const std::size_t shown = std::min(report.findings.size(), findings_shown_in_text);
    for (std::size_t i = 0; i < shown; ++i) text += deep::finding_text(report.findings[i]) + '\n';
    // The rest is worked out from finding_count, not from the size of the list, which may be
    // shorter. With a count of 250, a list of 100 or more shows 100 and leaves "150 more", while a
    // list of 40 shows 40 and leaves "210 more".
    if (report.finding_count > shown) text += "  ... and " + std::to_string(report.finding_count - shown) + " more\n";
    return text;
}

}  // namespace corvane::scan
