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
#include "scan/archives/zip_directory.h"

namespace corvane::scan {

const bool archives_supported = true;

void prepare_for_archives() {
#ifndef _WIN32
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
#endif
}

namespace {

// The first buffer for an entry's bytes; it doubles from there as they arrive.
constexpr std::size_t first_buffer = 64 * 1024;
// How much libarchive reads from the archive file at a time.
constexpr std::size_t file_block_size = 64 * 1024;
// A zip is handed to libarchive a stretch of entries at a time, each stretch with a directory
// of its own: an entry that fails to inflate spends its handle, and the next handle starts at
// the entry after it. The stretch after a failure is one entry long, and doubles after each
// stretch read without one, up to this many: a handle's directory costs in all no more than
// twice the entries read through it, however many of them fail.
constexpr std::size_t longest_zip_stretch = 64;
// How long a read waits on a pipe's writer before it looks whether the scan is to stop.
constexpr int pipe_wait_ms = 200;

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

// Reads from a pipe or a device, waiting for a writer that is there but has written nothing
// yet (the file is opened without waiting, and a FIFO without any writer reads as its end).
ssize_t read_in_order(int descriptor, unsigned char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = read(descriptor, into, size);
        if (got >= 0) return got;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (interrupting_signal() != 0) {
            errno = EINTR;
            return -1;
        }
        if (errno != EINTR) {
            pollfd wanted{descriptor, POLLIN, 0};
            poll(&wanted, 1, pipe_wait_ms);
        }
    }
}

// Where the archive's bytes are: a file read at any position, a pipe or device read in order,
// or memory.
struct Source {
    int descriptor = -1;
    bool seekable = false;  // a regular file, or memory
    std::span<const unsigned char> memory;
    std::uint64_t size = 0;  // of a seekable one

    bool in_memory() const { return descriptor < 0; }

    bool read_at(std::uint64_t offset, std::span<unsigned char> into) const {
        if (offset > size || into.size() > size - offset) return false;
        if (in_memory()) {
            std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
            return true;
        }
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t got = pread(descriptor, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
};

// What one libarchive handle reads: the source's bytes up to `shown`, then `tail` after them
// (a zip's stretch of directory and its end record), as one file.
struct View {
    const Source* source = nullptr;
    std::uint64_t shown = 0;
    std::vector<unsigned char> tail;
    std::uint64_t position = 0;
    // The blocks last read from a file, which the handles of a zip share: each handle reads
    // the file's start and its end before it seeks to a local header, often in a block that the
    // handle before it had.
    struct Block {
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t used = 0;  // when it was last used
        std::unique_ptr<unsigned char[]> bytes;
        bool holds(std::uint64_t offset) const { return bytes && offset >= start && offset - start < length; }
    };
    std::array<Block, 4> blocks;
    std::uint64_t uses = 0;
    std::unique_ptr<unsigned char[]> block;  // of a pipe

    std::uint64_t size() const { return shown + tail.size(); }

    la_ssize_t read(archive* handle, const void** into) {
        if (!source->seekable) return read_stream(handle, into);
        if (position >= size()) return 0;
        if (position >= shown) {
            *into = tail.data() + (position - shown);
            const std::uint64_t got = size() - position;
            position = size();
            return static_cast<la_ssize_t>(got);
        }
        if (source->in_memory()) {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(shown - position, file_block_size));
            *into = source->memory.data() + position;
            position += wanted;
            return static_cast<la_ssize_t>(wanted);
        }
        const Block* found = block_at(position);
        if (found == nullptr) return failed(handle);
        const std::uint64_t got = std::min(found->start + found->length, shown) - position;
        *into = found->bytes.get() + (position - found->start);
        position += got;
        return static_cast<la_ssize_t>(got);
    }

    // The block that holds the offset of the file, read if none does; null, with errno set,
    // when it cannot be read.
    const Block* block_at(std::uint64_t offset) {
        for (Block& held : blocks) {
            if (held.holds(offset)) {
                held.used = ++uses;
                return &held;
            }
        }
        Block& block_read = *std::min_element(blocks.begin(), blocks.end(),
                                              [](const Block& a, const Block& b) { return a.used < b.used; });
        if (!block_read.bytes) block_read.bytes = make_uninitialised_array<unsigned char>(file_block_size);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(source->size - offset, file_block_size));
        for (;;) {
            const ssize_t got = pread(source->descriptor, block_read.bytes.get(), wanted, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return nullptr;
            if (got == 0) {
                errno = EIO;  // the file is shorter than it was
                return nullptr;
            }
            block_read.start = offset;
            block_read.length = static_cast<std::size_t>(got);
            block_read.used = ++uses;
            return &block_read;
        }
    }

    // Bytes of the source, from the blocks held or read where they fit in one.
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) {
        if (!source->in_memory() && offset < source->size && into.size() <= file_block_size) {
            const Block* found = block_at(offset);
            if (found != nullptr && into.size() <= found->length - (offset - found->start)) {
                std::copy_n(found->bytes.get() + (offset - found->start), into.size(), into.begin());
                return true;
            }
        }
        return source->read_at(offset, into);
    }

    la_ssize_t read_stream(archive* handle, const void** into) {
        if (!block) block = make_uninitialised_array<unsigned char>(file_block_size);
        const ssize_t got = read_in_order(source->descriptor, block.get(), file_block_size);
        if (got < 0) return failed(handle);
        *into = block.get();
        return got;
    }

    static la_ssize_t failed(archive* handle) {
        const int error_number = errno;
        archive_set_error(handle, error_number, "%s", package::IoFailure::from_error_number(error_number).description().c_str());
        return -1;
    }

    la_int64_t seek(la_int64_t offset, int whence) {
        const auto base = static_cast<la_int64_t>(whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : size());
        const la_int64_t target = base + offset;
        if (target < 0) return ARCHIVE_FATAL;
        position = std::min(static_cast<std::uint64_t>(target), size());
        return static_cast<la_int64_t>(position);
    }

    la_int64_t skip(la_int64_t request) {
        if (!source->seekable || request <= 0) return 0;
        const std::uint64_t skipped = std::min(static_cast<std::uint64_t>(request), size() - std::min(position, size()));
        position += skipped;
        return static_cast<la_int64_t>(skipped);
    }
};

la_ssize_t read_view(archive* handle, void* view, const void** into) { return static_cast<View*>(view)->read(handle, into); }
la_int64_t seek_view(archive*, void* view, la_int64_t offset, int whence) {
    return static_cast<View*>(view)->seek(offset, whence);
}
la_int64_t skip_view(archive*, void* view, la_int64_t request) { return static_cast<View*>(view)->skip(request); }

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
