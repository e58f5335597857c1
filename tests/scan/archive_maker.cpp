#include "tests/scan/archive_maker.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <stdexcept>

namespace corvane::scan::testing {

namespace {

using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

void check(archive* handle, int status) {
    if (status < ARCHIVE_WARN) {
        const char* text = archive_error_string(handle);
        throw std::runtime_error(text != nullptr ? text : "archive cannot be written");
    }
}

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
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.content.size()));
        break;
    case ArchiveMember::Kind::directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
    case ArchiveMember::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), std::string(member.content.begin(), member.content.end()).c_str());
        break;
    }
    check(handle, archive_write_header(handle, entry.get()));
    if (member.kind == ArchiveMember::Kind::file && !member.content.empty()) {
        const la_ssize_t written = archive_write_data(handle, member.content.data(), member.content.size());
        if (written != static_cast<la_ssize_t>(member.content.size())) check(handle, ARCHIVE_FATAL);
    }
}

}  // namespace

fixtures::Bytes make_archive(const ArchiveShape& shape, const std::vector<ArchiveMember>& members) {
    fixtures::Bytes out;
    Writer writer(archive_write_new(), archive_write_free);
    archive* handle = writer.get();
    check(handle, archive_write_set_format_by_name(handle, shape.format.c_str()));
    if (shape.filter != "none") check(handle, archive_write_add_filter_by_name(handle, shape.filter.c_str()));
    if (!shape.options.empty()) check(handle, archive_write_set_options(handle, shape.options.c_str()));
    if (!shape.passphrase.empty()) check(handle, archive_write_set_passphrase(handle, shape.passphrase.c_str()));
    // Whole blocks of the output are written as they fill; the last one is not padded.
    check(handle, archive_write_set_bytes_in_last_block(handle, 1));
    check(handle, archive_write_open(handle, &out, nullptr, append, nullptr));
    for (const ArchiveMember& member : members) add_member(handle, member);
    check(handle, archive_write_close(handle));
    return out;
}

}  // namespace corvane::scan::testing
