#include "scan/check/later_generation.h"

#include <algorithm>
#include <array>
#include <string>

#include "package/io_failure.h"
#include "deep/deep_report.h"
#include "third/byte_range.h"
#include "third/third_reading.h"

namespace corvane::scan {

namespace {

// A later generation's verdict is its reading's: passed, or a problem in the words of the
// first finding that `is_fault` takes for one; the findings go with it under --deep.
template <typename IsFault>
void take_verdict_of_reading(deep::DeepReport& report, IsFault is_fault, const FileCheckOptions& options,
                             FileResult& result) {
    const auto first_fault = std::find_if(report.findings.begin(), report.findings.end(), is_fault);
    result.code = 0;
    if (first_fault == report.findings.end()) {
        result.verdict = Verdict::passed;
        result.text.clear();
    } else {
        result.verdict = Verdict::problem;
        result.text = deep::finding_message(*first_fault);
    }
    if (options.deep) result.deep = std::move(report);
}

// The third generation: file versions 178 and above, plain or compressed.
void judge_third_generation(package::PackageStream& stream, std::uint64_t size, const FileCheckOptions& options,
                            FileResult& result) {
    // Set first, so that a failure to read says whose reading failed.
    result.later = LaterGeneration{};
    result.later->generation = 3;
    third::StreamRange file(stream, static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)));
    third::ReadingLimits limits;
    limits.max_image_size = options.max_image_size;
    limits.kept_findings = options.findings_kept;
    third::ThirdReading reading = third::read_third_generation(file, limits);

    LaterGeneration later;
    later.generation = 3;
    later.engine_version = reading.facts.engine_version;
    later.cooker_version = reading.facts.cooker_version;
    later.package_flags = reading.facts.package_flags;
    later.compression = third::method_name(reading.facts.compression);
    later.notes = std::move(reading.notes);
    result.later = std::move(later);
    // A package compressed whole shows the version of the package inside.
    result.version = package::PackageVersion{reading.facts.file_version, reading.facts.licensee};

    take_verdict_of_reading(
        reading.report, [](const deep::Finding& f) { return f.kind != deep::Kind::version_not_covered; }, options,
        result);
}

// "fifth engine generation, legacy version -8, file versions 522 and 1012", and for an
// unversioned package how its layout was chosen.
std::string fourth_generation_note(const fourth::PackageFacts& facts) {
    const fourth::FileVersions& v = facts.stated;
    if (v.legacy < fourth::newest_legacy_version)
        return "fourth or fifth engine generation, legacy version " + std::to_string(v.legacy);
    std::string note = facts.generation() == 5 ? "fifth" : "fourth";
    note += " engine generation, legacy version " + std::to_string(v.legacy);
    if (facts.unversioned) {
        note += ", unversioned";
        if (!facts.layout_note.empty()) note += ": " + facts.layout_note;
    } else if (v.legacy <= -8) {
        note += ", file versions " + std::to_string(v.ue4) + " and " + std::to_string(v.ue5);
    } else {
        note += ", file version " + std::to_string(v.ue4);
    }
    if (v.licensee != 0) note += ", licensee version " + std::to_string(v.licensee);
    return note;
}

// The fourth and fifth generations: a legacy version, .uasset and .umap with their .uexp.
void judge_fourth_generation(package::PackageStream& stream, std::uint64_t size, const FileCheckOptions& options,
                             fourth::Companion uexp, FileResult& result) {
    result.later = LaterGeneration{};
    result.later->generation = 4;
    fourth::ReadSettings settings;
    settings.uexp = uexp;
    settings.engine_version = options.engine_version;
    settings.findings_kept = options.findings_kept;
    fourth::FourthReading reading = fourth::read_fourth_generation(stream, size, settings);

    // A legacy version past those covered is the verdict, unlike another version not covered.
    const auto is_fault = [](const deep::Finding& f) {
        return f.kind != deep::Kind::version_not_covered || f.cause == deep::Cause::legacy_version_not_covered;
    };
    const bool passed = std::none_of(reading.report.findings.begin(), reading.report.findings.end(), is_fault);
    LaterGeneration later;
    later.generation = reading.facts.generation();
    later.package_flags = reading.facts.package_flags;
    // An unversioned package says how its layout was chosen; any other, with what it was read,
    // when it did not pass.
    if (reading.facts.unversioned || !passed) later.notes.push_back(fourth_generation_note(reading.facts));
    later.fourth = reading.facts;
    result.later = std::move(later);
    result.version = package::PackageVersion{static_cast<std::uint16_t>(reading.facts.stated.ue4 & 0xFFFF),
                                             static_cast<std::uint16_t>(reading.facts.stated.licensee & 0xFFFF)};
    take_verdict_of_reading(reading.report, is_fault, options, result);
}

}  // namespace

bool judge_later_generation(package::PackageStream& stream, const package::HeaderBytes& header, std::uint64_t size,
                            const FileCheckOptions& options, FileResult& result, fourth::Companion uexp) {
    // The generation is told by the first eight bytes, which the check has mostly read already.
    std::array<unsigned char, 8> first{};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, first.size()));
    if (header.hold(wanted)) {
        std::copy(header.bytes.begin(), header.bytes.begin() + static_cast<std::ptrdiff_t>(wanted), first.begin());
    } else {
        if (!stream.seek(0)) throw package::IoFailure::of_positioning(stream);
        if (stream.read(first.data(), wanted) != wanted) throw package::IoFailure::of_read(stream);
    }
    switch (third::generation_of(std::span(first.data(), wanted))) {
    case third::Generation::third:
    case third::Generation::fully_compressed: judge_third_generation(stream, size, options, result); return true;
    case third::Generation::fourth_or_fifth: judge_fourth_generation(stream, size, options, uexp, result); return true;
    case third::Generation::first_or_second:
    case third::Generation::not_a_package: return false;
    }
    return false;
}

}  // namespace corvane::scan
