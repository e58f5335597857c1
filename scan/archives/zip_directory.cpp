/*
 * Locates a zip's central directory from the end of the file backwards, checks it and turns it
 * into a list of entry places. find_zip_directory reads the tail, picks the end record, lets
 * place_of_directory follow the zip64 locator where a field is escaped, then walks the directory
 * records through a sliding window. Its result keeps offsets and lengths rather than bytes, so the
 * ZipDirectory methods read the records again through the ReadAt they are given, which must serve
 * the same unchanged file. directory_of then builds a smaller directory for a range of those
 * records, and disagreement_of_local_header compares one record with its entry's local header.
 */
#include "scan/archives/zip_directory.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace corvane::scan {

namespace {

constexpr std::size_t end_record_size = 22;
constexpr std::size_t longest_comment = 0xFFFF;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t directory_record_size = 46;
constexpr std::size_t local_header_size = 30;
// The least that a refill of the directory window asks for, unless the directory ends sooner; a
// longer record widens the window to its own length.
constexpr std::size_t directory_window = 64 * 1024;
constexpr std::uint16_t zip64_extra_id = 0x0001;
// A field of all ones says that the real value is in the zip64 structures.
constexpr std::uint32_t u32_escape = 0xFFFFFFFF;
constexpr std::uint16_t u16_escape = 0xFFFF;

// Goes from the highest byte down, so the bytes 34 12 give 0x1234. There is no bounds check here:
// callers must have at + size bytes in the span.
std::uint64_t little_endian(std::span<const unsigned char> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}
std::uint16_t u16(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(little_endian(bytes, at, 2));
}
std::uint32_t u32(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(little_endian(bytes, at, 4));
}
std::uint64_t u64(std::span<const unsigned char> bytes, std::size_t at) { return little_endian(bytes, at, 8); }

// The length is tested first, so a span too short for a signature gives false rather than a read
// past its end.
bool has_signature(std::span<const unsigned char> bytes, std::size_t at, unsigned char third, unsigned char fourth) {
    return at + 4 <= bytes.size() && bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == third &&
           bytes[at + 3] == fourth;
}

void put(std::vector<unsigned char>& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// What the end record says of the directory, and where the directory must end.
struct DirectoryPlace {
    // stated_start counts from where the zip itself begins, while end is a position in the file;
    // the two differ by any prefix before the zip.
    std::uint64_t entries = 0, size = 0, stated_start = 0, end = 0;
    bool zip64 = false;
};

DamagedZipDirectory damaged(std::string reason) { return {"Damaged zip central directory: " + std::move(reason)}; }

// The end record that closes the file: the last "PK\5\6" whose comment reaches the file's end
// exactly. A cut file ends elsewhere, so the end record of a zip stored inside it is not taken.
std::optional<std::size_t> end_record_in(std::span<const unsigned char> tail) {
    if (tail.size() < end_record_size) return std::nullopt;
    // Starts at the last place where a whole end record fits and steps down to 0. The decrement
    // inside the condition lets the unsigned index stop there without wrapping. In a tail of 30
    // bytes the first place tried is 8, which needs an empty comment, and the last is 0, which
    // needs a comment of 8 bytes.
    for (std::size_t at = tail.size() - end_record_size + 1; at-- > 0;) {
        if (has_signature(tail, at, 5, 6) && at + end_record_size + u16(tail, at + 20) == tail.size()) return at;
    }
    return std::nullopt;
}

std::variant<DamagedZipDirectory, DirectoryPlace> place_of_directory(std::uint64_t file_size, std::uint64_t end_at,
                                                                     std::span<const unsigned char> end,
                                                                     const ReadAt& read_at) {
    if (u16(end, 4) != 0 || u16(end, 6) != 0 || u16(end, 8) != u16(end, 10))
        return damaged("the zip is split over several disks");
    DirectoryPlace place{u16(end, 10), u32(end, 12), u32(end, 16), end_at, false};
    // One escaped field is enough to go to the zip64 record, and all three values are then taken
    // from there.
    if (place.entries != u16_escape && place.size != u32_escape && place.stated_start != u32_escape) return place;
    // The zip64 end record, which the locator before the end record leads to.
    if (end_at < zip64_locator_size) return damaged("no zip64 end record");
    std::vector<unsigned char> locator(zip64_locator_size);
    if (!read_at(end_at - zip64_locator_size, locator) || !has_signature(locator, 0, 6, 7))
        return damaged("no zip64 end record");
    const std::uint64_t record_at = u64(locator, 8);
    // The order matters: the subtraction on the second line cannot wrap once record_at is known
    // not to lie past the locator. With the end record at 1000 the locator is at 980, so the zip64
    // record may start at 924 at the latest.
    if (u32(locator, 4) != 0 || record_at > end_at - zip64_locator_size ||
        end_at - zip64_locator_size - record_at < zip64_end_record_size || record_at >= file_size)
        return damaged("the zip64 end record is out of place");
    std::vector<unsigned char> record(zip64_end_record_size);
    if (!read_at(record_at, record) || !has_signature(record, 0, 6, 6)) return damaged("the zip64 end record is missing");
    if (u32(record, 16) != 0 || u32(record, 20) != 0 || u64(record, 24) != u64(record, 32))
        return damaged("the zip is split over several disks");
    // A zip64 directory has to end where the zip64 end record begins, not at the ordinary end
    // record, so record_at becomes the end.
    return DirectoryPlace{u64(record, 32), u64(record, 40), u64(record, 48), record_at, true};
}

// The local header's offset in a directory record, from the zip64 extra field when the record
// has it there.
std::optional<std::uint64_t> local_offset_of(std::span<const unsigned char> record) {
    const std::uint32_t offset = u32(record, 42);
    if (offset != u32_escape) return offset;
    // The extra field follows the fixed part and the name. The caller passes the whole record, its
    // length computed from these same length fields, so extra_end lies within the span.
    std::size_t at = directory_record_size + u16(record, 28);
    const std::size_t extra_end = at + u16(record, 30);
    while (at + 4 <= extra_end) {
        const std::uint16_t id = u16(record, at), length = u16(record, at + 2);
        if (at + 4 + length > extra_end) break;
        if (id == zip64_extra_id) {
            // The sizes come first, each where its own field is escaped.
            std::size_t field = at + 4;
            if (u32(record, 24) == u32_escape) field += 8;
            if (u32(record, 20) == u32_escape) field += 8;
            // With both sizes escaped the offset is the third value, 16 bytes into the field's
            // data, so the data must be at least 24 bytes long. A shorter field gives no offset,
            // which the caller reports as damage.
            if (field + 8 > at + 4 + length) return std::nullopt;
            return u64(record, field);
        }
        at += 4 + std::size_t{length};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<unsigned char>> ZipDirectory::directory_of(std::size_t first, std::size_t end,
                                                                     const ReadAt& read_at) const {
    // Needs end to be at most records.size(). When first is not below end nothing is read and the
    // result is an end record alone.
    std::vector<unsigned char> out;
    // Records that follow each other in the file are read at once.
    for (std::size_t run = first; run < end;) {
        std::size_t next = run + 1;
        std::uint64_t length = records[run].length;
        while (next < end && records[next].start == records[run].start + length) length += records[next++].length;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(length));
        if (!read_at(start + records[run].start, std::span(out).subspan(at))) return std::nullopt;
        run = next;
    }
    const std::uint64_t size = out.size(), count = end - first;
    if (stated_start >= u32_escape || start >= u32_escape) {
        // The new zip64 end record comes right after the copied records, and the locator below has
        // to name that place in the file, since the result is put at start.
        const std::uint64_t record_at = start + size;
        out.insert(out.end(), {'P', 'K', 6, 6});
        // The record's size field leaves out its own 8 bytes and the 4 of the signature before it,
        // hence 44.
        put(out, zip64_end_record_size - 12, 8);
        put(out, 45, 2);
        put(out, 45, 2);
        put(out, 0, 4);
        put(out, 0, 4);
        put(out, count, 8);
        put(out, count, 8);
        put(out, size, 8);
        put(out, stated_start, 8);
        out.insert(out.end(), {'P', 'K', 6, 7});
        put(out, 0, 4);
        put(out, record_at, 8);
        put(out, 1, 4);
        out.insert(out.end(), {'P', 'K', 5, 6});
        put(out, 0, 4);
        // The escaped counts, size and offset send a reader to the zip64 record written above.
        put(out, u16_escape, 2);
        put(out, u16_escape, 2);
        put(out, u32_escape, 4);
        put(out, u32_escape, 4);
        put(out, 0, 2);
        return out;
    }
    out.insert(out.end(), {'P', 'K', 5, 6});
    put(out, 0, 4);
    put(out, count, 2);
    put(out, count, 2);
    put(out, size, 4);
    // The offsets inside the copied records are unchanged, so the stated start is kept too; a
    // reader then derives the same prefix as for the whole file.
    put(out, stated_start, 4);
    put(out, 0, 2);
    return out;
}

std::optional<std::string> ZipDirectory::disagreement_of_local_header(std::size_t index, const ReadAt& read_at) const {
    std::vector<unsigned char> record(records[index].length);
    const std::string differs = "Zip local header disagrees with the central directory: ";
    if (!read_at(start + records[index].start, record)) return differs + "the directory cannot be read again";
    const std::size_t name_length = u16(record, 28);
    std::vector<unsigned char> local(local_header_size + name_length);
    if (!read_at(records[index].local_offset, local) || !has_signature(local, 0, 3, 4)) return differs + "no local header";
    if (u16(local, 8) != u16(record, 10)) return differs + "compression method";
    // The lengths are compared first, so that both name ranges hold name_length bytes when
    // std::equal runs.
    if (u16(local, 26) != name_length || !std::equal(local.begin() + local_header_size, local.end(),
                                                     record.begin() + directory_record_size))
        return differs + "name";
    return std::nullopt;
}

ZipDirectoryFound find_zip_directory(std::uint64_t file_size, const ReadAt& read_at) {
    // An end record with the longest comment takes 65557 bytes, so one that closes the file cannot
    // begin before this tail.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, end_record_size + longest_comment));
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(file_size - tail_size, tail)) return NoZipEnd{};
    const std::optional<std::size_t> end_in_tail = end_record_in(tail);
    if (!end_in_tail) return NoZipEnd{};
    const std::uint64_t end_at = file_size - tail_size + *end_in_tail;
    auto place_found = place_of_directory(file_size, end_at, std::span(tail).subspan(*end_in_tail), read_at);
    if (const auto* failure = std::get_if<DamagedZipDirectory>(&place_found)) return *failure;
    const DirectoryPlace place = std::get<DirectoryPlace>(place_found);
    // Keeps the subtraction that gives the directory's start from wrapping below zero.
    if (place.size > place.end) return damaged("it is larger than what comes before its end record");

    ZipDirectory directory;
    directory.start = place.end - place.size;
    directory.stated_start = place.stated_start;
    // Bytes before the zip (a self-extracting program's) move every offset by as many; a zip64
    // directory, whose end record gives its own place, is where it says.
    if (directory.stated_start > directory.start || (place.zip64 && directory.stated_start != directory.start))
        return damaged("it is not where its end record says");
    // With a directory of 300 bytes ending at 10500, the start is 10200; if the end record states
    // 200, the prefix is 10000, and an entry stated at offset 0 has its local header at 10000.
    const std::uint64_t prefix = directory.start - directory.stated_start;
    // Bounds the count before memory is reserved for it, as a record takes at least 46 bytes. The
    // bound is loose by one; the exact count is checked after the walk.
    if (place.size > std::numeric_limits<std::size_t>::max() || place.entries > place.size / directory_record_size + 1)
        return damaged("it cannot hold the entries its end record counts");
    if (prefix > 0 && directory.start >= 4) {
        // A zip that starts with a local header has nothing before it to move its offsets.
        std::vector<unsigned char> first(4);
        if (read_at(0, first) && has_signature(first, 0, 3, 4)) return damaged("it is not where its end record says");
    }

    // The directory is read a window at a time: only its records' places are kept.
    std::vector<unsigned char> window;
    std::uint64_t window_at = 0;
    // Offsets here count from the directory's start. The span points into the window, so it holds
    // until the next call, which may refill or move the buffer.
    const auto bytes_at = [&](std::uint64_t at, std::size_t length) -> std::optional<std::span<const unsigned char>> {
        if (at + length > place.size) return std::nullopt;
        if (window.empty() || at < window_at || at + length > window_at + window.size()) {
            window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(place.size - at, std::max(length, directory_window))));
            window_at = at;
            if (!read_at(directory.start + at, window)) {
                // An emptied window makes the next call read again instead of serving bytes left
                // by a failed read.
                window.clear();
                return std::nullopt;
            }
        }
        return std::span<const unsigned char>(window).subspan(static_cast<std::size_t>(at - window_at), length);
    };
    directory.records.reserve(static_cast<std::size_t>(place.entries));
    for (std::uint64_t at = 0; at < place.size;) {
        const auto fixed = bytes_at(at, directory_record_size);
        if (!fixed || !has_signature(*fixed, 0, 1, 2)) return damaged("a record is cut short or missing");
        const std::size_t length =
            directory_record_size + std::size_t{u16(*fixed, 28)} + u16(*fixed, 30) + u16(*fixed, 32);
        // Asks again from the record's first byte, now for its full length; this may move the
        // window, so fixed is not used from here on.
        const auto record = bytes_at(at, length);
        if (!record) return damaged("a record is cut short or missing");
        const std::optional<std::uint64_t> offset = local_offset_of(*record);
        // Both offsets are as stated, without the prefix. An entry must begin before the
        // directory, which also keeps the sum with the prefix below directory.start.
        if (!offset || *offset >= directory.stated_start) return damaged("an entry's local header is out of place");
        directory.records.push_back({*offset + prefix, at, static_cast<std::uint32_t>(length), u32(*record, 24)});
        at += length;
    }
    if (directory.records.size() != place.entries) return damaged("it does not hold the entries its end record counts");
    // Order by local header gives callers ranges that follow the file, and brings equal offsets
    // side by side for the search below.
    std::stable_sort(directory.records.begin(), directory.records.end(),
                     [](const ZipDirectory::Record& a, const ZipDirectory::Record& b) { return a.local_offset < b.local_offset; });
    const auto shared = std::adjacent_find(
        directory.records.begin(), directory.records.end(),
        [](const ZipDirectory::Record& a, const ZipDirectory::Record& b) { return a.local_offset == b.local_offset; });
    if (shared != directory.records.end()) return damaged("two entries share one local header");
    return directory;
}

}  // namespace corvane::scan
