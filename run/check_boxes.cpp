/*
 * Turns the verdict on a package into what a person sees and what the caller gets. check_package
 * has the package judged, then returns 0 or -1, or leaves through report_io_failure, which shows
 * its box before it ends the process.
 */
#include "run/check_boxes.h"

#include <exception>

namespace corvane {

void report_problem(UserInterface& ui, ProblemCode code, std::string_view caption) {
    ui.show_box(problem_text(code), caption, BoxIcon::error);
}

void report_io_failure(UserInterface& ui, const package::IoFailure& failure) {
    ui.show_box(failure.description(), "I/O Error", BoxIcon::error);
    ui.end_process(1);
    std::terminate();  // end_process never returns; the compiler cannot see that through the call
}

int check_package(package::PackageStream& stream, std::string_view file_name, UserInterface& ui) {
    const CheckVerdict verdict = judge_package(stream, ui);
    switch (verdict.outcome) {
        case CheckVerdict::Outcome::passed:
            return 0;
        case CheckVerdict::Outcome::problem:
            report_problem(ui, verdict.problem, file_name);
            return -1;
        case CheckVerdict::Outcome::io_failure:
        // Both outcomes share the ending below the switch. It dereferences verdict.failure, so a
        // verdict with either outcome must carry one.
        case CheckVerdict::Outcome::table_offset_too_large:
            break;
    }
    report_io_failure(ui, *verdict.failure);
}

}  // namespace corvane
