// The command line as GNU programs read it: abbreviations, "=value" or a separate value,
// clusters, options after paths, "--", and one-line messages for what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_options.h"

namespace corvane::scan {
namespace {

// Feeds parse_command_line lists of arguments and checks which alternative of ParsedCommandLine
// comes back: ScanOptions, ShowHelp, ShowVersion or UsageError. Most tests walk a table of cases,
// pick the alternative out of the variant and compare its fields or its message. The number of
// processors is an argument of the parser, so the expected job counts do not depend on the machine
// that runs the tests. Six is given to no -j in these tables, so a result of 6 can only be the
// default.
constexpr int processors = 6;

// One command line that must parse, with the options it must give. A case without -j expects
// processors in jobs.
struct AcceptedCase {
    std::vector<std::string> arguments;
    int jobs;
    bool quiet;
    bool console;
    std::vector<std::string> paths;
};

TEST(CommandLine, OptionsAreReadTheGnuWay) {
    // Clusters are read letter by letter: in "-qj4" the q takes no value, so j follows and takes
    // the remaining "4"; in "-qj" nothing remains, so the next argument is the value. A repeated
    // option keeps its last value, here 5 after 3. Only the first "--" ends the options, so a
    // second one is a path, as is a lone "-".
    const AcceptedCase cases[] = {
        {{"maps"}, processors, false, false, {"maps"}},
        {{"-q", "maps"}, processors, true, false, {"maps"}},
        {{"--quiet", "maps"}, processors, true, false, {"maps"}},
        {{"--qui", "maps"}, processors, true, false, {"maps"}},
        {{"--q", "maps"}, processors, true, false, {"maps"}},
        {{"--cons", "a", "b"}, processors, false, true, {"a", "b"}},
        {{"-j", "4", "maps"}, 4, false, false, {"maps"}},
        {{"-j4", "maps"}, 4, false, false, {"maps"}},
        {{"-qj4", "maps"}, 4, true, false, {"maps"}},
        {{"-qj", "4", "maps"}, 4, true, false, {"maps"}},
        {{"--jobs=4", "maps"}, 4, false, false, {"maps"}},
        {{"--jobs", "4", "maps"}, 4, false, false, {"maps"}},
        {{"--jo=1024", "maps"}, 1024, false, false, {"maps"}},
        {{"maps", "-q", "more", "-j2"}, 2, true, false, {"maps", "more"}},
        {{"-j", "3", "-j", "5", "maps"}, 5, false, false, {"maps"}},
        {{"--", "-q", "--jobs=2"}, processors, false, false, {"-q", "--jobs=2"}},
        {{"-q", "--", "--", "-"}, processors, true, false, {"--", "-"}},
        {{"-"}, processors, false, false, {"-"}},
    };
    for (const AcceptedCase& test : cases) {
        const std::string shown = ::testing::PrintToString(test.arguments);
        const ParsedCommandLine parsed = parse_command_line(test.arguments, processors);
        const auto* options = std::get_if<ScanOptions>(&parsed);
        // get_if gives null for any other alternative, so the test must stop here before the
        // pointer is used. This ends the whole test, not just the case, and the text in shown
        // tells which row it was.
        ASSERT_NE(options, nullptr) << shown;
        EXPECT_EQ(options->jobs, test.jobs) << shown;
        EXPECT_EQ(options->quiet, test.quiet) << shown;
        EXPECT_EQ(options->console, test.console) << shown;
        // Paths keep their order once the options between them are taken out: "maps -q more -j2"
        // leaves maps, then more.
        EXPECT_EQ(options->paths, test.paths) << shown;
    }
}

TEST(CommandLine, TheDefaultNumberOfJobsStaysInBounds) {
    // A default outside the range is brought into it, 0 up to 1 and 5000 down to most_jobs,
    // whereas the same kind of number given with -j is refused.
    for (const auto& [machine, jobs] : {std::pair{0, 1}, {1, 1}, {64, 64}, {5000, most_jobs}}) {
        const ParsedCommandLine parsed = parse_command_line({"maps"}, machine);
        ASSERT_TRUE(std::holds_alternative<ScanOptions>(parsed));
        EXPECT_EQ(std::get<ScanOptions>(parsed).jobs, jobs) << machine;
    }
}

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
    // Help needs no path. In the last case it is found before "--bogus" is reached, so the unknown
    // option is not reported.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--he"}, {"maps", "-qh"}, {"-j", "2", "--help", "--bogus"}})
        EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_command_line(arguments, processors)))
            << ::testing::PrintToString(arguments);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--version"}, {"--vers"}, {"maps", "--version"}})
        EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse_command_line(arguments, processors)))
            << ::testing::PrintToString(arguments);
}

// A command line that must be refused, with the exact message. Two tests share it.
struct RefusedCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST(CommandLine, WhatIsWrongIsSaidInOneLine) {
    // Messages name the option in full even when it was abbreviated, and without its value:
    // "--qu=yes" is reported as '--quiet', "--bogus=3" as '--bogus'. An empty value, as in
    // "--jobs=", counts as given and fails as a number, not as a missing argument. After "-j",
    // "-3" is taken as the value, not as another option.
    const RefusedCase cases[] = {
        {{}, "no PATH given"},
        {{"-q"}, "no PATH given"},
        {{"--"}, "no PATH given"},
        {{"-x", "maps"}, "invalid option -- 'x'"},
        {{"-qx", "maps"}, "invalid option -- 'x'"},
        {{"--console", "-xq", "maps"}, "invalid option -- 'x'"},
        {{"--bogus", "maps"}, "unrecognized option '--bogus'"},
        {{"maps", "--bogus=3"}, "unrecognized option '--bogus'"},
        {{"--quiet=yes", "maps"}, "option '--quiet' doesn't allow an argument"},
        {{"--qu=yes", "maps"}, "option '--quiet' doesn't allow an argument"},
        {{"maps", "-j"}, "option '-j' requires an argument"},
        {{"maps", "-qj"}, "option '-j' requires an argument"},
        {{"maps", "--jobs"}, "option '--jobs' requires an argument"},
        {{"-j", "0", "maps"}, "invalid number of jobs '0' (1 to 1024)"},
        {{"-j1025", "maps"}, "invalid number of jobs '1025' (1 to 1024)"},
        {{"--jobs=many", "maps"}, "invalid number of jobs 'many' (1 to 1024)"},
        {{"-j1x", "maps"}, "invalid number of jobs '1x' (1 to 1024)"},
        {{"--jobs=", "maps"}, "invalid number of jobs '' (1 to 1024)"},
        {{"-j", "-3", "maps"}, "invalid number of jobs '-3' (1 to 1024)"},
    };
    for (const RefusedCase& test : cases) {
        const std::string shown = ::testing::PrintToString(test.arguments);
        const ParsedCommandLine parsed = parse_command_line(test.arguments, processors);
        const auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr) << shown;
        EXPECT_EQ(error->message, test.message) << shown;
    }
}

// The memory for archive entries bounds the entry bound: a larger bound is refused when given,
// and lowered to the memory when not.
TEST(CommandLine, TheMemoryForEntriesBoundsTheEntryBound) {
    // In bytes this is 805306368, the figure in the second refusal below. It lies above the 512
    // MiB entry bound expected by default, so "maps" alone leaves that bound as it is.
    constexpr std::uint64_t machine_default = 768ull << 20;
    const struct {
        std::vector<std::string> arguments;
        // Both are in bytes and need 64 bits: 64ull << 30 does not fit in 32. With 1M of memory
        // the 512 MiB default drops to 1048576, while with 2G it stays. Equal values, as with 300M
        // twice, are accepted.
        std::uint64_t memory, entry_bound;
    } accepted[] = {
        {{"maps"}, machine_default, 512ull << 20},
        {{"--max-memory=2G", "maps"}, 2ull << 30, 512ull << 20},
        {{"--max-memory=1M", "maps"}, 1ull << 20, 1ull << 20},
        {{"--max-memory=300M", "--max-entry-size=300M", "maps"}, 300ull << 20, 300ull << 20},
        {{"--max-entry-size=700M", "maps"}, machine_default, 700ull << 20},
        {{"--max-mem", "64G", "--max-entry-size=64G", "maps"}, 64ull << 30, 64ull << 30},
    };
    for (const auto& test : accepted) {
        const ParsedCommandLine parsed = parse_command_line(test.arguments, processors, machine_default);
        const auto* options = std::get_if<ScanOptions>(&parsed);
        ASSERT_NE(options, nullptr) << ::testing::PrintToString(test.arguments);
        EXPECT_EQ(options->max_memory, test.memory) << ::testing::PrintToString(test.arguments);
        EXPECT_EQ(options->max_entry_size, test.entry_bound) << ::testing::PrintToString(test.arguments);
    }
    // The second case gives no memory size, so its 1073741824 bytes are measured against
    // machine_default.
    const RefusedCase refused[] = {
        {{"--max-memory=1M", "--max-entry-size=2M", "maps"},
         "the entry bound (--max-entry-size) of 2097152 bytes is larger than the memory for entries (--max-memory) of "
         "1048576 bytes"},
        {{"--max-entry-size=1G", "maps"},
         "the entry bound (--max-entry-size) of 1073741824 bytes is larger than the memory for entries (--max-memory) of "
         "805306368 bytes"},
        {{"--max-memory=0", "maps"}, "invalid memory size '0' (bytes, or a number with K, M or G)"},
        {{"--max-memory=lots", "maps"}, "invalid memory size 'lots' (bytes, or a number with K, M or G)"},
    };
    for (const RefusedCase& test : refused) {
        const ParsedCommandLine parsed = parse_command_line(test.arguments, processors, machine_default);
        const auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr) << ::testing::PrintToString(test.arguments);
        EXPECT_EQ(error->message, test.message);
    }
}

TEST(CommandLine, AParseDoesNotDependOnTheOneBefore) {
    // getopt_long keeps its place in globals; a second parse must start afresh.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parse_command_line({"-qx", "maps"}, processors)));
    const ParsedCommandLine parsed = parse_command_line({"-j2", "maps"}, processors);
    ASSERT_TRUE(std::holds_alternative<ScanOptions>(parsed));
    // The refused parse ended at the x with "maps" still unread. A place kept from it could pass
    // over "-j2", and jobs would then be 6, the default, instead of 2.
    EXPECT_EQ(std::get<ScanOptions>(parsed).jobs, 2);
}

}  // namespace
}  // namespace corvane::scan
