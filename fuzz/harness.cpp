/*
 * Judges one input twice, through a file and straight from memory, and holds both outcomes against
 * a single expected outcome from the model before any deeper reading starts. A check fills the
 * shared file and remembers its size; the later readings and the repeat timing work on that same
 * content, so a check must come before the first repeat. Only the judging through the file counts
 * towards the check's time. A mismatch aborts, so a check returns timings only for an input whose
 * outcomes matched.
 */
#include "fuzz/harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "package/package_stream.h"
#include "fuzz/deep_check.h"
#include "fuzz/fourth_check.h"
#include "fuzz/reference_check.h"

namespace corvane::fuzz {

namespace {

struct Run {
    CheckOutcome outcome;
    double milliseconds = 0;
};

// What a person would see of the verdict: the console text and the one box's text.
CheckOutcome outcome_of(const CheckVerdict& verdict, std::string console) {
    CheckOutcome outcome;
    outcome.console = std::move(console);
    // A pass leaves box_text empty. A table offset that is too large shares the I/O failure
    // ending, so the model has to report it that way too: the comparison is exact.
    switch (verdict.outcome) {
        case CheckVerdict::Outcome::passed:
            outcome.ending = Ending::passed;
            break;
        case CheckVerdict::Outcome::problem:
            outcome.ending = Ending::problem;
            outcome.box_text = std::string(problem_text(verdict.problem));
            break;
        case CheckVerdict::Outcome::io_failure:
        case CheckVerdict::Outcome::table_offset_too_large:
            outcome.ending = Ending::io_failure;
            // Both outcomes must come with a failure set, since it is dereferenced here.
            outcome.box_text = verdict.failure->description();
            break;
    }
    return outcome;
}

void judge(package::PackageStream& stream, Run& run) {
    std::string console;
    StringConsole sink(&console);
    // The sink writes into the local string, so the text may be moved out only once the judging is
    // over.
    const CheckVerdict verdict = judge_package(stream, sink);
    run.outcome = outcome_of(verdict, std::move(console));
}

// The time covers opening, judging and closing. The inner block destroys the stream before fclose,
// so it never outlives the FILE it reads.
void run_check(MemoryFile& file, Run& run) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* opened = file.open();
    {
        auto stream = std::make_unique<package::PackageStream>(opened);
        judge(*stream, run);
    }
    std::fclose(opened);
    run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void print_outcome(const char* who, const CheckOutcome& outcome) {
    std::fprintf(stderr, "%s: %s, box \"%s\", console:\n%s\n--\n", who, ending_name(outcome.ending),
                 outcome.box_text.c_str(), outcome.console.c_str());
}

[[noreturn]] void fail(const char* why, const Run& run, const CheckOutcome& expected) {
    std::fprintf(stderr, "\n==== corvane fuzz: %s\n", why);
    print_outcome("judge_package", run.outcome);
    print_outcome("model", expected);
    std::abort();
}

void verify(const Run& run, const CheckOutcome& expected) {
    if (run.outcome != expected) fail("judge_package and the model disagree", run, expected);
}

// An I/O failure leaves both flags false and is told by its text alone.
CheckSaid said_by(const CheckOutcome& outcome) {
    return {outcome.ending == Ending::passed, outcome.ending == Ending::problem, 0, outcome.box_text};
}

}  // namespace

Timings Harness::check(std::span<const std::uint8_t> input) {
    file_.fill(input.data(), input.size());
    size_ = input.size();
    Run run;
    run_check(file_, run);
    const CheckOutcome expected = reference_check(input);
    verify(run, expected);
    // The same bytes as memory, as archive entries are checked.
    Run in_memory;
    {
        package::PackageStream stream(input);
        // Judged directly, without run_check, so this run's milliseconds stay 0 and are not
        // reported.
        judge(stream, in_memory);
    }
    // Matching the same expected outcome also proves that file and memory agree with each other.
    verify(in_memory, expected);
    double deep_ms = read_deeply_and_verify(file_, input, said_by(run.outcome));
    // The time is added to the deep reading's: 12 ms and 5 ms give a deep_ms of 17.
    if (is_fourth_generation(input)) deep_ms += read_fourth_and_verify(file_, input);
    return {run.milliseconds, deep_ms};
}

// The outcome is dropped without a comparison; size_ stands in for the input, which is not kept.
Timings Harness::time_again() {
    Run run;
    run_check(file_, run);
    return {run.milliseconds, time_deep_reading(file_, size_)};
}

}  // namespace corvane::fuzz
