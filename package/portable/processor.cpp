/*
 * Answers with a constant, so callers take their non-AVX2 path.
 */
#include "package/processor.h"

namespace corvane::package::processor {

bool has_avx2() { return false; }

}  // namespace corvane::package::processor
