// Replays fuzz inputs through the uninstrumented check and deep reading: verifies each outcome as
// the fuzz target does and times each check and each deep reading at best of a few runs, so that
// the time is the program's own and not that of a sanitizer build. Fails when either takes
// longer than the bound for an input of at most 1 MiB.
// Usage: corvane_fuzz_replay [--bound-ms=N] FILE_OR_DIRECTORY...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t timed_input_limit = 1024 * 1024;
constexpr int timing_runs = 3;

std::vector<fs::path> inputs_named_by(const std::vector<std::string>& arguments) {
    std::vector<fs::path> inputs;
    for (const std::string& argument : arguments) {
        if (fs::is_directory(argument)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argument))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(argument);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The slowest input up to 1 MiB of one kind of reading.
struct Slowest {
    double milliseconds = 0;
    fs::path path;
    std::size_t size = 0;

    // Returns 1 when the time is over the bound.
    int note(const fs::path& input, std::size_t bytes, double time, double bound, const char* what) {
        if (time >= milliseconds) {
            milliseconds = time;
            path = input;
            size = bytes;
        }
        if (time <= bound) return 0;
        std::printf("SLOW: %s of %s (%zu bytes) took %.3f ms at best of %d runs\n", what, input.c_str(), bytes, time,
                    timing_runs);
        return 1;
    }
    void print(const char* what) const {
        std::printf("slowest %s: %.3f ms (%s, %zu bytes)\n", what, milliseconds, path.c_str(), size);
    }
};

}  // namespace

int main(int argc, char** argv) {
    double bound_ms = 50;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--bound-ms="))
            bound_ms = std::strtod(argv[i] + argument.find('=') + 1, nullptr);
        else
            arguments.emplace_back(argument);
    }
    if (arguments.empty()) {
        std::fprintf(stderr, "usage: %s [--bound-ms=N] FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }

    corvane::fuzz::Harness harness;
    const std::vector<fs::path> inputs = inputs_named_by(arguments);
    Slowest check, deep;
    int over_bound = 0;
    for (const fs::path& path : inputs) {
        const std::vector<std::uint8_t> content = content_of(path);
        corvane::fuzz::Timings fastest = harness.check(content);
        for (int run = 1; run < timing_runs; ++run) {
            const corvane::fuzz::Timings again = harness.time_again();
            fastest.check_ms = std::min(fastest.check_ms, again.check_ms);
            fastest.deep_ms = std::min(fastest.deep_ms, again.deep_ms);
        }
        if (content.size() > timed_input_limit) continue;
        over_bound += check.note(path, content.size(), fastest.check_ms, bound_ms, "check");
        over_bound += deep.note(path, content.size(), fastest.deep_ms, bound_ms, "deep reading");
    }
    std::printf("replayed %zu inputs, all verified; bound %.0f ms for an input up to 1 MiB\n", inputs.size(), bound_ms);
    check.print("check");
    deep.print("deep reading");
    return over_bound == 0 ? 0 : 1;
}
