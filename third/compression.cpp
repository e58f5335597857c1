#include "third/compression.h"

namespace corvane::third {

class CompressedImage {};

CompressedPackage::CompressedPackage(Reading& reading, const ReadingLimits&) : reading_(reading) {
    reading_.notes.push_back("compressed: its chunks were not read");
}
CompressedPackage::~CompressedPackage() = default;
ByteRange* CompressedPackage::image() { return nullptr; }
void CompressedPackage::decode_remaining_blocks() {}

ThirdReading read_fully_compressed(ByteRange&, const ReadingLimits&) {
    ThirdReading reading;
    reading.notes.push_back("fully compressed: not read");
    return reading;
}

}  // namespace corvane::third
