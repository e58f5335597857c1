/*
 * Runs the fourth-generation reading on one input under four settings, each time from a FILE and
 * from memory, and aborts on a difference. The two readings of a setting are compared as text,
 * then the file's reading goes through checks of its counts and offsets and a JSON round trip. The
 * test of the first eight bytes stands apart: the verifying function does not call it, so choosing
 * the inputs is left to the caller. The times of the file readings add up to one total over the
 * settings.
 */
#include "fuzz/fourth_check.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fourth/package_reading.h"
#include "package/package_stream.h"
#include "scan/output/json_lines.h"

namespace corvane::fuzz {

namespace {

[[noreturn]] void fail(const char* why, const fourth::FourthReading& reading) {
    std::fprintf(stderr, "\n==== corvane fuzz: fourth generation: %s\n", why);
    std::fprintf(stderr, "%llu findings:\n", static_cast<unsigned long long>(reading.report.finding_count));
    for (std::size_t i = 0; i < reading.report.findings.size() && i < 50; ++i)
        std::fprintf(stderr, "%s\n", deep::finding_text(reading.report.findings[i]).c_str());
    std::abort();
}

// The layout note is part of the text, so two readings whose notes differ compare unequal even
// with the same findings.
std::string text_of(const fourth::FourthReading& reading) {
    std::string text = std::to_string(reading.report.finding_count) + " " + reading.facts.layout_note + "\n";
    for (const deep::Finding& finding : reading.report.findings) text += deep::finding_text(finding) + "\n";
    return text;
}

void verify(const fourth::FourthReading& reading, std::size_t size) {
    const deep::DeepReport& report = reading.report;
    if (report.findings.size() > deep::kept_findings) fail("more findings kept than the bound", reading);
    if (report.finding_count < report.findings.size()) fail("fewer findings counted than kept", reading);
    for (const deep::Finding& finding : report.findings)
        if (finding.offset > size) fail("a finding placed past the end of the file", reading);
    if (reading.facts.unversioned && reading.facts.layout_note.empty()) fail("an unversioned package without its layout's note", reading);
}

void verify_json(std::span<const std::uint8_t> input, const fourth::FourthReading& reading) {
    scan::FileResult result;
    result.path = "fuzz.uasset";
    result.size = input.size();
    // No separate check result comes in here, so the verdict follows from the reading alone: one
    // fault makes it a problem, while findings that fault_count leaves out still pass.
    result.verdict = reading.report.fault_count() > 0 ? scan::Verdict::problem : scan::Verdict::passed;
    if (!reading.report.findings.empty()) result.text = deep::finding_message(reading.report.findings.front());
    scan::LaterGeneration later;
    later.generation = reading.facts.generation();
    later.notes.push_back(reading.facts.layout_note);
    later.fourth = reading.facts;
    result.later = later;
    result.deep = reading.report;
    const std::string line = scan::json_line(result, true);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) fail("not one JSON line", reading);
    for (const char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) fail("a JSON line that is not ASCII", reading);
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) fail("a JSON line that does not parse", reading);
    if (parsed["findings"].size() != reading.report.findings.size()) fail("findings lost in JSON", reading);
}

fourth::FourthReading read_from_file(const MemoryFile& file, std::size_t size, const fourth::ReadSettings& settings,
                                     double& milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* opened = file.open();
    // Stays empty until the block below assigns it, so that the reading outlives the stream, which
    // has to be gone before fclose.
    std::optional<fourth::FourthReading> reading;
    {
        const auto stream = std::make_unique<package::PackageStream>(opened);
        reading = fourth::read_fourth_generation(*stream, size, settings);
    }
    std::fclose(opened);
    // Adds to the caller's total instead of replacing it, so the caller must start it at zero.
    milliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return std::move(*reading);
}

}  // namespace

bool is_fourth_generation(std::span<const std::uint8_t> input) {
    if (input.size() < 8 || input[0] != 0xC1 || input[1] != 0x83 || input[2] != 0x2A || input[3] != 0x9E) return false;
    // The bytes are taken as little-endian, and each is widened before its shift so that the top
    // one does not land in an int's sign bit.
    const std::uint32_t word = std::uint32_t{input[4]} | std::uint32_t{input[5]} << 8 | std::uint32_t{input[6]} << 16 |
                               std::uint32_t{input[7]} << 24;
    // True when the top 20 bits are all set, which read as signed means -4096 to -1: the bytes F8
    // FF FF FF give 0xFFFFFFF8, or -8, and pass, while a plain 8 fails.
    return (word & 0xFFFFF000u) == 0xFFFFF000u;
}

double read_fourth_and_verify(const MemoryFile& file, std::span<const std::uint8_t> input) {
    // A .uexp of a size the input's last byte chooses, none, and one not looked for (an archive's entry).
    const std::uint64_t uexp_size = input.empty() ? 0 : std::uint64_t{input.back()} * 37;
    // A last byte of 200 gives a size of 7400; the largest possible is 255 * 37 = 9435.
    fourth::ReadSettings settings[4];
    settings[0].uexp = {fourth::Companion::State::missing, 0};
    settings[1].uexp = {fourth::Companion::State::present, uexp_size};
    settings[2].uexp = {};
    // Repeats the second setting's companion with an engine version added, picked by the input's
    // length: 1000 bytes ask for 4.27 and 1001 for 5.4, so the same input runs the same way each
    // time.
    settings[3].uexp = {fourth::Companion::State::present, uexp_size};
    settings[3].engine_version = fourth::release_named(input.size() % 2 == 0 ? "4.27" : "5.4");
    double milliseconds = 0;
    for (const fourth::ReadSettings& setting : settings) {
        const fourth::FourthReading from_file = read_from_file(file, input.size(), setting, milliseconds);
        package::PackageStream stream(input);
        const fourth::FourthReading from_memory = fourth::read_fourth_generation(stream, input.size(), setting);
        if (text_of(from_file) != text_of(from_memory)) fail("the file and the memory read differently", from_file);
        verify(from_file, input.size());
        verify_json(input, from_file);
    }
    return milliseconds;
}

}  // namespace corvane::fuzz
