// One block of a compressed package decoded with its method's library: zlib or LZO, each where
// the build found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "third/third_layout.h"

namespace corvane::third {

// Whether this build decodes the method's blocks.
bool can_decode(Method method);

struct Decoded {
    bool ok = false;           // decoded to exactly the size stated
    int error = 0;             // the library's error number, when it failed
    std::int64_t produced = 0;  // bytes it decoded to, when it did not fail
};

// Decodes `in` into `out`, which has room for exactly the block's stated size.
Decoded decode_block(Method method, std::span<const unsigned char> in, std::span<unsigned char> out);

// "zlib", "LZO": the library's name as a finding shows it.
std::string_view library_name(Method method);

}  // namespace corvane::third
