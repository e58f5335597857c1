// The archive reader over libarchive.
#include "scan/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/uninitialised_array.h"
#include "package/io_failure.h"

namespace corvane::scan {

const bool archives_supported = true;

namespace {

// The first buffer for an entry's bytes; it doubles from there as they arrive.
constexpr std::size_t first_buffer = 64 * 1024;
// How much libarchive reads from the archive file at a time.
constexpr std::size_t file_block_size = 64 * 1024;

std::string error_text(archive* handle) {
    if (const char* text = archive_error_string(handle)) return text;
    if (archive_errno(handle) != 0) return package::IoFailure::from_error_number(archive_errno(handle)).description();
    return "Unknown archive error";
}

archive* new_reader() {
    archive* handle = archive_read_new();
    archive_read_support_filter_all(handle);
    archive_read_support_format_all(handle);
    return handle;
}

// Files only: a hard link in a tar archive carries no bytes of its own.
bool holds_file(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != 0) return false;
    const bool has_bytes = !archive_entry_size_is_set(entry) || archive_entry_size(entry) > 0;
    return archive_entry_hardlink(entry) == nullptr || has_bytes;
}

std::string name_of(archive_entry* entry) {
    if (const char* name = archive_entry_pathname_utf8(entry)) return name;
    if (const char* name = archive_entry_pathname(entry)) return name;
    return {};
}

}  // namespace

struct ArchiveReader::State {
    archive* handle = nullptr;
    int descriptor = -1;                      // the archive's file, or
    std::span<const unsigned char> memory;    // the archive's bytes
    std::uint64_t headers_read = 0;           // entries of every kind walked so far
    bool reopen = false;                      // the handle failed inside an entry that can be stepped over
    std::uint64_t bound = 0;
    bool finished = false;
    std::optional<ArchiveFailure> failure;
    std::string name;
    archive_entry* entry = nullptr;
    std::optional<std::string> header_failure;  // the current entry's header could not be read
    bool in_nameless_damage = false;             // the last header was damage without an entry's name
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t capacity = 0;

    ~State() {
        if (handle != nullptr) archive_read_free(handle);
        if (descriptor >= 0) close(descriptor);
    }

    // A new handle on the archive's start; false, with the failure set, when it cannot be opened.
    bool open() {
        if (handle != nullptr) archive_read_free(handle);
        handle = new_reader();
        const int status = descriptor >= 0 ? archive_read_open_fd(handle, descriptor, file_block_size)
                                           : archive_read_open_memory(handle, memory.data(), memory.size());
        if (status == ARCHIVE_OK) return true;
        fail(error_text(handle));
        return false;
    }

    // After a failure inside a zip entry the handle is spent, but the entries after it can still
    // be found: a new handle passes over the entries walked so far, which in a zip costs a seek
    // each. In a compressed stream the damage would reach every later entry anyway.
    bool can_step_over_failure() const {
        return (archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    }

    bool reopen_after_failure() {
        reopen = false;
        if (descriptor >= 0 && lseek(descriptor, 0, SEEK_SET) != 0) {
            fail(package::IoFailure::from_error_number(errno).description());
            return false;
        }
        if (!open()) return false;
        for (std::uint64_t i = 0; i < headers_read; ++i) {
            const int status = archive_read_next_header(handle, &entry);
            if (status == ARCHIVE_EOF) {
                finished = true;
                return false;
            }
            if (status == ARCHIVE_FATAL) {
                fail(error_text(handle));
                return false;
            }
        }
        return true;
    }

    // A fatal failure leaves nothing more to read through this handle.
    void note_failure(la_ssize_t status) {
        if (status != ARCHIVE_FATAL) return;
        if (can_step_over_failure()) {
            reopen = true;
        } else {
            finished = true;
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
        auto buffer_now = make_uninitialised_array<unsigned char>(larger);
        if (used > 0) std::copy(buffer.get(), buffer.get() + used, buffer_now.get());
        buffer = std::move(buffer_now);
        capacity = larger;
    }

    EntryContent failed_read(la_ssize_t status) {
        std::string reason = error_text(handle);
        note_failure(status);
        return EntryFailed{std::move(reason)};
    }

    EntryContent read_data();
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

ArchiveReader ArchiveReader::from_file(const std::string& path, std::uint64_t max_entry_size) {
    auto state = std::make_unique<State>();
    state->bound = max_entry_size;
    state->descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (state->descriptor < 0) {
        state->fail(package::IoFailure::from_error_number(errno).description(), true);
        return ArchiveReader(std::move(state));
    }
    state->open();
    return ArchiveReader(std::move(state));
}

ArchiveReader ArchiveReader::from_memory(std::span<const unsigned char> bytes, std::uint64_t max_entry_size) {
    auto state = std::make_unique<State>();
    state->bound = max_entry_size;
    state->memory = bytes;
    state->open();
    return ArchiveReader(std::move(state));
}

bool ArchiveReader::next_entry() {
    State& s = *state_;
    while (!s.finished) {
        s.header_failure.reset();
        if (s.reopen && !s.reopen_after_failure()) break;
        const int status = archive_read_next_header(s.handle, &s.entry);
        if (status != ARCHIVE_EOF && status != ARCHIVE_FATAL) ++s.headers_read;
        if (status == ARCHIVE_EOF) {
            s.finished = true;
        } else if (status == ARCHIVE_FATAL) {
            s.fail(error_text(s.handle));
        } else if (status == ARCHIVE_FAILED || status == ARCHIVE_RETRY) {
            // This entry is lost; the walk can go on after it. A tar's reader looks for the next
            // header block by block, failing at each: such a stretch is one failure.
            std::string name = name_of(s.entry);
            const bool nameless = name.empty();
            if (nameless && s.in_nameless_damage) continue;
            s.in_nameless_damage = nameless;
            s.name = std::move(name);
            s.header_failure = error_text(s.handle);
            return true;
        } else {  // ARCHIVE_OK, or a warning about the header
            s.in_nameless_damage = false;
            if (holds_file(s.entry)) {
                s.name = name_of(s.entry);
                return true;
            }
        }
    }
    return false;
}

const std::string& ArchiveReader::entry_name() const { return state_->name; }

bool ArchiveReader::skips_entries_cheaply() const {
    const State& s = *state_;
    return s.descriptor >= 0 && s.handle != nullptr && !s.finished && s.can_step_over_failure();
}

std::uint64_t ArchiveReader::file_size() const {
    struct stat status {};
    if (state_->descriptor < 0 || fstat(state_->descriptor, &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

const std::optional<ArchiveFailure>& ArchiveReader::failure() const { return state_->failure; }

EntryContent ArchiveReader::read_entry() {
    State& s = *state_;
    if (s.header_failure) return EntryFailed{*s.header_failure};
    if (archive_entry_size_is_set(s.entry) && static_cast<std::uint64_t>(archive_entry_size(s.entry)) > s.bound)
        return EntryTooLarge{s.bound};
    return s.read_data();
}

EntryContent ArchiveReader::State::read_data() {
    const std::size_t limit = static_cast<std::size_t>(bound);
    std::size_t used = 0;
    try {
        for (;;) {
            if (used == capacity) {
                // Full: one byte more says whether the entry goes on, before any more room is had.
                unsigned char probe = 0;
                const la_ssize_t more = archive_read_data(handle, &probe, 1);
                if (more == 0) break;
                if (more < 0) return failed_read(more);
                if (capacity >= limit) return EntryTooLarge{bound};
                grow(used, limit);
                buffer[used++] = probe;
                continue;
            }
            const la_ssize_t got = archive_read_data(handle, buffer.get() + used, capacity - used);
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
