// Throughput of the check on a table-heavy package of about 1 GiB, against the same walk done
// with plain stdio calls and against reading the file with large plain reads; the deep reading
// of corvane-scan --deep on the same package, as a multiple of the check's time in the same run,
// with its peak memory; and the time of the hostile-header files whose counts nothing in the
// file backs.
//
// The package is written once to $CORVANE_BENCH_DIR (default /tmp/corvane-bench) and reused.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <optional>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/table_heavy_package.h"
#include "checker/package_check.h"
#include "checker/package_layout.h"
#include "checker/package_reader.h"
#include "deep/deep_reading.h"
#include "fixtures/package_builder.h"

namespace {

using namespace corvane;

std::string bench_dir() {
    const char* dir = std::getenv("CORVANE_BENCH_DIR");
    return dir != nullptr ? dir : "/tmp/corvane-bench";
}

const std::string& table_heavy_path() {
    static const std::string path = [] {
        std::string p = bench_dir() + "/table-heavy.u";
        bench::make_table_heavy_package(p);
        return p;
    }();
    return path;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long rss_at_start = 0;

std::FILE* open_or_skip(benchmark::State& state, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) state.SkipWithError(("cannot open " + path).c_str());
    return file;
}

// The check's time per run of the package in this run, for the deep reading to be measured against.
double check_seconds = 0;

double seconds_per_run(std::chrono::steady_clock::time_point start, std::int64_t runs) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(runs);
}

void BM_CheckPackage(benchmark::State& state) {
    const std::string& path = table_heavy_path();
    StringConsole silent;
    std::int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        CheckVerdict verdict;
        {
            PackageStream stream(file);
            verdict = judge_package(stream, silent);
            bytes += stream.wide_position();
        }
        std::fclose(file);
        if (verdict.outcome != CheckVerdict::Outcome::passed) state.SkipWithError("the benchmark package did not pass");
    }
    check_seconds = seconds_per_run(start, state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_at_start) / 1024.0;
}

// The deep reading of the same package. Its peak memory is the process's, which the check before
// it leaves about where it started; x_check is its time over the check's in this run.
void BM_DeepReading(benchmark::State& state) {
    const std::string& path = table_heavy_path();
    std::int64_t bytes = 0;
    std::uint64_t findings = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        {
            PackageStream stream(file);
            const std::optional<std::uint64_t> size = stream.size();
            const std::optional<deep::DeepReport> report = deep::read_package_deeply(stream, size.value_or(0));
            findings = report ? report->finding_count : 0;
            bytes += static_cast<std::int64_t>(size.value_or(0));
        }
        std::fclose(file);
    }
    const double seconds = seconds_per_run(start, state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["findings"] = static_cast<double>(findings);
    if (check_seconds > 0) state.counters["x_check"] = seconds / check_seconds;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_at_start) / 1024.0;
}

// The same walk as a straightforward reader writes it: a stdio call for every operation.
struct StdioWalkFailed {};

void must(bool ok) {
    if (!ok) throw StdioWalkFailed{};
}

std::int32_t stdio_compact_index(std::FILE* file) {
    const int first = std::fgetc(file);
    must(first != EOF);
    std::uint32_t magnitude = static_cast<std::uint32_t>(first) & 0x3Fu;
    if ((first & 0x40) != 0) {
        int shift = 6;
        int group = 1;
        for (; group < 4; ++group, shift += 7) {
            const int byte = std::fgetc(file);
            must(byte != EOF);
            magnitude |= (static_cast<std::uint32_t>(byte) & 0x7Fu) << shift;
            if ((byte & 0x80) == 0) break;
        }
        if (group == 4) {
            const int byte = std::fgetc(file);
            must(byte != EOF);
            magnitude |= static_cast<std::uint32_t>(byte) << 27;
        }
    }
    return static_cast<std::int32_t>((first & 0x80) != 0 ? 0u - magnitude : magnitude);
}

std::uint32_t u32_at(const unsigned char* bytes) { return little_endian_u32(bytes); }

void stdio_walk(std::FILE* file) {
    unsigned char header[36];
    must(std::fread(header, 1, sizeof header, file) == sizeof header);
    unsigned char block[20];
    must(std::fread(block, 1, sizeof block, file) == sizeof block);
    unsigned char entry[8];
    for (std::uint32_t i = 0; i < u32_at(block + 16); ++i) must(std::fread(entry, 1, 8, file) == 8);
    benchmark::DoNotOptimize(std::ftell(file));

    must(std::fseek(file, static_cast<long>(u32_at(header + 16)), SEEK_SET) == 0);
    benchmark::DoNotOptimize(std::ftell(file));
    char name[256];
    for (std::uint32_t i = 0; i < u32_at(header + 12); ++i) {
        const std::int32_t length = stdio_compact_index(file);
        must(length > 0 && length <= 255);
        must(std::fread(name, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length));
        must(std::fseek(file, 4, SEEK_CUR) == 0);
    }
    must(std::fseek(file, static_cast<long>(u32_at(header + 24)), SEEK_SET) == 0);
    benchmark::DoNotOptimize(std::ftell(file));
    for (std::uint32_t i = 0; i < u32_at(header + 20); ++i) {
        stdio_compact_index(file);
        stdio_compact_index(file);
        must(std::fseek(file, 4, SEEK_CUR) == 0);
        stdio_compact_index(file);
        must(std::fseek(file, 4, SEEK_CUR) == 0);
        stdio_compact_index(file);
        stdio_compact_index(file);
    }
    must(std::fseek(file, static_cast<long>(u32_at(header + 32)), SEEK_SET) == 0);
    benchmark::DoNotOptimize(std::ftell(file));
    for (std::uint32_t i = 0; i < u32_at(header + 28); ++i) {
        stdio_compact_index(file);
        stdio_compact_index(file);
        must(std::fseek(file, 4, SEEK_CUR) == 0);
        stdio_compact_index(file);
    }
}

void BM_PlainStdioWalk(benchmark::State& state) {
    const std::string& path = table_heavy_path();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        try {
            stdio_walk(file);
        } catch (const StdioWalkFailed&) {
            state.SkipWithError("the plain walk failed");
        }
        bytes += std::ftell(file);
        std::fclose(file);
    }
    state.SetBytesProcessed(bytes);
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = table_heavy_path();
    std::vector<char> chunk(1 << 20);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) bytes += static_cast<std::int64_t>(got);
        std::fclose(file);
    }
    state.SetBytesProcessed(bytes);
}

// 64 bytes whose every count is 0xFFFFFFFF: the heritage layout (60) and the generation layout (69).
void BM_HostileHeader(benchmark::State& state) {
    const auto version = static_cast<std::uint32_t>(state.range(0));
    const std::string path = bench_dir() + "/hostile-" + std::to_string(version) + ".u";
    fixtures::write_file(path, fixtures::hostile_counts_package(version));
    StringConsole silent;
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        {
            PackageStream stream(file);
            CheckVerdict verdict = judge_package(stream, silent);
            benchmark::DoNotOptimize(verdict);
        }
        std::fclose(file);
    }
}

// The deep reading of the same 64 bytes: it reads as far as the file goes, whatever the counts.
void BM_DeepHostileHeader(benchmark::State& state) {
    const auto version = static_cast<std::uint32_t>(state.range(0));
    const std::string path = bench_dir() + "/hostile-deep-" + std::to_string(version) + ".u";
    fixtures::Bytes content = fixtures::hostile_counts_package(version);
    for (const std::size_t at : {12u, 20u, 28u, 36u, 52u}) content[at + 3] = 0x7F;  // counts of 2^31 - 1
    fixtures::write_file(path, content);
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        {
            PackageStream stream(file);
            benchmark::DoNotOptimize(deep::read_package_deeply(stream, content.size()));
        }
        std::fclose(file);
    }
}

BENCHMARK(BM_CheckPackage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeepReading)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainStdioWalk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostileHeader)->Arg(60)->Arg(69)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepHostileHeader)->Arg(64)->Arg(69)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    rss_at_start = peak_rss_kib();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    table_heavy_path();  // written (or found) before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
