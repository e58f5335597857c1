/*
 * Turns the argument list of a run into a ParsedCommandLine: the options to scan with, a request
 * for the help or version text, or one usage error. The parser copies the arguments, lets
 * getopt_long walk them, brings short letters and long names to one set of codes, and has each
 * option write its value into a ScanOptions. The first help, version or bad value ends the walk.
 * Rules that involve several options are checked only after the walk, when every value is known.
 * The option table also serves the error messages, which look up names in it.
 */
#include "scan/scan_options.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <optional>

namespace corvane::scan {

// Adjacent literals join into one string, so each piece carries its own line end. Nothing here is
// derived from long_options or the parsers below: an option, accepted word or default that changes
// there has to be changed here by hand. The extern declaration in the header gives this constant
// external linkage, which a namespace-scope const would otherwise lack.
const std::string_view usage_text =
    "Usage: corvane-scan [OPTIONS] PATH...\n"
    "   or: corvane-scan [OPTIONS] --files-from=FILE [PATH...]\n"
    "Check Unreal package files. Each PATH is a file, or a directory whose regular files are\n"
    "all checked, recursively; symbolic links to directories met on the way are not followed.\n"
    "A PATH of '-' is the package on standard input ('./-' is a file of that name).\n"
    "\n"
    "  -j, --jobs=N            check N files at once (default: the number of processors)\n"
    "  -q, --quiet             print only the verdicts that are not OK, and the summary\n"
    "      --console           print what corvane writes for each file before its verdict\n"
    "      --files-from=FILE   check the paths listed in FILE, one per line, after the PATHs;\n"
    "                          '-' reads the list from standard input\n"
    "  -0, --null              the paths of the list end with NUL bytes, not line ends\n"
    "      --include=GLOB      in directories and archives, check only files whose name\n"
    "                          matches GLOB\n"
    "      --exclude=GLOB      in directories and archives, do not check files whose name\n"
    "                          matches GLOB\n"
    "                          (both may be repeated; excludes win; a GLOB with '/' is\n"
    "                          matched against the end of the path; PATHs are always checked)\n"
    "      --case-sensitive    tell upper-case letters from lower-case ones in GLOBs (by\n"
    "                          default 'A' and 'a' match each other, as names do on Windows)\n"
    "      --archives          open the archives met in directories too (named ones always are)\n"
    "      --max-entry-size=SIZE\n"
    "                          check no archive entry of more than SIZE bytes once unpacked;\n"
    "                          a suffix K, M or G counts in KiB, MiB or GiB (default: 512M,\n"
    "                          or the memory below if that is less)\n"
    "      --max-memory=SIZE   hold no more than SIZE bytes of archive entries in memory at\n"
    "                          once, for the whole run (default: 1G, or a quarter of the\n"
    "                          machine's memory if that is less); threads wait for room\n"
    "      --color[=WHEN]      colour the verdicts: auto (on a terminal, unless NO_COLOR is\n"
    "                          set), always (the default of a bare --color) or never\n"
    "      --deep              read every package's tables the way the engine does, after\n"
    "                          the check, and list every fault found, each with its place\n"
    "      --format=FORMAT     text (the default), or json: one JSON object per file per line,\n"
    "                          then one for the summary\n"
    "      --engine-version=X.Y  read unversioned .uasset and .umap packages as written by\n"
    "                          this engine release (4.0 to 5.7); without it every known\n"
    "                          layout is tried and the one under which the tables fit is taken\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "One verdict line per file: 'PATH: OK', 'PATH: <problem>' or 'PATH: I/O Error: <reason>',\n"
    "then a summary line, and a line for what was skipped on purpose (duplicates, links to\n"
    "directories, broken links, link loops, special files, files excluded by name).\n"
    "With --deep a file with findings gets 'PATH: N findings' (after the verdict's text when\n"
    "it was not OK), then one indented line per finding, at most 100.\n"
    "\n"
    "Exit status:\n"
    "  0  every file passed\n"
    "  1  some package has a problem, or is cut short ('I/O Error: Unexpected end of file'),\n"
    "     or, with --deep, has findings\n"
    "  2  some path could not be read at all (missing, permission, device error), the command\n"
    "     line is wrong, or the output cannot be written\n"
    "  130, 143  stopped by SIGINT or SIGTERM, after the summary of what was checked\n"
    "\n"
    "Archives (.zip, .7z, .rar, .tar, .tar.gz, .tgz, .tar.bz2, .tar.xz, .tar.zst, ...) are read\n"
    "in memory with libarchive, never unpacked to disk. Each file in one gets a verdict as\n"
    "'ARCHIVE:ENTRY', in the archive's order; an archive inside is opened too, one level deep.\n"
    "A damaged or encrypted archive or entry is one 'I/O Error' verdict in its place. A build\n"
    "made without libarchive (possibly the Windows one) reads no archives and says so in\n"
    "their verdicts.\n";

namespace {

// Every option has a code of its own, above any character, so that what getopt_long reports
// about an option (optopt) tells a long option from a short one.
enum OptionCode : int {
    // The lowest code, and one above the range of an unsigned char. option_error compares with it
    // to recognise long options, so new codes must come after it.
    option_color = 256,
    option_console,
    option_exclude,
    option_files_from,
    option_help,
    option_include,
    option_jobs,
    option_null,
    option_quiet,
    option_version,
    option_archives,
    option_max_entry_size,
    option_deep,
    option_format,
    option_case_sensitive,
    option_engine_version,
    option_max_memory,
};

// With a null flag pointer, the third field, getopt_long returns the code in the fourth.
// optional_argument takes a value only in the form "--color=never"; in "--color never" the second
// word is left as a path. The all-null last entry ends the table for getopt_long and for the loops
// below that stop at a null name.
const struct option long_options[] = {
    {"color", optional_argument, nullptr, option_color},
    {"console", no_argument, nullptr, option_console},
    {"exclude", required_argument, nullptr, option_exclude},
    {"files-from", required_argument, nullptr, option_files_from},
    {"help", no_argument, nullptr, option_help},
    {"include", required_argument, nullptr, option_include},
    {"jobs", required_argument, nullptr, option_jobs},
    {"null", no_argument, nullptr, option_null},
    {"quiet", no_argument, nullptr, option_quiet},
    {"version", no_argument, nullptr, option_version},
    {"archives", no_argument, nullptr, option_archives},
    {"max-entry-size", required_argument, nullptr, option_max_entry_size},
    {"deep", no_argument, nullptr, option_deep},
    {"format", required_argument, nullptr, option_format},
    {"case-sensitive", no_argument, nullptr, option_case_sensitive},
    {"engine-version", required_argument, nullptr, option_engine_version},
    {"max-memory", required_argument, nullptr, option_max_memory},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt_long quiet and tells a missing argument (':') from an unknown
// option ('?'); the messages are ours.
constexpr char short_options[] = ":0hj:q";

struct ShortOption {
    char letter;
    OptionCode code;
};
// Must list every letter in short_options. A letter missing here would reach apply_option as a
// plain character, match no case there and be dropped without a message.
constexpr ShortOption short_option_codes[] = {
    {'0', option_null}, {'h', option_help}, {'j', option_jobs}, {'q', option_quiet}};

// Takes whatever getopt_long returned. 'j' becomes option_jobs, while the code of a long option
// matches no letter and gives nullopt, which tells the caller to use it unchanged.
std::optional<OptionCode> code_of_short_option(int letter) {
    for (const ShortOption& option : short_option_codes)
        if (option.letter == letter) return option.code;
    return std::nullopt;
}

// Finds the full name by its code, so a message shows "--quiet" even when the user typed "--qui".
// A code that is not in the table gives an empty string.
std::string long_name_of(int code) {
    for (const struct option* option = long_options; option->name != nullptr; ++option)
        if (option->val == code) return option->name;
    return {};
}

// from_chars skips no spaces and takes no '+', and the whole text must be used up: "8" gives 8,
// while "", "8x", "+4", "0" and "1025" are all refused. A number too large for int is reported
// through error.
std::optional<int> parse_jobs(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < 1 || value > most_jobs) return std::nullopt;
    return value;
}

// A number of bytes, with an optional binary suffix: 4096, 64K, 512M, 2G.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    // An unsigned target makes from_chars refuse a leading '-', so "-1" is an error and does not
    // wrap round to a huge size.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop == text.data()) return std::nullopt;
    // Whatever follows the digits has to be exactly one known letter or nothing, so "64KB" and "64
    // K" are refused.
    const std::string_view suffix(stop, static_cast<std::size_t>(end - stop));
    int shift = 0;
    if (suffix == "K" || suffix == "k") shift = 10;
    else if (suffix == "M" || suffix == "m") shift = 20;
    else if (suffix == "G" || suffix == "g") shift = 30;
    else if (!suffix.empty()) return std::nullopt;
    // Compares before shifting, because the shift would silently lose high bits. For G the limit
    // is UINT64_MAX >> 30 = 17179869183: "17179869183G" passes, and one more would be 2^64 and is
    // refused. Zero is refused with or without a suffix.
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    // For "512M" this is 512 << 20 = 536870912.
    return value << shift;
}

// "--color" alone is "--color=always", as in ls.
std::optional<ColourChoice> parse_colour(const char* value) {
    if (value == nullptr) return ColourChoice::always;
    const std::string_view text = value;
    if (text == "auto") return ColourChoice::automatic;
    if (text == "always") return ColourChoice::always;
    if (text == "never") return ColourChoice::never;
    return std::nullopt;
}

std::optional<OutputFormat> parse_format(std::string_view text) {
    if (text == "text") return OutputFormat::text;
    if (text == "json") return OutputFormat::json;
    return std::nullopt;
}

// What an unknown long option or an ambiguous prefix ("--qu=x" gives "--qu") was.
UsageError unknown_long_option(std::string_view argument) {
    // Without a '=' find gives npos, and substr then keeps the whole argument.
    const std::string_view written = argument.substr(0, argument.find('='));
    // Drops the leading "--", since the names in the table are stored without it.
    const std::string_view prefix = written.substr(2);
    std::string candidates;
    int matches = 0;
    for (const struct option* option = long_options; option->name != nullptr; ++option) {
        // Gathers the candidates in table order: "--co" yields '--color' and '--console'.
        if (std::string_view(option->name).starts_with(prefix)) {
            ++matches;
            candidates += " '--" + std::string(option->name) + "'";
        }
    }
    // A prefix with a single match has already been accepted by getopt_long, so what arrives here
    // has either several matches or none.
    if (matches > 1) return {"option '" + std::string(written) + "' is ambiguous; possibilities:" + candidates};
    return {"unrecognized option '" + std::string(written) + "'"};
}

// getopt_long has stopped at an option it could not take: option is its optopt, which is 0 for
// an unknown long option (then written is the argument it was in), a letter for a short option
// and a code for a long one.
UsageError option_error(int outcome, int option, std::string_view written) {
    // Short options arrive as their character, below 256, so this test alone decides between the
    // "--name" and "-x" spellings.
    const bool written_long = option >= option_color;
    // A missing argument: "-j" at the end of the line gives "option '-j' requires an argument",
    // and "--jobs" there gives the same with '--jobs'.
    if (outcome == ':') {
        const std::string spelling = written_long ? "--" + long_name_of(option) : std::string("-") + static_cast<char>(option);
        return {"option '" + spelling + "' requires an argument"};
    }
    // Has to come before the last return, which would otherwise put a NUL character into the
    // message.
    if (option == 0) return unknown_long_option(written);
    // A known long option comes with '?' only when it was given a value it does not take, as in
    // "--quiet=1".
    if (written_long) return {"option '--" + long_name_of(option) + "' doesn't allow an argument"};
    return {"invalid option -- '" + std::string(1, static_cast<char>(option)) + "'"};
}

// What the command line said of the sizes; the others are in ScanOptions.
struct GivenSizes {
    // Set only when the option appears on the command line. The value in ScanOptions cannot tell
    // this, because a user may type exactly the default.
    bool max_entry_size = false;
    bool max_memory = false;
};

// Applies one option; a result ends the parse (help, version, or a wrong value).
std::optional<ParsedCommandLine> apply_option(int code, const char* value, ScanOptions& options, GivenSizes& given) {
    // value is null for options without an argument and for a bare "--color"; the other cases can
    // rely on it. Repeating an option overwrites the earlier value, except for include and
    // exclude, which collect theirs.
    switch (code) {
    case option_color:
        if (const std::optional<ColourChoice> choice = parse_colour(value)) {
            options.colour = *choice;
        } else {
            // value is not null here, since parse_colour turns null into a valid choice.
            return UsageError{"invalid argument '" + std::string(value) + "' for '--color' (auto, always or never)"};
        }
        break;
    case option_console: options.console = true; break;
    case option_exclude: options.excludes.emplace_back(value); break;
    case option_files_from: options.files_from = value; break;
    case option_help: return ShowHelp{};
    case option_include: options.includes.emplace_back(value); break;
    case option_jobs:
        if (const std::optional<int> jobs = parse_jobs(value)) {
            options.jobs = *jobs;
        } else {
            return UsageError{"invalid number of jobs '" + std::string(value) + "' (1 to " + std::to_string(most_jobs) + ")"};
        }
        break;
    case option_null: options.null_separated = true; break;
    case option_quiet: options.quiet = true; break;
    case option_version: return ShowVersion{};
    case option_archives: options.archives = true; break;
    case option_max_entry_size:
        if (const std::optional<std::uint64_t> size = parse_size(value)) {
            options.max_entry_size = *size;
            given.max_entry_size = true;
        } else {
            return UsageError{"invalid entry size '" + std::string(value) + "' (bytes, or a number with K, M or G)"};
        }
        break;
    case option_max_memory:
        if (const std::optional<std::uint64_t> size = parse_size(value)) {
            options.max_memory = *size;
            given.max_memory = true;
        } else {
            return UsageError{"invalid memory size '" + std::string(value) + "' (bytes, or a number with K, M or G)"};
        }
        break;
    case option_deep: options.deep = true; break;
    case option_case_sensitive: options.case_sensitive = true; break;
    case option_format:
        if (const std::optional<OutputFormat> format = parse_format(value)) {
            options.format = *format;
        } else {
            return UsageError{"invalid argument '" + std::string(value) + "' for '--format' (text or json)"};
        }
        break;
    case option_engine_version:
        if (const auto release = fourth::release_named(value)) {
            options.engine_version = *release;
        } else {
            return UsageError{"unknown engine version '" + std::string(value) + "' (" +
                              fourth::known_release_names() + ")"};
        }
        break;
    }
    // No result means the parse goes on with the next argument.
    return std::nullopt;
}

}  // namespace

// The message comes without a line end; this adds the program name before it and the hint on a
// second line.
std::string usage_error_text(const UsageError& error) {
    return std::string(program_name) + ": " + error.message + "\nTry '" + std::string(program_name) + " --help'.\n";
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments, int default_jobs,
                                     std::uint64_t default_max_memory) {
    ScanOptions options;
    GivenSizes given;
    // A processor count outside the range is clamped, not refused as -j would be: 0 becomes 1 and
    // 2000 becomes 1024.
    options.jobs = default_jobs < 1 ? 1 : default_jobs > most_jobs ? most_jobs : default_jobs;

    // getopt_long reorders the pointers it is given, not the strings.
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    // getopt_long starts reading at index 1, so the program name has to fill index 0.
    copies.emplace_back(program_name);
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only once copies is complete. Adding a string later could reallocate
    // the vector and leave them dangling.
    for (std::string& copy : copies) argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    optind = 0;  // glibc: start afresh, also when parsed before
    opterr = 0;
    for (;;) {
        const int outcome = getopt_long(argc, argv.data(), short_options, long_options, nullptr);
        // By now getopt_long has moved the arguments that are not options behind the others, and
        // optind is the index of the first of them.
        if (outcome == -1) break;
        if (outcome == '?' || outcome == ':') {
            // A long option is behind optind by now.
            return option_error(outcome, optopt, optind > 0 ? argv[static_cast<std::size_t>(optind - 1)] : "");
        }
        const std::optional<OptionCode> short_code = code_of_short_option(outcome);
        const int code = short_code ? *short_code : outcome;
        // Options take effect in the order written, so "--jobs=0 --help" reports the bad number
        // while "--help --jobs=0" shows the help.
        if (std::optional<ParsedCommandLine> end = apply_option(code, optarg, options, given)) return *end;
    }
    // Copies each path into options, because argv points into strings that end with this function.
    for (int index = optind; index < argc; ++index) options.paths.emplace_back(argv[static_cast<std::size_t>(index)]);
    // Done after the loop and before the comparisons below, which need the final memory bound
    // whichever order the two options came in.
    if (!given.max_memory) options.max_memory = default_max_memory;
    // Only an entry size the user typed can conflict. "--max-entry-size=2G" with a memory bound of
    // 1 GiB is an error, even if that bound is the default.
    if (given.max_entry_size && options.max_entry_size > options.max_memory)
        return UsageError{"the entry bound (--max-entry-size) of " + std::to_string(options.max_entry_size) +
                          " bytes is larger than the memory for entries (--max-memory) of " +
                          std::to_string(options.max_memory) + " bytes"};
    // Changes only an entry bound that was not given, as a given one that is too large has
    // returned above. With "--max-memory=1K" the entry bound drops to 1024 as well.
    options.max_entry_size = std::min(options.max_entry_size, options.max_memory);
    if (options.paths.empty() && !options.files_from) return UsageError{"no PATH given"};
    if (options.null_separated && !options.files_from) return UsageError{"option '-0/--null' needs --files-from"};
    // Standard input can be read only once, so the list and a package cannot both come from it. An
    // absent files_from compares unequal to "-", and the path "./-" does not match because the
    // comparison is exact.
    if (options.files_from == "-" && std::find(options.paths.begin(), options.paths.end(), "-") != options.paths.end())
        return UsageError{"standard input cannot hold both the list of paths and a package ('-')"};
    return options;
}

}  // namespace corvane::scan
