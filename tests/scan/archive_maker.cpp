/*
 * Builds whole archives in memory, by two routes. make_archive hands each member to libarchive's
 * writer, whose output callback gathers the bytes, and turns failures into exceptions. The stored
 * rar and zip makers lay out their records field by field through shared little-endian and CRC-32
 * helpers. A further function walks the central directory of a finished zip and spoils the
 * deflated data in place, so that no offset or length changes.
 */
#include "tests/scan/archive_maker.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <locale.h>
#include <memory>
#include <stdexcept>

namespace corvane::scan::testing {

namespace {

using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Warnings pass: libarchive's failure statuses lie below ARCHIVE_WARN, and only those throw. The
// exception copies the text, which belongs to the handle and is gone once the writer is freed.
void check(archive* handle, int status) {
    if (status < ARCHIVE_WARN) {
        const char* text = archive_error_string(handle);
        throw std::runtime_error(text != nullptr ? text : "archive cannot be written");
    }
}

// The write callback given to archive_write_open, with make_archive's byte vector as its output.
// Returning the full length tells libarchive that the whole buffer was taken.
la_ssize_t append(archive*, void* output, const void* bytes, size_t length) {
    auto* out = static_cast<fixtures::Bytes*>(output);
    const auto* start = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), start, start + length);
    return static_cast<la_ssize_t>(length);
}

void add_member(archive* handle, const ArchiveMember& member) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), member.name.c_str());
    archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
    switch (member.kind) {
    case ArchiveMember::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // Set before the header is written, because formats such as tar store the size ahead of
        // the data.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.content.size()));
        break;
    case ArchiveMember::Kind::directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
    case ArchiveMember::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        // The content has no terminating zero, so a temporary string supplies one; it lives until
        // the call returns.
        archive_entry_set_symlink(entry.get(), std::string(member.content.begin(), member.content.end()).c_str());
        break;
    }
    check(handle, archive_write_header(handle, entry.get()));
    if (member.kind == ArchiveMember::Kind::file && !member.content.empty()) {
        const la_ssize_t written = archive_write_data(handle, member.content.data(), member.content.size());
        // A negative result is an error and a smaller count is a cut member; the fatal status
        // makes check throw for both.
        if (written != static_cast<la_ssize_t>(member.content.size())) check(handle, ARCHIVE_FATAL);
    }
}

// The CRC-32 that both zip and rar use, worked out bit by bit. For length 0 the pointer is not
// read and the result is 0.
std::uint32_t crc32_of(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the lowest byte first and drops what lies above the count: 13 in 2 bytes becomes 0D 00.
// The count must not exceed 4, the width of the value.
void put_le(fixtures::Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A block: its CRC (the low 16 bits of the CRC-32 of what follows it), then the rest.
void put_rar_block(fixtures::Bytes& out, const fixtures::Bytes& after_crc) {
    put_le(out, crc32_of(after_crc.data(), after_crc.size()) & 0xFFFFu, 2);
    out.insert(out.end(), after_crc.begin(), after_crc.end());
}

// The rar blocks' types and the flag of a block with data after its header.
constexpr std::uint8_t rar_archive_header = 0x73, rar_file_header = 0x74, rar_end_of_archive = 0x7B;
constexpr std::uint32_t rar_long_block = 0x8000;
constexpr std::uint8_t rar_stored = 0x30, rar_version_20 = 20;

// Gives the calling thread a UTF-8 character type for the object's lifetime; other threads keep
// theirs, as uselocale works per thread.
class Utf8Locale {
public:
    Utf8Locale() {
        // Made once and kept for the life of the process. Where the system lacks this locale the
        // result is null, previous_ stays null, and neither constructor nor destructor switches
        // anything.
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (utf8 != locale_t{}) previous_ = uselocale(utf8);
    }
    ~Utf8Locale() {
        if (previous_ != locale_t{}) uselocale(previous_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_{};
};

}  // namespace

fixtures::Bytes make_stored_rar(const std::vector<ArchiveMember>& members) {
    fixtures::Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    fixtures::Bytes block;
    block.push_back(rar_archive_header);
    put_le(block, 0, 2);       // flags
    // The size counts the 2 CRC bytes that put_rar_block adds: 11 bytes in the block and 2 more
    // make 13. The end block's 7 is 5 and 2 likewise.
    put_le(block, 13, 2);      // header size
    put_le(block, 0, 2);       // reserved
    put_le(block, 0, 4);
    put_rar_block(out, block);
    for (const ArchiveMember& member : members) {
        if (member.kind != ArchiveMember::Kind::file) continue;
        const auto size = static_cast<std::uint32_t>(member.content.size());
        block.clear();
        block.push_back(rar_file_header);
        put_le(block, rar_long_block, 2);
        // The fixed fields take 30 bytes and the CRC 2, so a 15-byte name gives 47.
        put_le(block, static_cast<std::uint32_t>(32 + member.name.size()), 2);
        put_le(block, size, 4);     // packed size
        put_le(block, size, 4);     // unpacked size
        block.push_back(3);         // made on Unix
        put_le(block, crc32_of(member.content.data(), member.content.size()), 4);
        put_le(block, 0x5A210000u, 4);  // a DOS date and time in 2025
        block.push_back(rar_version_20);
        block.push_back(rar_stored);
        put_le(block, static_cast<std::uint32_t>(member.name.size()), 2);
        put_le(block, 0100644, 4);  // Unix mode of a regular file
        block.insert(block.end(), member.name.begin(), member.name.end());
        put_rar_block(out, block);
        // The data follows the block and is outside the header's CRC; its own CRC is among the
        // header's fields.
        out.insert(out.end(), member.content.begin(), member.content.end());
    }
    block.clear();
    block.push_back(rar_end_of_archive);
    put_le(block, 0x4000, 2);
    put_le(block, 7, 2);
    put_rar_block(out, block);
    return out;
}

// The directory is gathered in the same loop as the local headers and appended after them. A
// member's kind is not looked at: each is written as a regular file.
fixtures::Bytes make_stored_zip(const std::vector<ArchiveMember>& members) {
    fixtures::Bytes out, directory;
    constexpr std::uint32_t utf8_names = 0x800, version = 20, unix_file = 0100644u << 16;
    for (const ArchiveMember& member : members) {
        // Taken before the local header is appended, since the directory record must point at its
        // signature. After a first member with a 3-byte name and 5 bytes of content, the next
        // offset is 30 + 3 + 5 = 38.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32_of(member.content.data(), member.content.size());
        const auto size = static_cast<std::uint32_t>(member.content.size());
        const auto name_length = static_cast<std::uint32_t>(member.name.size());
        out.insert(out.end(), {'P', 'K', 3, 4});
        put_le(out, version, 2);
        put_le(out, utf8_names, 2);
        put_le(out, 0, 2);  // stored
        put_le(out, 0x5A210000u, 4);
        put_le(out, crc, 4);
        put_le(out, size, 4);
        put_le(out, size, 4);
        put_le(out, name_length, 2);
        put_le(out, 0, 2);
        out.insert(out.end(), member.name.begin(), member.name.end());
        out.insert(out.end(), member.content.begin(), member.content.end());
        directory.insert(directory.end(), {'P', 'K', 1, 2});
        // The high byte 3 tells readers to look for a Unix mode in the upper half of the external
        // attributes, where unix_file puts it.
        put_le(directory, 0x0300 | version, 2);  // made on Unix
        put_le(directory, version, 2);
        put_le(directory, utf8_names, 2);
        put_le(directory, 0, 2);
        put_le(directory, 0x5A210000u, 4);
        put_le(directory, crc, 4);
        put_le(directory, size, 4);
        put_le(directory, size, 4);
        put_le(directory, name_length, 2);
        put_le(directory, 0, 4);  // extra and comment lengths
        put_le(directory, 0, 4);  // disk, internal attributes
        put_le(directory, unix_file, 4);
        put_le(directory, offset, 4);
        directory.insert(directory.end(), member.name.begin(), member.name.end());
    }
    const auto directory_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    out.insert(out.end(), {'P', 'K', 5, 6});
    put_le(out, 0, 4);
    // The count appears twice, for this disk and for the whole archive; with a single disk they
    // are equal.
    put_le(out, static_cast<std::uint32_t>(members.size()), 2);
    put_le(out, static_cast<std::uint32_t>(members.size()), 2);
    put_le(out, static_cast<std::uint32_t>(directory.size()), 4);
    put_le(out, directory_at, 4);
    put_le(out, 0, 2);
    return out;
}

// Expects a complete zip whose offsets count from its first byte.
fixtures::Bytes with_entries_failing_to_inflate(fixtures::Bytes zip) {
    const auto at = [&](std::size_t offset, int size) {
        std::size_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = value << 8 | zip.at(offset + static_cast<std::size_t>(i));
        return value;
    };
    // The end record is 22 bytes long without a comment, so the search starts at the last place it
    // can be and steps back over any comment.
    std::size_t end = zip.size() - 22;
    while (end > 0 && !(zip[end] == 'P' && zip[end + 1] == 'K' && zip[end + 2] == 5 && zip[end + 3] == 6)) --end;
    const std::size_t entries = at(end + 10, 2);
    std::size_t record = at(end + 16, 4);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t local = at(record + 42, 4);
        // The name and extra lengths are read from the local header, because its extra field may
        // differ in length from the directory's.
        const std::size_t data = local + 30 + at(local + 26, 2) + at(local + 28, 2);
        // Only deflated entries (method 8) with data are touched. Bit 0 of the first byte marks
        // the last block and bits 1 and 2 hold its type, so setting both gives type 3: 0x4B
        // becomes 0x4F.
        if (at(record + 10, 2) == 8 && at(record + 20, 4) > 0) zip.at(data) |= 0x06;
        record += 46 + at(record + 28, 2) + at(record + 30, 2) + at(record + 32, 2);
    }
    return zip;
}

fixtures::Bytes make_archive(const ArchiveShape& shape, const std::vector<ArchiveMember>& members) {
    // Names are UTF-8, which the writer takes from the thread's locale: each format writes them
    // in its own form of Unicode (a zip flags them as UTF-8, a 7z holds UTF-16).
    const Utf8Locale utf8;
    // Declared before the writer so that it is destroyed after it: freeing an unfinished writer on
    // an exception may still call append.
    fixtures::Bytes out;
    Writer writer(archive_write_new(), archive_write_free);
    archive* handle = writer.get();
    check(handle, archive_write_set_format_by_name(handle, shape.format.c_str()));
    if (shape.filter != "none") check(handle, archive_write_add_filter_by_name(handle, shape.filter.c_str()));
    // Options come after the format and filter, since they are addressed to modules already
    // chosen.
    if (!shape.options.empty()) check(handle, archive_write_set_options(handle, shape.options.c_str()));
    if (!shape.passphrase.empty()) check(handle, archive_write_set_passphrase(handle, shape.passphrase.c_str()));
    // Whole blocks of the output are written as they fill; the last one is not padded.
    check(handle, archive_write_set_bytes_in_last_block(handle, 1));
    check(handle, archive_write_open(handle, &out, nullptr, append, nullptr));
    for (const ArchiveMember& member : members) add_member(handle, member);
    // Closing writes what ends the archive, such as a zip's directory, so the bytes are complete
    // only afterwards. An explicit close also lets a failure here throw.
    check(handle, archive_write_close(handle));
    return out;
}

}  // namespace corvane::scan::testing
