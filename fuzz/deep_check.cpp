/*
 * Reads one input twice, through a FILE and from memory, and aborts the process when the two
 * reports or the rules around them do not hold. The reports are compared as text first; the file's
 * report is then checked for counts, offsets and order, and last written as a JSON line that is
 * parsed back. A failed check does not return, so each step can rely on the ones before it. The
 * file must hold the same bytes as the input, whose length serves as the size for both readings.
 */
#include "fuzz/deep_check.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "package/package_stream.h"
#include "deep/deep_reading.h"
#include "scan/output/json_lines.h"

namespace corvane::fuzz {

namespace {

// The count printed is the full one while at most 50 findings follow, so a report that counts 300
// shows 300 and then no more than 50 lines.
[[noreturn]] void fail(const char* why, const std::optional<deep::DeepReport>& report) {
    std::fprintf(stderr, "\n==== corvane fuzz: deep reading: %s\n", why);
    if (report) {
        std::fprintf(stderr, "%llu findings:\n", static_cast<unsigned long long>(report->finding_count));
        for (std::size_t i = 0; i < report->findings.size() && i < 50; ++i)
            std::fprintf(stderr, "%s\n", deep::finding_text(report->findings[i]).c_str());
    }
    std::abort();
}

std::optional<deep::DeepReport> read_from_file(const MemoryFile& file, std::size_t size, double& milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* opened = file.open();
    std::optional<deep::DeepReport> report;
    {
        // The inner block destroys the stream before fclose, so it never outlives the FILE it was
        // given; the report is declared outside to survive the block.
        const auto stream = std::make_unique<package::PackageStream>(opened);
        report = deep::read_package_deeply(*stream, size);
    }
    std::fclose(opened);
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return report;
}

// The count leads the text so that two readings that differ only in findings counted beyond the
// kept ones still compare unequal.
std::string text_of(const std::optional<deep::DeepReport>& report) {
    if (!report) return "none";
    std::string text = std::to_string(report->finding_count) + " " + std::to_string(report->file_version) + " " +
                       std::to_string(report->licensee) + "\n";
    for (const deep::Finding& finding : report->findings) text += deep::finding_text(finding) + "\n";
    return text;
}

// Header and table extents first, then names, imports and exports by entry, and within an
// entry by field: the fields of an entry lie one after another, so their offsets grow.
std::tuple<int, std::uint32_t, std::uint64_t> order_of(const deep::Finding& finding) {
    // A generation mismatch sorts with the header's findings even when it carries an index.
    const bool of_an_entry = finding.index.has_value() && finding.table >= deep::Table::names &&
                             finding.kind != deep::Kind::generation_mismatch;
    if (!of_an_entry) return {0, static_cast<std::uint32_t>(finding.table), 0};
    // Tuples compare left to right: a finding on entry 7 of the names gives {1, 7, offset}, which
    // comes after all of group 0 and before entry 8 whatever the offsets.
    return {1 + static_cast<int>(finding.table) - static_cast<int>(deep::Table::names), *finding.index, finding.offset};
}

void verify(const std::optional<deep::DeepReport>& report, std::size_t size) {
    if (!report) return;
    if (report->findings.size() > deep::kept_findings) fail("more findings kept than the bound", report);
    if (report->finding_count < report->findings.size()) fail("fewer findings counted than kept", report);
    // Below the bound nothing may have been dropped, so both numbers must agree; at the bound the
    // count may be larger.
    if (report->findings.size() < deep::kept_findings && report->finding_count != report->findings.size())
        fail("findings counted but not kept while there was room", report);
    for (std::size_t i = 0; i < report->findings.size(); ++i) {
        const deep::Finding& finding = report->findings[i];
        if (finding.offset > size) fail("a finding placed past the end of the file", report);
        if (i > 0 && order_of(finding) < order_of(report->findings[i - 1])) fail("findings out of order", report);
        if (finding.kind == deep::Kind::version_not_covered && report->finding_count != 1)
            fail("an uncovered version with other findings", report);
    }
}

// The file's JSON line, under a path made of the input's first bytes, whatever they are.
void verify_json(std::span<const std::uint8_t> input, const CheckSaid& check,
                 const std::optional<deep::DeepReport>& report) {
    scan::FileResult result;
    result.path.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(input.size(), 24)));
    result.verdict = check.passed ? scan::Verdict::passed : check.problem ? scan::Verdict::problem : scan::Verdict::damaged;
    result.code = check.code;
    result.text = check.text;
    result.size = input.size();
    if (report && report->version_known) result.version = package::PackageVersion{report->file_version, report->licensee};
    result.deep = report;
    const std::string line = scan::json_line(result, true);
    // The first newline must also be the last character, which rules out a raw newline carried in
    // from the path or a text.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) fail("not one JSON line", report);
    for (const char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) fail("a JSON line that is not ASCII", report);
    // With exceptions turned off, bad JSON comes back as a discarded value instead of a throw, and
    // the next line turns it into a failure.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) fail("a JSON line that does not parse", report);
    // The path's bytes need not be valid text: where path_bytes is present it must be the base64
    // of the exact bytes, otherwise path itself must equal them.
    const bool lossless = parsed.contains("path_bytes") ? parsed["path_bytes"] == scan::base64(result.path)
                                                          : parsed["path"] == result.path;
    if (!lossless) fail("a path that the JSON line does not keep", report);
    if (parsed["findings"].size() != (report ? report->findings.size() : 0)) fail("findings lost in JSON", report);
}

}  // namespace

double read_deeply_and_verify(const MemoryFile& file, std::span<const std::uint8_t> input, const CheckSaid& check) {
    double milliseconds = 0;
    const std::optional<deep::DeepReport> from_file = read_from_file(file, input.size(), milliseconds);
    std::optional<deep::DeepReport> from_memory;
    {
        package::PackageStream stream(input);
        from_memory = deep::read_package_deeply(stream, input.size());
    }
    if (text_of(from_file) != text_of(from_memory)) fail("the file and the memory read differently", from_file);
    // corvane-scan --deep takes the check's verdict from the reading where it says the check passes.
    if (from_file && from_file->check_passes && !check.passed) fail("the check did not pass where the reading says it does", from_file);
    // Only the file's report is checked from here on; the memory's has just matched it as text.
    verify(from_file, input.size());
    verify_json(input, check, from_file);
    return milliseconds;
}

double time_deep_reading(const MemoryFile& file, std::size_t size) {
    double milliseconds = 0;
    read_from_file(file, size, milliseconds);
    return milliseconds;
}

}  // namespace corvane::fuzz
