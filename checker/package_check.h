// Decides whether one package file is structurally sound.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "checker/package_stream.h"
#include "checker/user_interface.h"

namespace corvane {

// Selects the text of a problem box. The check raises 1, 2, 6, 7 and 8.
using ProblemCode = std::uint32_t;

namespace problem {
constexpr ProblemCode name_size_mismatch = 1;
constexpr ProblemCode incorrect_signature = 2;
constexpr ProblemCode missing_table = 6;
constexpr ProblemCode faked_index = 7;
constexpr ProblemCode negative_length = 8;
}  // namespace problem

extern const std::array<std::string_view, 9> problem_messages;
constexpr std::string_view unrecognized_problem_message = "Error not recognized";

std::string_view problem_text(ProblemCode code);

// Files that passed in this run; raised only by check_package, safely from any thread.
extern std::atomic<int> passed_count;

// The directory and the file name joined by the platform's separator, nothing added or removed.
std::string full_path(std::string_view directory, std::string_view file_name);

// Shows the problem box for this code, captioned with the file name.
void report_problem(UserInterface& ui, ProblemCode code, std::string_view caption);

// Checks the package open in the stream, from its current position. Returns 0 when it passed
// and -1 after a problem box; an I/O failure goes to report_io_failure and never returns.
// The stream stays open.
int check_package(PackageStream& stream, std::string_view directory, std::string_view file_name, UserInterface& ui);

}  // namespace corvane
