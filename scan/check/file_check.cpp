#include "scan/check/file_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "package/layout.h"
#include "package/reading.h"
#include "scan/check/later_generation.h"
#include "scan/platform.h"
#include "scan/check/split_package.h"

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

bool ends_with_name(std::string_view path, std::string_view lower_suffix) {
    if (path.size() < lower_suffix.size()) return false;
    return std::equal(lower_suffix.begin(), lower_suffix.end(),
                      path.end() - static_cast<std::ptrdiff_t>(lower_suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

// Files of the later engines that hold packages, or a package's object data, without being one.
std::optional<std::string> not_a_package_text(std::string_view path) {
    if (ends_with_name(path, ".utoc"))
        return "An IoStore container's table of contents (.utoc), not a package: this check does not read containers";
    if (ends_with_name(path, ".ucas"))
        return "An IoStore container's data (.ucas), not a package: this check does not read containers";
    if (ends_with_name(path, ".pak")) return "A .pak file, an archive of packages, not a package: this check does not read it";
    if (is_uexp_name(path))
        return "The object data of a split package (.uexp), without its .uasset or .umap beside it";
    return std::nullopt;
}

// A file that does not start with the package tag, but is named as what the later engines keep
// beside their packages, gets a verdict that says what it is.
void name_what_is_not_a_package(const package::HeaderBytes& header, FileResult& result) {
    if (result.verdict == Verdict::unreadable) return;
    if (header.hold(4) && package::little_endian_u32(header.bytes.data()) == package::package_signature) return;
    if (const std::optional<std::string> text = not_a_package_text(result.path)) {
        result.verdict = Verdict::problem;
        result.code = problem::incorrect_signature;
        result.text = *text;
    }
}

// After the check: the file's size and version, and the deep reading when it is asked for, which
// takes the header's bytes as the check read them. A failure to read what the file's size
// promised is an I/O error of a file that passed.
void read_beyond_the_check(package::PackageStream& stream, const CheckVerdict& verdict,
                           const FileCheckOptions& options, fourth::Companion uexp,
                           std::optional<deep::DeepReport> read_before, FileResult& result) {
    try {
        result.size = stream.size();
        if (!result.size) return;
        result.version = verdict.header.version();
        if (judge_later_generation(stream, verdict.header, *result.size, options, result, uexp)) return;
        name_what_is_not_a_package(verdict.header, result);
        if (!options.deep) return;
        result.deep = read_before ? std::move(read_before)
                                  : deep::read_package_deeply(stream, *result.size, &verdict.header);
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
            result.verdict = lies_in_the_file(failure) ? Verdict::damaged : Verdict::unreadable;
            result.text = failure.description();
        }
    }
}

// With --deep the deep reading goes first. Its walk reads the bytes that the check's walk reads,
// so where it found every table as the check reads them, the check's verdict is taken from it
// and the check's walk is not made again. Otherwise the check reads the file from its start, and
// the deep report read here serves after it.
std::optional<CheckVerdict> verdict_of_the_deep_reading(package::PackageStream& stream, ConsoleSink& console,
                                                        std::optional<deep::DeepReport>& deep) {
    try {
        const std::optional<std::uint64_t> size = stream.size();
        if (!size) return std::nullopt;
        package::HeaderBytes header;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*size, header.bytes.size()));
        header.length = stream.read(header.bytes.data(), wanted);
        const std::optional<package::PackageVersion> version = header.version();
        if (header.length != wanted || !version || package::layout_of(version->file_version) == nullptr)
            return std::nullopt;
        deep = deep::read_package_deeply(stream, *size, &header);
        if (!deep || !deep->check_passes) return std::nullopt;
        return passed_verdict(header, console);
    } catch (const package::IoFailure&) {
        deep.reset();  // read again after the check, which decides what the failure means
        return std::nullopt;
    }
}

// Checks the package that the stream made by open_stream reads.
template <typename OpenStream>
FileResult check_stream(const std::string& path, OpenStream open_stream, const FileCheckOptions& options,
                        fourth::Companion uexp) {
    FileResult result{path, Verdict::passed, {}, {}};
    StringConsole console(options.keep_console ? &result.console : nullptr);
    try {
        package::PackageStream stream = open_stream();
        std::optional<deep::DeepReport> read_before;
        std::optional<CheckVerdict> taken;
        if (options.deep) taken = verdict_of_the_deep_reading(stream, console, read_before);
        if (!taken && options.deep && !stream.seek(0)) {
            result.verdict = Verdict::unreadable;
            result.text = package::IoFailure::of_positioning(stream).description();
            return result;
        }
        const CheckVerdict verdict = taken ? std::move(*taken) : judge_package(stream, console);
        switch (verdict.outcome) {
        case CheckVerdict::Outcome::passed: break;
        case CheckVerdict::Outcome::problem:
            result.verdict = Verdict::problem;
            result.code = verdict.problem;
            result.text = problem_text(verdict.problem);
            result.place = verdict.place;
            break;
        case CheckVerdict::Outcome::table_offset_too_large:
            // What the file holds: it counts with the problems, as a package cut short does.
            result.verdict = Verdict::damaged;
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
                result.verdict = Verdict::damaged;
            }
            break;
        }
        read_beyond_the_check(stream, verdict, options, uexp, std::move(read_before), result);
    } catch (const std::exception& failure) {
        result.verdict = Verdict::unreadable;
        result.text = failure.what();
    }
    return result;
}

// The .uexp beside a .uasset or .umap, looked for only beside those.
fourth::Companion companion_of(const std::string& path) {
    if (!is_split_package_name(path)) return {};
    std::error_code error;
    const std::filesystem::path uexp = filesystem_path(uexp_path_of(path));
    if (!std::filesystem::is_regular_file(uexp, error)) return {fourth::Companion::State::missing, 0};
    const std::uintmax_t size = std::filesystem::file_size(uexp, error);
    if (error) return {fourth::Companion::State::missing, 0};
    return {fourth::Companion::State::present, static_cast<std::uint64_t>(size)};
}

}  // namespace

FileResult damaged_file(const std::string& path, const std::string& reason) {
    return {path, Verdict::damaged, reason, {}};
}

FileResult unreadable_file(const std::string& path, const std::string& reason) {
    return {path, Verdict::unreadable, reason, {}};
}

FileResult check_file(const std::string& path, const FileCheckOptions& options, DescriptorBudget* budget) {
    std::FILE* file = nullptr;
    if (!open_within(budget, [&] { return (file = open_package_file(path)) != nullptr; }))
        return unreadable_file(path, package::IoFailure::from_error_number(errno).description());
    const BudgetPlace place(budget);
    FileResult result = check_stream(path, [&] { return package::PackageStream(file); }, options, companion_of(path));
    std::fclose(file);
    return result;
}

FileResult check_memory(const std::string& path, std::span<const unsigned char> bytes,
                        const FileCheckOptions& options, fourth::Companion uexp) {
    return check_stream(path, [&] { return package::PackageStream(bytes); }, options, uexp);
}

FileResult check_source(const std::string& path, std::unique_ptr<package::ByteSource> source,
                        const FileCheckOptions& options, fourth::Companion uexp) {
    return check_stream(path, [&] { return package::PackageStream(std::move(source)); }, options, uexp);
}

}  // namespace corvane::scan
