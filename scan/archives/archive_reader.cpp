// The archive reader over libarchive.
#include "scan/archives/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <locale.h>
#include <cstdlib>
#include <new>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/uninitialised_array.h"
#include "package/io_failure.h"
#include "scan/platform.h"
#include "scan/archives/archive_view.h"
#include "scan/archives/zip_directory.h"

namespace corvane::scan {

using archive_view::read_view;
using archive_view::seek_view;
using archive_view::skip_view;
using archive_view::Source;
using archive_view::View;

const bool archives_supported = true;

void prepare_for_archives() {
#ifndef _WIN32
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
#endif
}

namespace {

// The first buffer for an entry's bytes; it doubles from there as they arrive.
constexpr std::size_t first_buffer = 64 * 1024;
// A zip is handed to libarchive a stretch of entries at a time, each stretch with a directory
// of its own: an entry that fails to inflate spends its handle, and the next handle starts at
// the entry after it. The stretch after a failure is one entry long, and doubles after each
// stretch read without one, up to this many: a handle's directory costs in all no more than
// twice the entries read through it, however many of them fail.
constexpr std::size_t longest_zip_stretch = 64;

constexpr const char* zip_directory_missing = "Zip central directory missing or cut short";
constexpr const char* zip_directory_unchecked = "Zip read from a pipe: its central directory could not be checked";

std::string error_text(archive* handle) {
    if (const char* text = archive_error_string(handle)) {
        // Some of libarchive's texts end in a newline.
        std::string_view line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
        return std::string(line);
    }
    if (archive_errno(handle) != 0) return package::IoFailure::from_error_number(archive_errno(handle)).description();
    return "Unknown archive error";
}

// libarchive gives names in the thread's locale, and none that it cannot convert to it: under
// "C", none for a name that is not ASCII. Its calls here run under a UTF-8 locale of the
// calling thread's own, so that a name comes as its bytes (UTF-8 where the archive stores
// another form of Unicode), without touching the process's locale.
class Utf8Names {
public:
    Utf8Names() : previous_(locale() != locale_t{} ? uselocale(locale()) : locale_t{}) {}
    ~Utf8Names() {
        if (previous_ != locale_t{}) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    static locale_t locale() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        return utf8;
    }
    locale_t previous_;
};

// Files only: a hard link in a tar archive carries no bytes of its own.
bool holds_file(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != 0) return false;
    const bool has_bytes = !archive_entry_size_is_set(entry) || archive_entry_size(entry) > 0;
    return archive_entry_hardlink(entry) == nullptr || has_bytes;
}

// An entry's buffer grows by realloc, which moves a large one by remapping its pages: no copy,
// and never the old and the new buffer in memory at once.
struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

std::string name_of(archive_entry* entry) {
    if (const char* name = archive_entry_pathname(entry)) return name;
    if (const char* name = archive_entry_pathname_utf8(entry)) return name;
    return {};
}

bool is_zip(archive* handle) { return (archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP; }

// Every format and filter but the zip reader that finds a zip by its directory: a zip whose
// directory is not found at the end is read by its local headers, and said to be so.
void support_formats_without_zip_directory(archive* handle) {
    archive_read_support_filter_all(handle);
    archive_read_support_format_7zip(handle);
    archive_read_support_format_ar(handle);
    archive_read_support_format_cab(handle);
    archive_read_support_format_cpio(handle);
    archive_read_support_format_empty(handle);
    archive_read_support_format_iso9660(handle);
    archive_read_support_format_lha(handle);
    archive_read_support_format_mtree(handle);
    archive_read_support_format_rar(handle);
    archive_read_support_format_rar5(handle);
    archive_read_support_format_tar(handle);
    archive_read_support_format_warc(handle);
    archive_read_support_format_xar(handle);
    archive_read_support_format_zip_streamable(handle);
}

}  // namespace

struct ArchiveReader::State {
    archive* handle = nullptr;
    Source source;
    View view;
    // A zip read by its directory, a stretch at a time; shared by the readers of its ranges.
    std::shared_ptr<const ZipDirectory> zip;
    std::size_t records_end = SIZE_MAX;  // the directory record this reader stops before
    std::size_t stretch_begin = 0;     // the directory record the handle starts at
    std::size_t stretch_end = 0;
    std::size_t stretch_length = longest_zip_stretch;
    std::uint64_t stretch_headers = 0; // headers the handle has walked
    std::uint64_t headers_read = 0;    // entries of every kind walked so far
    bool reopen = false;               // the handle failed inside a zip entry, which can be stepped over
    bool read_as_stream_zip = false;   // a zip read by its local headers alone
    std::optional<std::string> directory_failure;  // what is wrong with the zip's directory
    std::uint64_t bound = 0;
    bool finished = false;
    std::optional<ArchiveFailure> failure;
    std::string name;
    archive_entry* entry = nullptr;
    std::optional<std::string> header_failure;  // the current entry's header could not be read
    bool damage = false;                         // the current "entry" is the archive's own damage
    bool in_nameless_damage = false;             // the last header was damage without an entry's name
    bool entry_after_warning = false;            // the entry whose header gave the damage comes next
    std::unique_ptr<unsigned char, FreeBytes> buffer;
    std::size_t capacity = 0;

    bool owns_descriptor = true;  // not a reader of a range of another's zip

    ~State() {
        if (handle != nullptr) archive_read_free(handle);
        if (source.descriptor >= 0 && owns_descriptor) close(source.descriptor);
    }

    std::size_t last_record() const { return std::min(records_end, zip->records.size()); }

    // Finds a zip's directory, where the source can be read at any position; then opens the
    // first handle.
    void start() {
        view.source = &source;
        view.shown = source.seekable ? source.size : 0;
        if (source.seekable) {
            ZipDirectoryFound found = find_zip_directory(
                source.size, [this](std::uint64_t offset, std::span<unsigned char> into) { return source.read_at(offset, into); });
            if (auto* directory = std::get_if<ZipDirectory>(&found)) {
                zip = std::make_shared<const ZipDirectory>(std::move(*directory));
                open_stretch(0);
                return;
            }
            // A directory at odds with itself: the entries are read by their local headers,
            // then the archive's failure is said.
            if (const auto* damaged = std::get_if<DamagedZipDirectory>(&found)) directory_failure = damaged->reason;
        }
        open_handle();
    }

    // A handle on the view, which starts at its beginning.
    bool open_handle() {
        if (handle != nullptr) archive_read_free(handle);
        handle = archive_read_new();
        if (zip) {
            archive_read_support_format_zip_seekable(handle);
        } else {
            support_formats_without_zip_directory(handle);
        }
        view.position = 0;
        archive_read_set_callback_data(handle, &view);
        archive_read_set_read_callback(handle, read_view);
        if (source.seekable) {
            archive_read_set_seek_callback(handle, seek_view);
            archive_read_set_skip_callback(handle, skip_view);
        }
        if (archive_read_open1(handle) == ARCHIVE_OK) return true;
        fail(error_text(handle));
        return false;
    }

    // Reads of the source, through the blocks the view holds.
    ReadAt read_at() {
        return [this](std::uint64_t offset, std::span<unsigned char> into) { return view.read_at(offset, into); };
    }

    // A handle on the zip's entries from this directory record on, a stretch of them.
    bool open_stretch(std::size_t first) {
        stretch_begin = first;
        stretch_end = first + std::min(stretch_length, last_record() - first);
        stretch_headers = 0;
        view.shown = zip->start;
        std::optional<std::vector<unsigned char>> directory = zip->directory_of(stretch_begin, stretch_end, read_at());
        if (!directory) {
            fail(package::IoFailure::from_error_number(errno != 0 ? errno : EIO).description());
            return false;
        }
        view.tail = std::move(*directory);
        return open_handle();
    }

    // After a failure inside a zip entry the handle is spent; the entries after it are read
    // by a new one.
    bool reopen_after_failure() {
        reopen = false;
        stretch_length = 1;
        return open_stretch(stretch_begin + stretch_headers);
    }

    // The next header, going on to the zip's next stretch at the end of one.
    int next_header() {
        for (;;) {
            const int status = archive_read_next_header(handle, &entry);
            if (status != ARCHIVE_EOF) {
                ++stretch_headers;
                if (status != ARCHIVE_FATAL) ++headers_read;
                return status;
            }
            if (!zip || stretch_end >= last_record()) return status;
            stretch_length = std::min(2 * stretch_length, longest_zip_stretch);
            if (!open_stretch(stretch_end)) return ARCHIVE_FATAL;
        }
    }

    // The end of the walk; of a zip read by its local headers alone, with what kept it from
    // its directory.
    void end_walk() {
        finished = true;
        if (failure) return;
        if (directory_failure) {
            fail(*directory_failure);
        } else if (read_as_stream_zip) {
            fail(source.seekable ? zip_directory_missing : zip_directory_unchecked);
        }
    }

    // A fatal failure leaves nothing more to read through this handle.
    void note_failure(la_ssize_t status) {
        if (status != ARCHIVE_FATAL) return;
        if (zip) {
            reopen = true;
        } else {
            end_walk();
        }
    }

    void fail(std::string reason, bool file_unopened = false) {
        failure = ArchiveFailure{std::move(reason), file_unopened};
        finished = true;
    }

    // Room for more bytes than the `used` held: twice as many, from the first buffer on, but no
    // more than the entry says it holds until it holds that much, and never past the bound.
    // The buffer grows with what arrives, never from what a header claims.
    void grow(std::size_t used, std::size_t limit) {
        std::size_t larger = capacity < first_buffer ? first_buffer : (capacity > limit / 2 ? limit : 2 * capacity);
        if (archive_entry_size_is_set(entry)) {
            const auto claimed = static_cast<std::uint64_t>(archive_entry_size(entry));
            if (used < claimed && claimed < larger) larger = static_cast<std::size_t>(claimed);
        }
        if (larger > limit) larger = limit;
        void* buffer_now = std::realloc(buffer.get(), larger);
        if (buffer_now == nullptr) throw std::bad_alloc();
        (void)buffer.release();
        buffer.reset(static_cast<unsigned char*>(buffer_now));
        capacity = larger;
    }

    EntryContent failed_read(la_ssize_t status) {
        std::string reason = error_text(handle);
        note_failure(status);
        return EntryFailed{std::move(reason)};
    }

    bool next_entry();
    // The header just read as the current entry; false when it is not one to check.
    bool take_entry(int status);
    EntryContent read_data(std::uint64_t room);
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

ArchiveReader ArchiveReader::from_file(const std::string& path, std::uint64_t max_entry_size) {
    const Utf8Names names;
    auto state = std::make_unique<State>();
    state->bound = max_entry_size;
    Source& source = state->source;
    source.descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (source.descriptor < 0 || fstat(source.descriptor, &status) != 0) {
        state->fail(package::IoFailure::from_error_number(errno).description(), true);
        return ArchiveReader(std::move(state));
    }
    source.seekable = S_ISREG(status.st_mode);
    source.size = source.seekable ? static_cast<std::uint64_t>(status.st_size) : 0;
    state->start();
    return ArchiveReader(std::move(state));
}

ArchiveReader ArchiveReader::from_memory(std::span<const unsigned char> bytes, std::uint64_t max_entry_size) {
    const Utf8Names names;
    auto state = std::make_unique<State>();
    state->bound = max_entry_size;
    state->source.memory = bytes;
    state->source.seekable = true;
    state->source.size = bytes.size();
    state->start();
    return ArchiveReader(std::move(state));
}

bool ArchiveReader::next_entry() {
    const Utf8Names names;
    return state_->next_entry();
}

bool ArchiveReader::State::next_entry() {
    if (entry_after_warning) {
        // The damage said, the entry itself.
        entry_after_warning = false;
        damage = false;
        header_failure.reset();
        if (holds_file(entry)) {
            name = name_of(entry);
            return true;
        }
    }
    while (!finished) {
        header_failure.reset();
        damage = false;
        if (reopen && !reopen_after_failure()) break;
        const int status = next_header();
        if (take_entry(status)) return true;
    }
    return false;
}

bool ArchiveReader::State::take_entry(int status) {
    if (status == ARCHIVE_EOF) {
        end_walk();
        return false;
    }
    if (!zip && !read_as_stream_zip && is_zip(handle)) read_as_stream_zip = true;
    if (status == ARCHIVE_FATAL) {
        if (!zip) {
            // A zip whose directory is missing may well end inside it.
            if (read_as_stream_zip && source.seekable) {
                end_walk();
            } else {
                fail(error_text(handle));
            }
            return false;
        }
        // A zip's local header that is not where its directory says: the archive's damage; the
        // entries after it are read by a new handle.
        in_nameless_damage = false;
        reopen = true;
        damage = true;
        name.clear();
        header_failure = error_text(handle);
        return true;
    }
    if (status == ARCHIVE_FAILED || status == ARCHIVE_RETRY) {
        // This entry is lost; the walk can go on after it. A tar's reader looks for the next
        // header block by block, failing at each: such a stretch is one failure.
        std::string found = name_of(entry);
        const bool nameless = found.empty();
        if (nameless && in_nameless_damage) return false;
        in_nameless_damage = nameless;
        damage = nameless;
        name = std::move(found);
        header_failure = error_text(handle);
        return true;
    }
    in_nameless_damage = false;
    if (zip) {
        // A local header that disagrees with the directory: the archive's damage, then the entry.
        std::optional<std::string> disagreement;
        if (status == ARCHIVE_WARN) {
            disagreement = error_text(handle);
        } else {
            disagreement = zip->disagreement_of_local_header(stretch_begin + stretch_headers - 1, read_at());
        }
        if (disagreement) {
            damage = true;
            name.clear();
            header_failure = std::move(disagreement);
            entry_after_warning = true;
            return true;
        }
    }
    if (!holds_file(entry)) return false;
    name = name_of(entry);
    return true;
}

std::size_t ArchiveReader::zip_entry_count() const {
    const State& s = *state_;
    return s.zip != nullptr && s.source.seekable && !s.source.in_memory() ? s.last_record() : 0;
}

std::uint64_t ArchiveReader::zip_entry_stated_size(std::size_t record) const {
    const ZipDirectory& zip = *state_->zip;
    const ZipDirectory::Record& found = zip.records.at(record);
    // All ones when the size is in the zip64 field instead, which is as good as large here.
    return found.stated_size == UINT32_MAX ? UINT64_MAX : found.stated_size;
}

ArchiveReader ArchiveReader::zip_entries(std::size_t first, std::size_t end) const {
    const Utf8Names names;
    const State& whole = *state_;
    auto state = std::make_unique<State>();
    state->bound = whole.bound;
    state->source = whole.source;
    state->owns_descriptor = false;
    state->zip = whole.zip;
    state->records_end = end;
    state->headers_read = first;  // the entries before are numbered as in a walk of the whole
    state->view.source = &state->source;
    if (first >= state->last_record()) {
        state->finished = true;
    } else {
        state->open_stretch(first);
    }
    return ArchiveReader(std::move(state));
}

const std::string& ArchiveReader::entry_name() const { return state_->name; }

bool ArchiveReader::archive_damage() const { return state_->damage; }

std::uint64_t ArchiveReader::entry_number() const { return state_->headers_read; }

bool ArchiveReader::skips_entries_cheaply() const {
    const State& s = *state_;
    return !s.source.in_memory() && s.zip != nullptr && !s.finished;
}

std::uint64_t ArchiveReader::file_size() const { return state_->source.in_memory() ? 0 : state_->source.size; }

const std::optional<ArchiveFailure>& ArchiveReader::failure() const { return state_->failure; }

std::optional<std::uint64_t> ArchiveReader::entry_size() const {
    const State& s = *state_;
    if (s.header_failure || s.entry == nullptr || !archive_entry_size_is_set(s.entry)) return std::nullopt;
    return static_cast<std::uint64_t>(archive_entry_size(s.entry));
}

EntryContent ArchiveReader::read_entry(std::uint64_t room) {
    const Utf8Names names;
    State& s = *state_;
    if (s.header_failure) return EntryFailed{*s.header_failure};
    if (archive_entry_size_is_set(s.entry) && static_cast<std::uint64_t>(archive_entry_size(s.entry)) > s.bound)
        return EntryTooLarge{s.bound};
    return s.read_data(std::min(room, s.bound));
}

void ArchiveReader::release_entry_bytes() {
    state_->buffer.reset();
    state_->capacity = 0;
}

EntryContent ArchiveReader::State::read_data(std::uint64_t room) {
    const auto limit = static_cast<std::size_t>(room);
    std::size_t used = 0;
    try {
        for (;;) {
            // A buffer kept from an earlier entry may be larger than this one's room.
            const std::size_t space = std::min(capacity, limit);
            if (used == space) {
                // Full: one byte more says whether the entry goes on, before any more room is had.
                unsigned char probe = 0;
                const la_ssize_t more = archive_read_data(handle, &probe, 1);
                if (more == 0) break;
                if (more < 0) return failed_read(more);
                if (space >= limit) return EntryTooLarge{room};
                grow(used, limit);
                buffer.get()[used++] = probe;
                continue;
            }
            const la_ssize_t got = archive_read_data(handle, buffer.get() + used, space - used);
            if (got == 0) break;
            if (got < 0) return failed_read(got);
            used += static_cast<std::size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        // The rest of the entry is stepped over by the next header.
        return EntryFailed{package::IoFailure::from_error_number(ENOMEM).description()};
    }
    return EntryBytes{{buffer.get(), used}};
}

}  // namespace corvane::scan
