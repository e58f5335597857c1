// Throughput of the check on a table-heavy package of about 1 GiB, against the same walk done
// with plain stdio calls, against reading the file with large plain reads, and as a ratio to
// reading it as cat does (median of alternating pairs); the bytes the check reads of a
// collection shaped like a game install, against the bytes of its headers and tables; and the
// time of the hostile-header files whose counts nothing in the file backs. Beside the check, the
// deep reading of corvane-scan --deep on the same package, as a multiple of the check's time in
// the same run, with its peak memory, and on hostile headers; and both again on a package of
// the same counts that the engine reads without a fault.
//
// The package and the collection are written once to $CORVANE_BENCH_DIR (default
// /tmp/corvane-bench) and reused.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/install_collection.h"
#include "bench/table_heavy_package.h"
#include "checker/package_check.h"
#include "package/layout.h"
#include "package/reading.h"
#include "deep/deep_reading.h"
#include "fixtures/package_builder.h"

namespace {

using namespace corvane;

std::string bench_dir() {
    const char* dir = std::getenv("CORVANE_BENCH_DIR");
    return dir != nullptr ? dir : "/tmp/corvane-bench";
}

// The path of a benchmark package, written (or found) by `make` the first time it is asked for.
template <std::uint64_t (*make)(const std::string&, const bench::TableHeavyShape&)>
const std::string& package_path(const char* name) {
    static const std::string path = [name] {
        std::string p = bench_dir() + "/" + name;
        make(p, bench::TableHeavyShape{});
        return p;
    }();
    return path;
}

const std::string& table_heavy_path() { return package_path<bench::make_table_heavy_package>("table-heavy.u"); }

const std::string& sound_table_heavy_path() {
    return package_path<bench::make_sound_table_heavy_package>("table-heavy-sound.u");
}

// The package a benchmark of the check or the deep reading takes: the one of random values
// (argument 0), or the sound one (argument 1).
const std::string& package_of(const benchmark::State& state) {
    return state.range(0) == 0 ? table_heavy_path() : sound_table_heavy_path();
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

// The check's time per run of each package in this run, for the deep reading to be measured against.
double check_seconds_per_run[2] = {0, 0};

double seconds_per_run(std::chrono::steady_clock::time_point start, std::int64_t runs) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(runs);
}

void BM_CheckPackage(benchmark::State& state) {
    const std::string& path = package_of(state);
    StringConsole silent;
    std::int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        CheckVerdict verdict;
        {
            package::PackageStream stream(file);
            verdict = judge_package(stream, silent);
            bytes += stream.wide_position();
        }
        std::fclose(file);
        if (verdict.outcome != CheckVerdict::Outcome::passed) state.SkipWithError("the benchmark package did not pass");
    }
    check_seconds_per_run[state.range(0)] = seconds_per_run(start, state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_at_start) / 1024.0;
}

// The deep reading of the same package. Its peak memory is the process's, which the check before
// it leaves about where it started; x_check is its time over the check's in this run.
void BM_DeepReading(benchmark::State& state) {
    const std::string& path = package_of(state);
    std::int64_t bytes = 0;
    std::uint64_t findings = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::FILE* file = open_or_skip(state, path);
        if (file == nullptr) return;
        {
            package::PackageStream stream(file);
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
    const double check_seconds = check_seconds_per_run[state.range(0)];
    if (check_seconds > 0) state.counters["x_check"] = seconds / check_seconds;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_at_start) / 1024.0;
}

bool check_passes(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    StringConsole silent;
    CheckVerdict verdict;
    {
        package::PackageStream stream(file);
        verdict = judge_package(stream, silent);
    }
    std::fclose(file);
    return verdict.outcome == CheckVerdict::Outcome::passed;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// cat FILE > /dev/null, as a program of its own; false when it could not be run.
bool run_cat(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char cat[] = "cat";
    std::string file = path;
    char* arguments[] = {cat, file.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "cat", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each iteration runs cat on the package, then checks it; the time is the check's, and the
// median of the pairs' ratios is the figure to compare with 5.
void BM_CheckAgainstCat(benchmark::State& state) {
    const std::string& path = table_heavy_path();
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!run_cat(path)) state.SkipWithError("cat did not run");
        const double cat_seconds = seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (!check_passes(path)) state.SkipWithError("the benchmark package did not pass");
        const double check_seconds = seconds_since(start);
        state.SetIterationTime(check_seconds);
        ratios.push_back(check_seconds / cat_seconds);
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["x_cat_median"] = ratios[ratios.size() / 2];
}

// Bytes this process has had from read calls so far.
double bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The bytes read to check the whole install-shaped collection, per byte of its headers and
// tables (the figure to compare with 2).
void BM_InstallCollection(benchmark::State& state) {
    const bench::CollectionFigures figures = bench::make_install_collection(bench_dir() + "/install");
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bench_dir() + "/install"))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    double bytes_read = 0;
    for (auto _ : state) {
        const double before = bytes_read_so_far();
        for (const std::string& path : paths)
            if (!check_passes(path)) state.SkipWithError(("did not pass: " + path).c_str());
        bytes_read += bytes_read_so_far() - before;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["MiB_read"] = bytes_read / iterations / (1024 * 1024);
    state.counters["table_MiB"] = static_cast<double>(figures.table_bytes) / (1024 * 1024);
    state.counters["read_per_table_byte"] = bytes_read / iterations / static_cast<double>(figures.table_bytes);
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

std::uint32_t u32_at(const unsigned char* bytes) { return package::little_endian_u32(bytes); }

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
            package::PackageStream stream(file);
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
            package::PackageStream stream(file);
            benchmark::DoNotOptimize(deep::read_package_deeply(stream, content.size()));
        }
        std::fclose(file);
    }
}

BENCHMARK(BM_CheckPackage)->ArgName("sound")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeepReading)->ArgName("sound")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainStdioWalk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckAgainstCat)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();
BENCHMARK(BM_InstallCollection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostileHeader)->Arg(60)->Arg(69)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepHostileHeader)->Arg(64)->Arg(69)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    rss_at_start = peak_rss_kib();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    table_heavy_path();  // written (or found) before anything is timed
    sound_table_heavy_path();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
