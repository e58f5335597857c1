#include "fuzz/harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checker/package_check.h"
#include "checker/package_stream.h"
#include "fuzz/reference_check.h"

namespace corvane::fuzz {

namespace {

constexpr std::string_view directory = "/nonexistent-corvane-fuzz";
constexpr std::string_view file_name = "fuzz-input.u";

struct ProcessEnded {
    int status;
};

struct Box {
    std::string text;
    std::string caption;
    BoxIcon icon;
};

class RecordingUi : public UserInterface {
public:
    void write(std::string_view text) override { console.append(text); }
    void show_box(std::string_view text, std::string_view caption, BoxIcon icon) override {
        boxes.push_back({std::string(text), std::string(caption), icon});
    }
    [[noreturn]] void end_process(int status) override { throw ProcessEnded{status}; }

    std::string console;
    std::vector<Box> boxes;
};

struct Run {
    CheckOutcome outcome;
    RecordingUi ui;
    int result = 0;        // what check_package returned, when it returned
    int exit_status = -1;  // set when the check ended the process
    int passed = 0;        // how much passed_count rose
    double milliseconds = 0;
};

void run_check(MemoryFile& file, Run& run) {
    const int passed_before = passed_count.load();
    const auto start = std::chrono::steady_clock::now();
    std::FILE* opened = file.open();
    auto stream = std::make_unique<PackageStream>(opened);
    try {
        run.result = check_package(*stream, directory, file_name, run.ui);
        run.outcome.ending = run.result == 0 ? Ending::passed : Ending::problem;
    } catch (const ProcessEnded& ended) {
        run.outcome.ending = Ending::io_failure;
        run.exit_status = ended.status;
    }
    std::fclose(opened);
    run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.passed = passed_count.load() - passed_before;
    run.outcome.console = run.ui.console;
    if (!run.ui.boxes.empty()) run.outcome.box_text = run.ui.boxes.back().text;
}

void print_outcome(const char* who, const CheckOutcome& outcome) {
    std::fprintf(stderr, "%s: %s, box \"%s\", console:\n%s\n--\n", who, ending_name(outcome.ending),
                 outcome.box_text.c_str(), outcome.console.c_str());
}

[[noreturn]] void fail(const char* why, const Run& run, const CheckOutcome& expected) {
    std::fprintf(stderr, "\n==== corvane fuzz: %s\n", why);
    print_outcome("check_package", run.outcome);
    print_outcome("model", expected);
    std::abort();
}

void verify(const Run& run, const CheckOutcome& expected) {
    if (run.outcome != expected) fail("check_package and the model disagree", run, expected);
    const Ending ending = run.outcome.ending;
    if (ending == Ending::problem && run.result != -1) fail("a problem without the result -1", run, expected);
    if (run.ui.boxes.size() != (ending == Ending::passed ? 0u : 1u)) fail("wrong number of boxes", run, expected);
    if (ending != Ending::passed) {
        const Box& box = run.ui.boxes.front();
        const std::string_view caption = ending == Ending::problem ? file_name : std::string_view("I/O Error");
        if (box.caption != caption || box.icon != BoxIcon::error) fail("wrong box caption or icon", run, expected);
    }
    if (ending == Ending::io_failure && run.exit_status != 1) fail("an I/O failure without status 1", run, expected);
    if (run.passed != (ending == Ending::passed ? 1 : 0)) fail("the pass count rose wrongly", run, expected);
}

}  // namespace

double Harness::check(std::span<const std::uint8_t> input) {
    file_.fill(input.data(), input.size());
    Run run;
    run_check(file_, run);
    verify(run, reference_check(input));
    return run.milliseconds;
}

double Harness::time_again() {
    Run run;
    run_check(file_, run);
    return run.milliseconds;
}

}  // namespace corvane::fuzz
