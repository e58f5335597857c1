// Checks one file with the package check and turns its verdict into the scanner's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "checker/package_check.h"
#include "deep/deep_reading.h"
#include "fourth/package_reading.h"
#include "package/byte_source.h"
#include "scan/descriptor_budget.h"

namespace corvane::scan {

// What a later engine generation's own reading tells of a file whose verdict it gave.
struct LaterGeneration {
    int generation = 0;  // 3 for file versions 178 and above
    std::optional<std::int32_t> engine_version, cooker_version;
    std::optional<std::uint32_t> package_flags;
    std::string compression;  // "none", "zlib", "lzo", "lzx", or "unknown"
    // What the reading could not judge, and why; joined with "; " after the verdict.
    std::vector<std::string> notes;
    // The fourth and fifth generations (4 and 5): what the summary states, the layout it was read
    // as, and whether its object data is in a .uexp.
    std::optional<fourth::PackageFacts> fourth;
};

// damaged: an I/O error that is what the file holds, not a failure to read it: a package cut
// short ("I/O Error: Unexpected end of file"), a table offset of 2 GiB or more, a damaged
// archive or entry. It counts with the problems. unreadable: a path that could not be read.
enum class Verdict { passed, problem, damaged, unreadable };

struct FileResult {
    std::string path;
    Verdict verdict = Verdict::passed;
    std::string text;     // the problem box's text, or the "I/O Error" box's text
    std::string console;  // what corvane writes for the file, when it was asked for
    ProblemCode code = 0;                          // the problem's code, for a problem
    std::optional<ProblemPlace> place{};           // where the check found it, for a name's problem
    bool archive_left_closed = false;              // an archive met in a walk without --archives
    std::optional<std::uint64_t> size{};           // the file's size, once it was opened
    std::optional<package::PackageVersion> version{}; // for a file that starts with the signature
    std::optional<deep::DeepReport> deep{};        // the deep reading, when asked for, of such a file
    std::optional<LaterGeneration> later{};        // set when a later generation's reading gave the verdict

    // With the deep reading: findings that are faults.
    bool has_findings() const { return deep && deep->fault_count() > 0; }
};

// What a check gives beside its verdict.
struct FileCheckOptions {
    bool keep_console = false;
    bool deep = false;
    // The deep reading's findings kept for the report; the others are only counted.
    std::size_t findings_kept = deep::kept_findings;
    // The largest uncompressed image of a compressed package that is decoded (--max-entry-size).
    std::uint64_t max_image_size = 512ull * 1024 * 1024;
    // The release whose layout unversioned packages of the fourth and fifth generations have.
    std::optional<fourth::EngineRelease> engine_version;
};

// Opens the file read-only, checks it and closes it. Safe to call from several threads at once.
// The open takes a place of the budget, when one is given, and waits for room rather than fail
// for lack of descriptors. A file shorter than the package header whose first bytes are not the
// signature is "Incorrect signature (not a real package)", not a file cut short.
FileResult check_file(const std::string& path, const FileCheckOptions& options, DescriptorBudget* budget = nullptr);

// Checks a package held in memory (an archive's entry) in the same way; path is what its
// verdict shows.
// The .uexp of a split package, when the caller has it, is given by its size.
FileResult check_memory(const std::string& path, std::span<const unsigned char> bytes, const FileCheckOptions& options,
                        fourth::Companion uexp = {});

// Checks a package whose bytes come from a source of the caller's making (the page's chosen
// files, read where the check asks) in the same way.
FileResult check_source(const std::string& path, std::unique_ptr<package::ByteSource> source,
                        const FileCheckOptions& options, fourth::Companion uexp = {});

// A file whose content could not be read as what it claims to be (a damaged archive or entry):
// "I/O Error: <reason>", counted with the problems, as a package cut short is.
FileResult damaged_file(const std::string& path, const std::string& reason);

// A file that did not get as far as being opened.
FileResult unreadable_file(const std::string& path, const std::string& reason);

}  // namespace corvane::scan
