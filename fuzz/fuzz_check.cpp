// libFuzzer target: each input is one package file, checked and verified by the harness.
//
// With CORVANE_FUZZ_SLOW_MS set, an input of at most 1 MiB whose check or deep reading takes
// longer than that many milliseconds, at best of a few runs, aborts as a finding. The reruns keep a busy machine
// from faking a slow input: a truly slow one is slow every time. The bound applies to this
// instrumented build, which runs the check several times slower than the program itself; the
// program's own time is measured by corvane_fuzz_replay.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/harness.h"

namespace {

constexpr std::size_t timed_input_limit = 1024 * 1024;
constexpr int timing_runs = 5;

long slow_bound_ms() {
    static const long bound = [] {
        const char* setting = std::getenv("CORVANE_FUZZ_SLOW_MS");
        return setting != nullptr ? std::strtol(setting, nullptr, 10) : 0L;
    }();
    return bound;
}

double slower_of(const corvane::fuzz::Timings& timings) { return std::max(timings.check_ms, timings.deep_ms); }

void expect_fast(corvane::fuzz::Harness& harness, std::size_t size, double first_ms) {
    const auto bound = static_cast<double>(slow_bound_ms());
    if (bound <= 0 || size > timed_input_limit || first_ms <= bound) return;
    double fastest = first_ms;
    for (int i = 1; i < timing_runs && fastest > bound; ++i) fastest = std::min(fastest, slower_of(harness.time_again()));
    if (fastest <= bound) return;
    std::fprintf(stderr, "\n==== corvane fuzz: slow input: %zu bytes took %.1f ms at best of %d runs (bound %.0f ms)\n",
                 size, fastest, timing_runs, bound);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static corvane::fuzz::Harness harness;
    expect_fast(harness, size, slower_of(harness.check(std::span(data, size))));
    return 0;
}
