// The package stream over files that can only be read forward: pipes, FIFOs and character
// devices. What was read is kept for going back, up to a bound; a FIFO opened without blocking
// waits for its writer's bytes, and one without a writer reads as empty.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "package/reading.h"
#include "tests/package/stream_sources.h"
#include "tests/temp_dir.h"

namespace corvane::testing {

namespace {

using namespace corvane::package;

using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;

// The read end of a pipe, fed by a thread that writes the content (after a pause, if asked) and
// closes its end.
class PipeStream final : public OpenStream {
public:
    explicit PipeStream(const Bytes& content, std::uint64_t bound = forward_only_bound,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        std::signal(SIGPIPE, SIG_IGN);  // a stream that stops early closes the pipe on the writer
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        file_ = fdopen(ends[0], "rb");
        writer_ = std::thread([content, pause, out = ends[1]] {
            std::this_thread::sleep_for(pause);
            std::size_t written = 0;
            while (written < content.size()) {
                const ssize_t n = write(out, content.data() + written, content.size() - written);
                if (n <= 0) break;
                written += static_cast<std::size_t>(n);
            }
            close(out);
        });
        stream_ = std::make_unique<PackageStream>(file_, bound);
    }
    ~PipeStream() override {
        stream_.reset();
        std::fclose(file_);
        writer_.join();
    }
    PackageStream& stream() override { return *stream_; }

private:
    std::FILE* file_ = nullptr;
    std::thread writer_;
    std::unique_ptr<PackageStream> stream_;
};

INSTANTIATE_TEST_SUITE_P(ForwardOnly, StreamSemantics,
                         ::testing::Values(StreamKind{"pipe", [](const Bytes& b) { return std::unique_ptr<OpenStream>(new PipeStream(b)); }}),
                         kind_name);

struct Judged {
    CheckVerdict verdict;
    std::string console;
};

Judged judge(PackageStream& stream) {
    Judged judged;
    StringConsole sink(&judged.console);
    judged.verdict = judge_package(stream, sink);
    return judged;
}

std::string failure_text(const Judged& judged) {
    return judged.verdict.failure ? judged.verdict.failure->description() : "(no failure)";
}

// A sound package whose one name lies after its exports, its imports and 8 KiB of other bytes.
Bytes package_reaching_far(std::int32_t name_length, std::size_t bytes_left) {
    PackageBuilder layout;
    layout.version(69).exports(2).imports(1).trailing(Bytes(0x2000, 0xEE));
    const auto names_at = static_cast<std::uint32_t>(layout.build().size());
    Bytes names = compact_index(name_length);
    names.resize(names.size() + bytes_left, 'n');
    return layout.name_offset(names_at).name_count(1).trailing(names).build();
}

// Within the bound the check passes; a read or a size that needs more than the bound is an I/O
// failure that says the file is too large, never a wrong verdict.
TEST(ForwardOnlyStream, PastTheBoundIsAClearFailure) {
    const Bytes content = package_reaching_far(256, 300);
    struct BoundCase {
        std::uint64_t bound;
        CheckVerdict::Outcome outcome;
    };
    const BoundCase cases[] = {
        {content.size(), CheckVerdict::Outcome::passed},  // exactly the content: its end is found
        {content.size() + 1, CheckVerdict::Outcome::passed},
        {content.size() - 1, CheckVerdict::Outcome::io_failure},  // the size of a long name's bound is not reached
        {0x1000, CheckVerdict::Outcome::io_failure},             // the names lie past it
    };
    for (const BoundCase& c : cases) {
        PipeStream pipe(content, c.bound);
        const Judged judged = judge(pipe.stream());
        EXPECT_EQ(judged.verdict.outcome, c.outcome) << "bound " << c.bound;
        if (c.outcome == CheckVerdict::Outcome::io_failure) {
            EXPECT_EQ(failure_text(judged), std::strerror(EFBIG)) << "bound " << c.bound;
        }
    }
}

TEST(ForwardOnlyStream, SizePastTheBoundIsAReadError) {
    PipeStream pipe(Bytes(5000, 1), 4096);
    EXPECT_EQ(pipe.stream().size(), std::nullopt);
    EXPECT_TRUE(pipe.stream().read_error());
    EXPECT_EQ(pipe.stream().error_number(), EFBIG);
    unsigned char byte = 0;
    EXPECT_TRUE(pipe.stream().read_byte(byte));  // what was kept is still there
    EXPECT_EQ(byte, 1);
}

// A writer that takes its time: the reader waits for the bytes, also with O_NONBLOCK, as the
// scanner opens files.
TEST(ForwardOnlyStream, FifoOpenedWithoutBlockingWaitsForItsWriter) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int descriptor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(descriptor, 0);
    const Bytes content = package_reaching_far(300, 300);
    const int out = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // the writer is there before the reading starts
    ASSERT_GE(out, 0);
    ASSERT_EQ(fcntl(out, F_SETFL, 0), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (std::size_t at = 0; at < content.size(); at += 1000) {
            const std::size_t n = std::min<std::size_t>(1000, content.size() - at);
            if (write(out, content.data() + at, n) != static_cast<ssize_t>(n)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(out);
    });
    std::FILE* file = fdopen(descriptor, "rb");
    Judged judged;
    {
        PackageStream stream(file);
        judged = judge(stream);
    }
    writer.join();
    std::fclose(file);
    EXPECT_EQ(judged.verdict.outcome, CheckVerdict::Outcome::passed) << failure_text(judged);
}

TEST(ForwardOnlyStream, FifoWithoutAWriterReadsAsEmpty) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int descriptor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(descriptor, 0);
    std::FILE* file = fdopen(descriptor, "rb");
    Judged judged;
    {
        PackageStream stream(file);
        judged = judge(stream);
    }
    std::fclose(file);
    EXPECT_EQ(judged.verdict.outcome, CheckVerdict::Outcome::io_failure);
    EXPECT_EQ(failure_text(judged), "Unexpected end of file");
    EXPECT_EQ(judged.console, "");
}

// Endless zeros: the signature is wrong at once, and nothing near the bound is read for it,
// nor for its size, which a device that may never end does not have.
TEST(ForwardOnlyStream, DevZeroAnswersAtOnce) {
    std::FILE* file = std::fopen("/dev/zero", "rb");
    if (file == nullptr) GTEST_SKIP() << "no /dev/zero";
    Judged judged;
    {
        PackageStream stream(file);
        judged = judge(stream);
        EXPECT_LT(stream.wide_position(), 1024);
        EXPECT_EQ(stream.size(), std::nullopt);
        EXPECT_FALSE(stream.read_error());
    }
    std::fclose(file);
    EXPECT_EQ(judged.verdict.outcome, CheckVerdict::Outcome::problem);
    EXPECT_EQ(judged.verdict.problem, problem::incorrect_signature);
}

}  // namespace

}  // namespace corvane::testing
