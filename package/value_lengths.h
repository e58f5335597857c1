// The pass that notes, for each of n buffered bytes, the length of a CompactIndex value that
// would start there (compact_index::note_lengths: known for every byte with three more after
// it), built for the processor it runs on. One implementation per processor family, in x86_64/ and portable/.
#pragma once

#include <cstddef>

namespace corvane::package {

void note_value_lengths(const unsigned char* bytes, unsigned char* lengths, std::size_t n);

}  // namespace corvane::package
