// The one UTF-8 decoder of the programs: well-formed sequences only (no overlong forms, no
// surrogates, nothing past U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// The length of the well-formed UTF-8 sequence that starts at text[at] (at < text.size()) and
// its code point, or 0 when the bytes there are not one. An ASCII byte is a sequence of one.
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code_point);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace corvane
