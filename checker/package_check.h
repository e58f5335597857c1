// Decides whether one package file is structurally sound.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "checker/console_sink.h"
#include "package/header_bytes.h"
#include "package/io_failure.h"
#include "package/package_stream.h"

namespace corvane {

// Selects the text of a problem. The check raises 1, 2, 6, 7 and 8.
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

// Where a problem of the name table lies: the name's index and the file offset of its entry.
struct ProblemPlace {
    std::uint32_t name_index = 0;
    std::int64_t offset = 0;
};

// What one check found.
struct CheckVerdict {
    // A table offset of 2 GiB or more is a negative position to the check, which refuses to go
    // there: an outcome of its own, which the programs report as the I/O failure it was
    // ("Invalid argument").
    enum class Outcome { passed, problem, io_failure, table_offset_too_large };

    Outcome outcome = Outcome::passed;
    ProblemCode problem = 0;           // the first problem, when the outcome is a problem
    // What failed, when the outcome is an I/O failure or a table offset too large.
    std::optional<package::IoFailure> failure;
    // The header's bytes as far as the check read them (all of them once it passed).
    package::HeaderBytes header;
    std::optional<ProblemPlace> place;  // for a problem of a name (codes 1, 7 and 8)
};

// Checks the package open in the stream, from its current position, and tells what it found.
// The header summary and the progress lines go to the console. The size bound of code 7 is the
// size of the stream's own file (or memory). Nothing is shown and nothing ends: the caller
// decides what the verdict means. The stream stays open.
CheckVerdict judge_package(package::PackageStream& stream, ConsoleSink& console);

// The verdict and console text of a check that passed on a package of this header, for a reading
// that walked the same bytes and knows that the check passes on them (deep::DeepReport's
// check_passes): what judge_package gives for it, without the walk.
CheckVerdict passed_verdict(const package::HeaderBytes& header, ConsoleSink& console);

}  // namespace corvane
