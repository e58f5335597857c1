#include "checker/package_check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "checker/entry_walks.h"
#include "package/compact_index.h"
#include "package/layout.h"
#include "package/reading.h"
#include "package/zero_byte.h"

namespace corvane {

using package::IoFailure;
using package::PackageStream;
namespace compact_index = package::compact_index;

const std::array<std::string_view, 9> problem_messages = {
    "The size of a name is different from the real or is equal to 0 (happen with packages version minor than 64; "
    "sometimes contain music data)",
    "The size of a name is different from the real (faked or not standard)",
    "Incorrect signature (not a real package)",
    "Name section has incorrect size",
    "Export section has incorrect size",
    "Import section has incorrect size",
    "One of the package tables doesn't exist",
    "An index number is faked (major than total file size)",
    "Negative sign bug used. This file is HACKED!!!",
};

std::string_view problem_text(ProblemCode code) {
    return code < problem_messages.size() ? problem_messages[code] : unrecognized_problem_message;
}

namespace {

// What the check takes of the header: the fields up to ImportOffset, the version word whole.
struct PackageHeader {
    std::uint32_t Signature = 0;
    std::uint32_t PackageVersion = 0;
    std::uint32_t NameCount = 0;
    std::uint32_t NameOffset = 0;
    std::uint32_t ExportCount = 0;
    std::uint32_t ExportOffset = 0;
    std::uint32_t ImportCount = 0;
    std::uint32_t ImportOffset = 0;
};

// The longest length-prefixed name that the check reads into memory; longer ones are passed over.
constexpr std::int32_t longest_read_name = 255;
constexpr auto name_trailer_size = static_cast<std::int32_t>(package::name_flags_size);

// What one check needs besides the stream: where to speak, and the bound for code 7.
struct Check {
    PackageStream& stream;
    ConsoleSink& console;
    std::optional<std::uint32_t> file_size;  // asked for when a long name first needs it
    PackageHeader header;
    package::HeaderBytes& header_bytes;  // as read, for the verdict
    std::optional<ProblemPlace> place;  // of the name with a problem
};

// A table's offset with bit 31 set: a negative position, which the check does not go to.
struct TableOffsetTooLarge {};

__attribute__((format(printf, 2, 3))) void print(ConsoleSink& console, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0) console.write(std::string_view(text, static_cast<std::size_t>(length)));
}

void start_progress_line(ConsoleSink& console, const char* label, std::int32_t position) {
    print(console, "%-20s(0x%08X): ", label, static_cast<std::uint32_t>(position));
}
void start_progress_line(Check& check, const char* label) {
    start_progress_line(check.console, label, check.stream.position());
}

constexpr std::string_view progress_line_end = "OK\n";
constexpr std::string_view passed_text = "\n\nPackage file seems to be OK!\n";

void complete_progress_line(Check& check) { check.console.write(progress_line_end); }

// The size of the open file itself (a path may name another file by now), asked for once. A
// pipe is read to its end for it, which may fail as a read does.
std::uint32_t size_for_bound(Check& check) {
    if (!check.file_size) {
        const std::optional<std::uint64_t> size = check.stream.size();
        if (!size && check.stream.read_error()) throw IoFailure::of_read(check.stream);
        check.file_size = static_cast<std::uint32_t>(size.value_or(0));
    }
    return *check.file_size;
}

// Reads the next n bytes of the header into the verdict's copy of them.
void read_header_bytes(Check& check, std::size_t n) {
    package::HeaderBytes& header = check.header_bytes;
    const std::size_t got = check.stream.read(header.bytes.data() + header.length, n);
    header.length += got;
    if (got != n) throw IoFailure::of_read(check.stream);
}

PackageHeader header_of(const unsigned char* bytes) {
    namespace field = package::header_field;
    auto word = [&](const package::HeaderField& at) { return package::little_endian_u32(bytes + at.offset); };
    PackageHeader header;
    header.Signature = word(field::signature);
    header.PackageVersion = word(field::version);
    header.NameCount = word(field::name_count);
    header.NameOffset = word(field::name_offset);
    header.ExportCount = word(field::export_count);
    header.ExportOffset = word(field::export_offset);
    header.ImportCount = word(field::import_count);
    header.ImportOffset = word(field::import_offset);
    return header;
}

PackageHeader read_header(Check& check) {
    read_header_bytes(check, package::common_header_size);
    return header_of(check.header_bytes.bytes.data());
}

// Offsets are signed 32-bit positions.
void seek_to_table(Check& check, std::uint32_t offset) {
    if ((offset & 0x80000000u) != 0) throw TableOffsetTooLarge{};
    package::seek_to(check.stream, offset);
}

void print_header_summary(ConsoleSink& console, const PackageHeader& h) {
    print(console,
          "PackageVersion  %u\nNameCount       %u (offset 0x%08X)\nExportCount     %u (offset 0x%08X)\n"
          "ImportCount     %u (offset 0x%08X)\n\n",
          h.PackageVersion, h.NameCount, h.NameOffset, h.ExportCount, h.ExportOffset, h.ImportCount, h.ImportOffset);
}

bool has_missing_table(const PackageHeader& h) {
    return h.PackageVersion == 0 || h.NameCount == 0 || h.NameOffset == 0 || h.ExportCount == 0 ||
           h.ExportOffset == 0 || h.ImportCount == 0 || h.ImportOffset == 0;
}

// The GUID and GenerationCount that follow the header's common part; the generations are read
// and discarded.
void walk_generation_table(Check& check) {
    constexpr std::uint32_t count_at = package::header_field::generation_count.offset - package::common_header_size;
    read_header_bytes(check, count_at + 4);
    const unsigned char* block = check.header_bytes.bytes.data() + package::common_header_size;
    const std::uint32_t generation_count = package::little_endian_u32(block + count_at);
    start_progress_line(check, "Generation checking");
    unsigned char entry[package::generation_entry_size];
    for (std::uint32_t i = 0; i < generation_count; ++i) package::read_exact(check.stream, entry, sizeof entry);
    complete_progress_line(check);
}

// HeritageCount and HeritageOffset follow the header's common part directly.
void walk_heritage_table(Check& check) {
    static_assert(package::header_field::heritage_count.offset == package::common_header_size &&
                  package::header_field::heritage_offset.offset == package::common_header_size + 4);
    read_header_bytes(check, 8);
    const unsigned char* bytes = check.header_bytes.bytes.data() + package::common_header_size;
    const std::uint32_t heritage_count = package::little_endian_u32(bytes + 0);
    const std::uint32_t heritage_offset = package::little_endian_u32(bytes + 4);
    seek_to_table(check, heritage_offset);
    start_progress_line(check, "Heritage checking");
    // The entries are passed over, never read, and a failed move is ignored; the position
    // reached is not used again. So one move stands for HeritageCount moves of 16 bytes.
    check.stream.move(std::int64_t{heritage_count} * package::heritage_entry_size);
    complete_progress_line(check);
}

// The name bytes read to the first zero, or to the point where a read delivers nothing.
void pass_zero_terminated_name(PackageStream& stream) {
    unsigned char byte = 0;
    while (stream.read_byte(byte) && byte != 0) {
    }
}

// A sound name of L bytes is L - 1 non-zero bytes and a zero: its first zero is its last byte.
// (A length of 0 is never sound.)
bool is_sound_name(const unsigned char* name, std::size_t length) {
    return length > 0 && name[length - 1] == 0 && !package::contains_zero_byte(name, length - 1);
}

// Returns the problem of a length-prefixed name, or 0 when it is sound.
ProblemCode check_length_prefixed_name(Check& check) {
    const std::int32_t length = package::read_compact_index(check.stream);
    if (length < 0) return problem::negative_length;
    if (length > longest_read_name) {
        const std::uint32_t bytes_left = size_for_bound(check) - static_cast<std::uint32_t>(check.stream.position());
        if (static_cast<std::uint32_t>(length) > bytes_left) return problem::faked_index;
        package::skip_bytes(check.stream, length);
        return 0;
    }
    const auto size = static_cast<std::size_t>(length);
    std::size_t available = 0;
    const unsigned char* in_buffer = check.stream.buffered(available);
    if (available >= size) {
        // Tested where it lies, as if read into the name buffer.
        check.stream.advance_within_buffer(size);
        return is_sound_name(in_buffer, size) ? 0 : problem::name_size_mismatch;
    }
    unsigned char name[longest_read_name + 1];
    package::read_exact(check.stream, name, size);
    return is_sound_name(name, size) ? 0 : problem::name_size_mismatch;
}

// The names of 0 to 255 bytes that the buffer holds whole, tested where they lie in one loop
// that keeps its place in a local; stops before a name that is longer or negative, or that the
// buffer may not hold. Counts down `left`; returns the first problem, or 0.
ProblemCode check_buffered_names(Check& check, std::uint32_t& left) {
    constexpr std::size_t longest_entry =
        compact_index::longest + longest_read_name + name_trailer_size;
    std::size_t available = 0;
    const unsigned char* bytes = check.stream.buffered(available);
    const std::int64_t position = check.stream.wide_position();
    std::size_t at = 0;
    ProblemCode code = 0;
    for (; left > 0 && at + longest_entry <= available; --left) {
        const std::size_t entry_start = at;
        // Nearly every name is shorter than 64 bytes, so its length is one byte: decoded at
        // once, which keeps the decoding of the value off the way from one name to the next.
        std::size_t length_size = 1;
        std::int32_t length = bytes[at];
        if (length > compact_index::largest_one_byte_value) length = compact_index::decode(bytes + at, length_size);
        if (length < 0 || length > longest_read_name) break;
        at += length_size;
        if (!is_sound_name(bytes + at, static_cast<std::size_t>(length))) {
            code = problem::name_size_mismatch;
            check.place = ProblemPlace{check.header.NameCount - left, position + static_cast<std::int64_t>(entry_start)};
            at += static_cast<std::size_t>(length);
            break;
        }
        at += static_cast<std::size_t>(length) + name_trailer_size;
    }
    check.stream.advance_within_buffer(at);
    return code;
}

// Returns the first problem of the name table, or 0.
ProblemCode walk_name_table(Check& check) {
    seek_to_table(check, check.header.NameOffset);
    start_progress_line(check, "Name checking");
    const std::uint32_t name_count = check.header.NameCount;
    if (check.header.PackageVersion > package::last_zero_terminated_names_version) {
        for (std::uint32_t left = name_count; left > 0; --left) {
            if (const ProblemCode code = check_buffered_names(check, left)) return code;
            if (left == 0) break;
            // One name the loop above leaves: long, negative, or not wholly in the buffer.
            const std::int64_t entry_start = check.stream.wide_position();
            if (const ProblemCode code = check_length_prefixed_name(check)) {
                check.place = ProblemPlace{name_count - left, entry_start};
                return code;
            }
            package::skip_bytes(check.stream, name_trailer_size);
        }
    } else {
        for (std::uint32_t i = 0; i < name_count; ++i) {
            // Past the end every name reads nothing and moves 4 bytes: do the rest at once.
            if (check.stream.past_known_end()) {
                package::skip_bytes(check.stream, std::int64_t{name_count - i} * name_trailer_size);
                break;
            }
            pass_zero_terminated_name(check.stream);
            package::skip_bytes(check.stream, name_trailer_size);
        }
    }
    complete_progress_line(check);
    return 0;
}

void walk_export_table(Check& check) {
    seek_to_table(check, check.header.ExportOffset);
    start_progress_line(check, "Export checking");
    read_export_entries(check.stream, check.header.ExportCount);
    complete_progress_line(check);
}

void walk_import_table(Check& check) {
    seek_to_table(check, check.header.ImportOffset);
    start_progress_line(check, "Import checking");
    read_import_entries(check.stream, check.header.ImportCount);
    complete_progress_line(check);
}

// Returns the first problem of the package, or 0 when it passed.
ProblemCode run_check(Check& check) {
    check.header = read_header(check);
    if (check.header.Signature != package::package_signature) return problem::incorrect_signature;
    print_header_summary(check.console, check.header);
    if (has_missing_table(check.header)) return problem::missing_table;

    if (check.header.PackageVersion > package::last_heritage_layout_version)
        walk_generation_table(check);
    else
        walk_heritage_table(check);
    if (const ProblemCode code = walk_name_table(check)) return code;
    walk_export_table(check);
    walk_import_table(check);

    check.console.write(passed_text);
    return 0;
}

// Where the generations' line starts: after the GUID and GenerationCount.
constexpr auto generations_at = static_cast<std::int32_t>(package::header_field::generation_count.offset + 4);

}  // namespace

CheckVerdict judge_package(PackageStream& stream, ConsoleSink& console) {
    CheckVerdict verdict;
    Check check{stream, console, std::nullopt, {}, verdict.header, std::nullopt};
    try {
        if (const ProblemCode code = run_check(check)) {
            verdict.outcome = CheckVerdict::Outcome::problem;
            verdict.problem = code;
            verdict.place = check.place;
        }
    } catch (const IoFailure& failure) {
        verdict.outcome = CheckVerdict::Outcome::io_failure;
        verdict.failure = failure;
    } catch (const TableOffsetTooLarge&) {
        verdict.outcome = CheckVerdict::Outcome::table_offset_too_large;
        verdict.failure = IoFailure::from_error_number(EINVAL);
    }
    return verdict;
}

CheckVerdict passed_verdict(const package::HeaderBytes& header, ConsoleSink& console) {
    const PackageHeader h = header_of(header.bytes.data());
    print_header_summary(console, h);
    const auto line = [&](const char* label, std::uint32_t position) {
        start_progress_line(console, label, static_cast<std::int32_t>(position));
        console.write(progress_line_end);
    };
    if (h.PackageVersion > package::last_heritage_layout_version)
        line("Generation checking", static_cast<std::uint32_t>(generations_at));
    else
        line("Heritage checking",
             package::little_endian_u32(header.bytes.data() + package::header_field::heritage_offset.offset));
    line("Name checking", h.NameOffset);
    line("Export checking", h.ExportOffset);
    line("Import checking", h.ImportOffset);
    console.write(passed_text);
    CheckVerdict verdict;
    verdict.header = header;
    return verdict;
}

}  // namespace corvane
