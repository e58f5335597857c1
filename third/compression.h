// A compressed third-generation package: its chunk table and chunk headers checked without
// decompressing, then its uncompressed image served block by block to the tables' reading, and
// every block decoded once so that damage anywhere is found.
#pragma once

#include <memory>

#include "third/byte_range.h"
#include "third/reading.h"
#include "third/third_reading.h"

namespace corvane::third {

class CompressedImage;

class CompressedPackage {
public:
    // Checks the chunks of the package whose summary the reading has read.
    CompressedPackage(Reading& reading, const ReadingLimits& limits);
    // A file that is one chunk header and its blocks, the whole package compressed.
    struct WholeFile {};
    CompressedPackage(Reading& reading, const ReadingLimits& limits, WholeFile);
    ~CompressedPackage();
    CompressedPackage(const CompressedPackage&) = delete;
    CompressedPackage& operator=(const CompressedPackage&) = delete;

    // The uncompressed image the tables are read from; nullptr when its blocks cannot be decoded.
    ByteRange* image();
    // Decodes the blocks that the tables' reading did not, each once, for their findings.
    void decode_remaining_blocks();
    // The method named or, for a package compressed whole, guessed from its first block.
    Method method() const { return method_; }

private:
    Method method_ = Method::none;
    std::unique_ptr<CompressedImage> image_;
};

}  // namespace corvane::third
