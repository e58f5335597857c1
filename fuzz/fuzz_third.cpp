// libFuzzer target for the third generation's reading: each input is one package file, read
// from memory and from a real file through its stream, as corvane-scan reads it. The two
// readings must agree finding for finding, and every finding must be told in words, of its own
// kind, at a place in the file where it is about the file. A wrong outcome is printed and
// aborts, which libFuzzer reports as a crash and saves.
//
// The seeds (fuzz/make_third_seeds) are sound and damaged packages of several versions, plain,
// zlib- and LZO-compressed and compressed whole, so that the fuzzer starts inside the chunks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "deep/deep_report.h"
#include "fuzz/memory_file.h"
#include "package/io_failure.h"
#include "package/package_stream.h"
#include "third/byte_range.h"
#include "third/third_reading.h"

namespace {

using namespace corvane;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "\n==== corvane third-generation fuzz: %s\n", what.c_str());
    std::abort();
}

// Small bounds, so that an input that claims a large image is judged without decoding it all.
third::ReadingLimits limits() {
    third::ReadingLimits out;
    out.max_image_size = 64 * 1024 * 1024;
    return out;
}

void verify(const third::ThirdReading& reading, std::size_t size) {
    const deep::DeepReport& report = reading.report;
    if (report.findings.size() > report.finding_count) fail("more findings kept than counted");
    for (const deep::Finding& f : report.findings) {
        if (deep::finding_message(f).empty() || deep::kind_name(f.kind).empty()) fail("a finding without words");
        if (deep::kind_of(f.cause) != f.kind) fail("a finding's kind is not its cause's");
        // Summary, chunk and block findings are at file offsets; the others lie in the image,
        // which is at most the bound.
        const bool in_file = !f.in_image;
        if (in_file && f.offset > size) fail("a finding at " + std::to_string(f.offset) + " past the file's end");
    }
}

void compare(const third::ThirdReading& a, const third::ThirdReading& b) {
    if (a.report.finding_count != b.report.finding_count || a.report.findings.size() != b.report.findings.size())
        fail("the readings from memory and from the file disagree on the findings' number");
    for (std::size_t i = 0; i < a.report.findings.size(); ++i)
        if (deep::finding_message(a.report.findings[i]) != deep::finding_message(b.report.findings[i]))
            fail("the readings disagree: " + deep::finding_message(a.report.findings[i]) + " / " +
                 deep::finding_message(b.report.findings[i]));
    if (a.notes != b.notes) fail("the readings disagree on the notes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    const third::Generation generation = third::generation_of(bytes.first(std::min<std::size_t>(size, 8)));
    if (generation != third::Generation::third && generation != third::Generation::fully_compressed) return 0;

    third::MemoryRange memory(bytes);
    const third::ThirdReading from_memory = third::read_third_generation(memory, limits());
    verify(from_memory, size);

    static fuzz::MemoryFile file;
    file.fill(data, size);
    std::FILE* stream_file = file.open();
    try {
        package::PackageStream stream(stream_file);
        third::StreamRange range(stream, static_cast<std::int64_t>(size));
        const third::ThirdReading from_file = third::read_third_generation(range, limits());
        compare(from_memory, from_file);
    } catch (const package::IoFailure& failure) {
        fail("reading the file failed: " + failure.description());
    }
    std::fclose(stream_file);
    return 0;
}
