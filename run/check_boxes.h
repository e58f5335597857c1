// The interactive program's side of a check: the verdict shown as a person sees it, in boxes.
#pragma once

#include <string_view>

#include "checker/package_check.h"
#include "package/io_failure.h"
#include "package/package_stream.h"
#include "run/user_interface.h"

namespace corvane {

// Shows the problem box for this code, captioned with the file name.
void report_problem(UserInterface& ui, ProblemCode code, std::string_view caption);

// Shows the "I/O Error" box and ends the process with status 1.
[[noreturn]] void report_io_failure(UserInterface& ui, const package::IoFailure& failure);

// judge_package, then a problem box captioned with the file name and -1, or 0 after a pass; an
// I/O failure goes to report_io_failure and never returns.
int check_package(package::PackageStream& stream, std::string_view file_name, UserInterface& ui);

}  // namespace corvane
