// A second, deliberately literal model of the package check over bytes in memory: the fuzz
// target's oracle. It walks the steps one by one with a plain integer position that may run past
// the end of the file, as it may on a real file, and none of the stream's buffering, so that a
// fault in the buffered stream or in the check's shortcuts shows up as a disagreement.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvane::fuzz {

enum class Ending { passed, problem, io_failure };

// What a user sees of one check: the console text, and the text of the one box, if any.
struct CheckOutcome {
    Ending ending = Ending::passed;
    std::string console;
    std::string box_text;

    bool operator==(const CheckOutcome&) const = default;
};

CheckOutcome reference_check(std::span<const std::uint8_t> package);

const char* ending_name(Ending ending);

}  // namespace corvane::fuzz
