// What the processor the program runs on can do beyond its family's baseline, asked once. One
// implementation per processor family, in x86_64/ and portable/.
#pragma once

namespace corvane::package::processor {

// AVX2: 32-byte vectors of integers. Always false where the build takes no AVX2 path.
bool has_avx2();

}  // namespace corvane::package::processor
