#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <initializer_list>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/printable_text.h"
#include "scan/platform.h"

namespace corvane::scan {

namespace {

// Descriptors kept free for what else the process opens on the way (a sanitizer's reports,
// the C library's own files).
constexpr std::size_t reserved_descriptors = 4;
// Open descriptors are looked for below this; a process started with others above it is rare.
constexpr int highest_descriptor_looked_at = 4096;
// What one file in flight costs. A sanitized build's runtime tests whether memory can be read
// by writing it to a pipe of its own, two descriptors a time, in every thread that checks.
#ifdef CORVANE_SANITIZED
constexpr std::size_t descriptors_per_file = 3;
#else
constexpr std::size_t descriptors_per_file = 1;
#endif
// Asked for when the hard limit is more than the system grants a process (Linux: nr_open).
constexpr rlim_t most_asked_for = 1 << 20;

std::size_t descriptors_open_below(rlim_t limit) {
    std::size_t open = 0;
    const int end = limit < static_cast<rlim_t>(highest_descriptor_looked_at) ? static_cast<int>(limit)
                                                                              : highest_descriptor_looked_at;
    for (int descriptor = 0; descriptor < end; ++descriptor)
        if (fcntl(descriptor, F_GETFD) != -1) ++open;
    return open;
}

std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// The handler writes a byte into this pipe, so that a thread waiting for a list in poll() wakes
// whichever thread the signal was delivered to.
std::atomic<int> wake_reading_end{-1}, wake_writing_end{-1};

void note_interrupt(int signal) {
    int none = 0;
    interrupt_signal.compare_exchange_strong(none, signal);
    const int saved_errno = errno;
    if (const int wake = wake_writing_end.load(); wake >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

std::size_t descriptors_for_scan() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
    // The hard limit, or when the system refuses that much (an unlimited hard limit), less.
    for (const rlim_t wanted : {limit.rlim_max, most_asked_for}) {
        if (wanted <= limit.rlim_cur || wanted > limit.rlim_max) continue;
        const struct rlimit raised {wanted, limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
            break;
        }
    }
    const std::size_t open = descriptors_open_below(limit.rlim_cur) + reserved_descriptors;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(1) << 30) return std::size_t{1} << 30;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    return soft > open ? (soft - open) / descriptors_per_file : 1;
}

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool file_status(const std::string& path, bool follow_links, FileStatus& status) {
    struct stat found {};
    const int outcome = path == standard_input_path ? fstat(STDIN_FILENO, &found)
                        : follow_links              ? stat(path.c_str(), &found)
                                                    : lstat(path.c_str(), &found);
    if (outcome != 0) return false;
    status.kind = S_ISREG(found.st_mode)   ? FileKind::regular
                  : S_ISDIR(found.st_mode) ? FileKind::directory
                  : S_ISLNK(found.st_mode) ? FileKind::symlink
                                           : FileKind::other;
    status.size = static_cast<std::uint64_t>(found.st_size);
    status.identity = {static_cast<std::uint64_t>(found.st_dev), static_cast<std::uint64_t>(found.st_ino)};
    status.names = static_cast<std::uint64_t>(found.st_nlink);
    return true;
}

// Read-only, and without waiting: a FIFO named on the command line reads as empty rather than
// holding up the scan.
std::FILE* open_package_file(const std::string& path) {
    const int descriptor = path == standard_input_path ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                                       : open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        const int error_number = errno;
        close(descriptor);
        errno = error_number;
        return nullptr;
    }
    // The package stream buffers on its own.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

std::size_t longest_path() { return PATH_MAX - 1; }  // PATH_MAX counts the NUL at the end

// Without O_NONBLOCK, the open of a FIFO would wait for a writer where no signal can stop it.
int open_list(const std::string& path) {
    if (path == standard_input_path) return STDIN_FILENO;
    return open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void close_list(int list) {
    if (list != STDIN_FILENO) close(list);
}

// poll() waits for the list and for the wake pipe at once. Of a FIFO opened without waiting,
// Linux reports no hang-up before its first writer has come, so the wait lasts until a writer
// has written or gone.
std::ptrdiff_t read_list(int list, char* buffer, std::size_t size) {
    for (;;) {
        if (interrupting_signal() != 0) {
            errno = EINTR;
            return -1;
        }
        const int wake = wake_reading_end.load();
        struct pollfd waits[2] = {{list, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(waits, wake >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (waits[0].revents == 0) continue;
        const ssize_t got = read(list, buffer, size);
        if (got >= 0) return got;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
}

std::filesystem::path filesystem_path(const std::string& path) { return std::filesystem::path(path); }

std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::string generic_path(std::string path) { return path; }

std::string printable_path(std::string_view path) { return printable_text(path); }
bool is_pipe(std::FILE* stream) {
    struct stat status {};
    const int descriptor = fileno(stream);
    return descriptor >= 0 && fstat(descriptor, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

void stop_on_interrupt() {
    interrupt_signal.store(0);
    int wake[2] = {-1, -1};
    if (wake_reading_end.load() < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_reading_end.store(wake[0]);
        wake_writing_end.store(wake[1]);
    }
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    // One handler at a time, so that the first signal handled is the one kept.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Reads and writes go on after the handler, so that a verdict line is written whole; only
    // the waits for a list look at the signal (read_list).
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void stop_waking_on_interrupt() {
    const int writing_end = wake_writing_end.exchange(-1);
    const int reading_end = wake_reading_end.exchange(-1);
    if (writing_end >= 0) close(writing_end);
    if (reading_end >= 0) close(reading_end);
}

int interrupting_signal() { return interrupt_signal.load(std::memory_order_relaxed); }

bool is_terminal(std::FILE* stream) {
    const int descriptor = fileno(stream);
    return descriptor >= 0 && isatty(descriptor) == 1;
}

void share_heaps_between_threads() {
#if defined(__GLIBC__)
    // Takes effect while no more than eight heaps have been made, as in a scan whose workers
    // have not allocated yet.
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace corvane::scan
