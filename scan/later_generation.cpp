#include "scan/later_generation.h"

#include <algorithm>
#include <array>

#include "package/io_failure.h"
#include "deep/deep_report.h"
#include "third/byte_range.h"
#include "third/third_reading.h"

namespace corvane::scan {

namespace {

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

    const deep::DeepReport& report = reading.report;
    const auto first_fault = std::find_if(report.findings.begin(), report.findings.end(),
                                          [](const deep::Finding& f) { return f.kind != deep::Kind::version_not_covered; });
    result.code = 0;
    if (first_fault == report.findings.end()) {
        result.verdict = Verdict::passed;
        result.text.clear();
    } else {
        result.verdict = Verdict::problem;
        result.text = deep::finding_message(*first_fault);
    }
    if (options.deep) result.deep = std::move(reading.report);
}

}  // namespace

bool judge_later_generation(package::PackageStream& stream, const package::HeaderBytes& header, std::uint64_t size,
                            const FileCheckOptions& options, FileResult& result) {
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
    // The fourth and fifth generations' reading plugs in here.
    case third::Generation::fourth_or_fifth:
    case third::Generation::first_or_second:
    case third::Generation::not_a_package: return false;
    }
    return false;
}

}  // namespace corvane::scan
