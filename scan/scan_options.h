// The command line of corvane-scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fourth/engine_versions.h"
#include "scan/archives/archive_reader.h"

namespace corvane::scan {

constexpr std::string_view program_name = "corvane-scan";
constexpr std::string_view version_text = "corvane-scan 0.2\n";
extern const std::string_view usage_text;

// More threads than this is a mistake on the command line rather than a wish.
constexpr int most_jobs = 1024;

enum class ColourChoice { automatic, always, never };
enum class OutputFormat { text, json };

struct ScanOptions {
    int jobs = 1;
    bool quiet = false;
    bool console = false;
    bool archives = false;  // open the archives met in walked directories too
    std::uint64_t max_entry_size = default_max_entry_size;
    std::uint64_t max_memory = 0;  // the bytes of archive entries held at once, for the whole run
    std::vector<std::string> paths;
    std::optional<std::string> files_from;  // a list of paths; "-" for standard input
    bool null_separated = false;            // the list's paths end with NUL bytes, not line ends
    std::vector<std::string> includes, excludes;
    bool case_sensitive = false;  // globs tell 'A' from 'a'
    ColourChoice colour = ColourChoice::automatic;
    bool deep = false;  // the deep reading of every package, after the check
    OutputFormat format = OutputFormat::text;
    // The release whose layout unversioned packages of the fourth and fifth generations have.
    std::optional<fourth::EngineRelease> engine_version;
};

struct ShowHelp {};
struct ShowVersion {};
// What was wrong with the command line, as one line for standard error.
struct UsageError {
    std::string message;
};

using ParsedCommandLine = std::variant<ScanOptions, ShowHelp, ShowVersion, UsageError>;

// Reads the arguments after the program name with getopt_long, as GNU programs do: options and
// paths in any order, long options abbreviated to any unambiguous prefix, "--opt=value" or
// "--opt value", clusters of short options ("-qj4"), and "--" before paths that start with '-'.
// default_jobs is taken when no -j is given, default_max_memory when no --max-memory is (and
// the entry bound is no larger than the memory unless given). Not reentrant: getopt_long keeps
// global state.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments, int default_jobs,
                                     std::uint64_t default_max_memory = 1ull << 30);

// The two lines that end a scan after a usage error: "corvane-scan: MESSAGE" and where to look.
std::string usage_error_text(const UsageError& error);

}  // namespace corvane::scan
