#include "scan/scan_options.h"

#include <charconv>

namespace corvane::scan {

const std::string_view usage_text =
    "Usage: corvane-scan [OPTIONS] PATH...\n"
    "Check Unreal package files. Each PATH is a file, or a directory whose regular files are\n"
    "all checked, recursively; symbolic links to directories met on the way are not followed.\n"
    "\n"
    "  -j, --jobs N   check N files at once (default: the number of processors)\n"
    "  -q, --quiet    print only the verdicts that are not OK, and the summary\n"
    "      --console  print what corvane writes for each file before its verdict\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "One verdict line per file: 'PATH: OK', 'PATH: <problem>' or 'PATH: I/O Error: <reason>',\n"
    "then a summary line. Exit status: 0 when every file passed, 1 otherwise, 2 when the\n"
    "command line is wrong or the output cannot be written.\n";

namespace {

bool parse_jobs(std::string_view text, int& jobs) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < 1 || value > most_jobs) return false;
    jobs = value;
    return true;
}

UsageError bad_jobs(std::string_view text) {
    return {"invalid number of jobs '" + std::string(text) + "' (1 to " + std::to_string(most_jobs) + ")"};
}

UsageError missing_jobs() { return {"option -j/--jobs needs a number"}; }

// Reads one cluster of short options such as "-q" or "-qj4"; -j takes the rest of the cluster
// or else the next argument.
std::variant<std::monostate, ShowHelp, UsageError> parse_short_options(const std::vector<std::string>& arguments,
                                                                        std::size_t& index, ScanOptions& options) {
    const std::string& cluster = arguments[index];
    for (std::size_t at = 1; at < cluster.size(); ++at) {
        switch (cluster[at]) {
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            return ShowHelp{};
        case 'j': {
            std::string_view value = std::string_view(cluster).substr(at + 1);
            if (value.empty()) {
                if (index + 1 == arguments.size()) return missing_jobs();
                value = arguments[++index];
            }
            if (!parse_jobs(value, options.jobs)) return bad_jobs(value);
            return std::monostate{};
        }
        default:
            return UsageError{"unknown option '-" + std::string(1, cluster[at]) + "'"};
        }
    }
    return std::monostate{};
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments, int default_jobs) {
    ScanOptions options;
    options.jobs = default_jobs < 1 ? 1 : default_jobs > most_jobs ? most_jobs : default_jobs;
    bool only_paths = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (only_paths || argument.size() < 2 || argument[0] != '-') {
            options.paths.push_back(argument);  // "-" alone is a path too
        } else if (argument == "--") {
            only_paths = true;
        } else if (argument == "--help") {
            return ShowHelp{};
        } else if (argument == "--version") {
            return ShowVersion{};
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--console") {
            options.console = true;
        } else if (argument == "--jobs") {
            if (index + 1 == arguments.size()) return missing_jobs();
            if (!parse_jobs(arguments[++index], options.jobs)) return bad_jobs(arguments[index]);
        } else if (argument.starts_with("--jobs=")) {
            const std::string_view value = std::string_view(argument).substr(7);
            if (!parse_jobs(value, options.jobs)) return bad_jobs(value);
        } else if (argument.starts_with("--")) {
            return UsageError{"unknown option '" + argument + "'"};
        } else {
            auto outcome = parse_short_options(arguments, index, options);
            if (auto* help = std::get_if<ShowHelp>(&outcome)) return *help;
            if (auto* error = std::get_if<UsageError>(&outcome)) return *error;
        }
    }
    if (options.paths.empty()) return UsageError{"no PATH given"};
    return options;
}

}  // namespace corvane::scan
