#include "scan/file_check.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "package/layout.h"
#include "package/reading.h"
#include "scan/later_generation.h"
#include "scan/platform.h"

namespace corvane::scan {

namespace {

// Whether a failure of the check is what the file holds, not a failure to read it: the end
// came early. It counts with the problems.
bool lies_in_the_file(const package::IoFailure& failure) { return failure.end_of_file(); }

// After the check met the end of the file: whether the file is shorter than a package header and
// its first bytes differ from the signature (a short text file, say): no package cut short. A
// file whose bytes all agree with the signature, an empty one too, may be a package cut short.
bool short_of_a_header_without_signature(const package::HeaderBytes& header) {
    if (header.hold(package::common_header_size)) return false;  // a header's worth: the end came later
    for (std::size_t at = 0; at < header.length && at < 4; ++at)
        if (header.bytes[at] != ((package::package_signature >> (8 * at)) & 0xFFu)) return true;
    return false;
}

// After the check: the file's size and version, and the deep reading when it is asked for, which
// takes the header's bytes as the check read them. A failure to read what the file's size
// promised is an I/O error of a file that passed.
void read_beyond_the_check(package::PackageStream& stream, const CheckVerdict& verdict,
                           const FileCheckOptions& options, FileResult& result) {
    try {
        result.size = stream.size();
        if (!result.size) return;
        result.version = verdict.header.version();
        if (judge_later_generation(stream, verdict.header, *result.size, options, result)) return;
        if (!options.deep) return;
        result.deep = deep::read_package_deeply(stream, *result.size, &verdict.header);
        if (result.deep && result.deep->findings.size() > options.findings_kept) {
            result.deep->findings.resize(options.findings_kept);
            result.deep->findings.shrink_to_fit();
        }
    } catch (const package::IoFailure& failure) {
        result.deep.reset();
        if (result.later) {
            // The later generation's reading could not read what the file's size promised.
            result.later.reset();
            result.verdict = Verdict::unreadable;
            result.text = failure.description();
        } else if (result.verdict == Verdict::passed) {
            result.verdict = lies_in_the_file(failure) ? Verdict::cut_short : Verdict::unreadable;
            result.text = failure.description();
        }
    }
}

// Checks the package that the stream made by open_stream reads.
template <typename OpenStream>
FileResult check_stream(const std::string& path, OpenStream open_stream, const FileCheckOptions& options) {
    FileResult result{path, Verdict::passed, {}, {}};
    StringConsole console(options.keep_console ? &result.console : nullptr);
    try {
        package::PackageStream stream = open_stream();
        const CheckVerdict verdict = judge_package(stream, console);
        switch (verdict.outcome) {
        case CheckVerdict::Outcome::passed: break;
        case CheckVerdict::Outcome::problem:
            result.verdict = Verdict::problem;
            result.code = verdict.problem;
            result.text = problem_text(verdict.problem);
            break;
        case CheckVerdict::Outcome::table_offset_too_large:
            // What the file holds: it counts with the problems, as a package cut short does.
            result.verdict = Verdict::cut_short;
            result.text = verdict.failure->description();
            break;
        case CheckVerdict::Outcome::io_failure:
            result.text = verdict.failure->description();
            if (!lies_in_the_file(*verdict.failure)) {
                result.verdict = Verdict::unreadable;
            } else if (short_of_a_header_without_signature(verdict.header)) {
                result.verdict = Verdict::problem;
                result.code = problem::incorrect_signature;
                result.text = problem_text(problem::incorrect_signature);
            } else {
                result.verdict = Verdict::cut_short;
            }
            break;
        }
        read_beyond_the_check(stream, verdict, options, result);
    } catch (const std::exception& failure) {
        result.verdict = Verdict::unreadable;
        result.text = failure.what();
    }
    return result;
}

}  // namespace

FileResult damaged_file(const std::string& path, const std::string& reason) {
    return {path, Verdict::cut_short, reason, {}};
}

FileResult unreadable_file(const std::string& path, const std::string& reason) {
    return {path, Verdict::unreadable, reason, {}};
}

FileResult check_file(const std::string& path, const FileCheckOptions& options, DescriptorBudget* budget) {
    std::FILE* file = nullptr;
    if (!open_within(budget, [&] { return (file = open_package_file(path)) != nullptr; }))
        return unreadable_file(path, package::IoFailure::from_error_number(errno).description());
    const BudgetPlace place(budget);
    FileResult result = check_stream(path, [&] { return package::PackageStream(file); }, options);
    std::fclose(file);
    return result;
}

FileResult check_memory(const std::string& path, std::span<const unsigned char> bytes,
                        const FileCheckOptions& options) {
    return check_stream(path, [&] { return package::PackageStream(bytes); }, options);
}

}  // namespace corvane::scan
