/*
 * Replays a package check over bytes in memory and returns its ending, console text and box text.
 * One Model walks the header, then the generation or heritage part, then names, exports and
 * imports, the last three from offsets in the header. The steps share one position and one console
 * string, and a failing step throws one of three types that run turns into the outcome. Console
 * text gathered before the throw is kept, so two checks can be compared up to the point where they
 * stopped.
 */
#include "fuzz/reference_check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "checker/package_check.h"

namespace corvane::fuzz {

namespace {

// The three ways a walk stops early.
struct EndOfFile {};
struct NegativePosition {};
struct Problem {
    ProblemCode code;
};

// Good for one run only, since position_ and console_ are not reset. The span is borrowed, so the
// bytes must outlive the object.
class Model {
public:
    explicit Model(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(static_cast<std::int64_t>(bytes.size())) {}

    CheckOutcome run() {
        CheckOutcome outcome;
        try {
            check();
            outcome.ending = Ending::passed;
        } catch (const Problem& problem) {
            outcome.ending = Ending::problem;
            outcome.box_text = std::string(problem_text(problem.code));
        } catch (const EndOfFile&) {
            outcome.ending = Ending::io_failure;
            outcome.box_text = "Unexpected end of file";
        } catch (const NegativePosition&) {
            outcome.ending = Ending::io_failure;
            outcome.box_text = std::strerror(EINVAL);
        }
        outcome.console = console_;
        return outcome;
    }

private:
    void check() {
        // u32_at does no bounds check of its own, so each need must come before the reads it
        // covers. A file under 36 bytes therefore ends as an I/O failure even with a wrong
        // signature.
        need(36);
        const std::uint32_t signature = u32_at(0), version = u32_at(4), name_count = u32_at(12),
                            name_offset = u32_at(16), export_count = u32_at(20), export_offset = u32_at(24),
                            import_count = u32_at(28), import_offset = u32_at(32);
        position_ = 36;
        if (signature != 0x9E2A83C1u) throw Problem{2};
        say("PackageVersion  %u\n", version);
        say("NameCount       %u (offset 0x%08X)\n", name_count, name_offset);
        say("ExportCount     %u (offset 0x%08X)\n", export_count, export_offset);
        say("ImportCount     %u (offset 0x%08X)\n\n", import_count, import_offset);
        if (version == 0 || name_count == 0 || name_offset == 0 || export_count == 0 || export_offset == 0 ||
            import_count == 0 || import_offset == 0)
            throw Problem{6};

        if (version >= 68) {
            need(20);
            const std::uint32_t generation_count = u32_at(52);
            position_ = 56;
            line_start("Generation checking");
            // Widened to 64 bits before multiplying: a count of 0x20000000 would wrap to 0 in 32
            // bits and pass. The label is already written, so a failure here leaves the line
            // without its OK.
            need(std::int64_t{generation_count} * 8);
            position_ += std::int64_t{generation_count} * 8;
        } else {
            need(8);
            const std::uint32_t heritage_offset = u32_at(40);
            position_ = 44;
            seek_to(heritage_offset);
            line_start("Heritage checking");
            // Heritage entries are never read, and the position after them is never used.
        }
        say("OK\n");

        seek_to(name_offset);
        line_start("Name checking");
        for (std::uint32_t i = 0; i < name_count; ++i) {
            if (version >= 64) {
                length_prefixed_name();
            } else if (position_ >= size_) {
                // Out here every further name reads nothing: only the trailers move on.
                position_ += std::int64_t{name_count - i} * 4;
                break;
            } else {
                // A name cut off by the end of the file is no failure in these versions; the loop
                // just ends there.
                while (const std::optional<std::uint8_t> byte = next_byte()) {
                    if (*byte == 0) break;
                }
            }
            // Skipped without a check, so the position may pass the end; only a later read
            // notices.
            position_ += 4;
        }
        say("OK\n");

        seek_to(export_offset);
        line_start("Export checking");
        for (std::uint32_t i = 0; i < export_count; ++i) {
            compact_index();
            compact_index();
            position_ += 4;
            compact_index();
            position_ += 4;
            // SerialOffset is there only when SerialSize is not 0.
            if (compact_index() != 0) compact_index();
        }
        say("OK\n");

        seek_to(import_offset);
        line_start("Import checking");
        for (std::uint32_t i = 0; i < import_count; ++i) {
            compact_index();
            compact_index();
            position_ += 4;
            compact_index();
        }
        say("OK\n");
        say("\n\nPackage file seems to be OK!\n");
    }

    void length_prefixed_name() {
        const std::int32_t length = compact_index();
        if (length < 0) throw Problem{8};
        if (length > 255) {
            // The length was just read, so position_ is at most size_ and the difference cannot go
            // below zero.
            const std::uint32_t left = static_cast<std::uint32_t>(size_) - static_cast<std::uint32_t>(position_);
            if (static_cast<std::uint32_t>(length) > left) throw Problem{7};
            position_ += length;
            return;
        }
        need(length);
        std::int32_t before_zero = 0;
        while (before_zero < length && bytes_[static_cast<std::size_t>(position_ + before_zero)] != 0) ++before_zero;
        position_ += length;
        // The first zero must be the last byte: length 5 passes with before_zero 4, while an
        // earlier zero, none at all or length 0 (0 against -1) is a problem.
        if (before_zero != length - 1) throw Problem{1};
    }

    // The bytes C1 02 give 1 from the low six bits and 2 << 6 from the second byte, so magnitude
    // 129, and the sign bit makes it -129.
    std::int32_t compact_index() {
        const std::uint32_t b0 = byte();
        std::uint32_t magnitude = b0 & 0x3Fu;
        if ((b0 & 0x40u) != 0) {
            const std::uint32_t b1 = byte();
            magnitude |= (b1 & 0x7Fu) << 6;
            if ((b1 & 0x80u) != 0) {
                const std::uint32_t b2 = byte();
                magnitude |= (b2 & 0x7Fu) << 13;
                if ((b2 & 0x80u) != 0) {
                    const std::uint32_t b3 = byte();
                    magnitude |= (b3 & 0x7Fu) << 20;
                    if ((b3 & 0x80u) != 0) magnitude |= byte() << 27;
                }
            }
        }
        return static_cast<std::int32_t>((b0 & 0x80u) != 0 ? 0u - magnitude : magnitude);
    }

    void need(std::int64_t count) const {
        if (position_ + count > size_) throw EndOfFile{};
    }

    // Does not advance at the end, so repeated calls there leave the position where it was.
    std::optional<std::uint8_t> next_byte() {
        if (position_ >= size_) return std::nullopt;
        return bytes_[static_cast<std::size_t>(position_++)];
    }

    std::uint32_t byte() {
        const std::optional<std::uint8_t> value = next_byte();
        if (!value) throw EndOfFile{};
        return *value;
    }

    std::uint32_t u32_at(std::size_t at) const {
        return std::uint32_t{bytes_[at]} | std::uint32_t{bytes_[at + 1]} << 8 | std::uint32_t{bytes_[at + 2]} << 16 |
               std::uint32_t{bytes_[at + 3]} << 24;
    }

    void seek_to(std::uint32_t offset) {
        // Offsets from 0x80000000 up turn negative and stop the walk, while one past the end of
        // the file is accepted and matters only at a later read.
        const auto target = static_cast<std::int32_t>(offset);
        if (target < 0) throw NegativePosition{};
        position_ = target;
    }

    void line_start(const char* label) {
        say("%-20s(0x%08X): ", label, static_cast<std::uint32_t>(position_));
    }

    __attribute__((format(printf, 2, 3))) void say(const char* format, ...) {
        // vsnprintf returns the full length even when it truncates, so a text passed through here
        // must stay under 128 characters.
        char text[128];
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        console_.append(text, static_cast<std::size_t>(length));
    }

    std::span<const std::uint8_t> bytes_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    std::string console_;
};

}  // namespace

CheckOutcome reference_check(std::span<const std::uint8_t> package) { return Model(package).run(); }

const char* ending_name(Ending ending) {
    switch (ending) {
        case Ending::passed: return "passed";
        case Ending::problem: return "problem";
        case Ending::io_failure: return "I/O failure";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

}  // namespace corvane::fuzz
