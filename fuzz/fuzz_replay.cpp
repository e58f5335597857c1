// Replays fuzz inputs through the uninstrumented check: verifies each outcome as the fuzz target
// does and times each check at best of a few runs, so that the time is the program's own and not
// that of a sanitizer build. Fails when an input of at most 1 MiB takes longer than the bound.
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
    double slowest_ms = 0;
    fs::path slowest;
    std::size_t slowest_size = 0;
    int over_bound = 0;
    for (const fs::path& path : inputs) {
        const std::vector<std::uint8_t> content = content_of(path);
        double fastest = harness.check(content);
        for (int run = 1; run < timing_runs; ++run) fastest = std::min(fastest, harness.time_again());
        if (content.size() > timed_input_limit) continue;
        if (fastest > bound_ms) {
            std::printf("SLOW: %s (%zu bytes) took %.3f ms at best of %d runs\n", path.c_str(), content.size(), fastest,
                        timing_runs);
            ++over_bound;
        }
        if (fastest >= slowest_ms) {
            slowest_ms = fastest;
            slowest = path;
            slowest_size = content.size();
        }
    }
    std::printf("replayed %zu inputs, all verified; slowest check of an input up to 1 MiB: %.3f ms (%s, %zu bytes);"
                " bound %.0f ms\n",
                inputs.size(), slowest_ms, slowest.c_str(), slowest_size, bound_ms);
    return over_bound == 0 ? 0 : 1;
}
