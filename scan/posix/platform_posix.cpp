#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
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

void note_interrupt(int signal) { interrupt_signal.store(signal); }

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
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on after the handler; the next such signal ends the process.
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupting_signal() { return interrupt_signal.load(std::memory_order_relaxed); }

bool is_terminal(std::FILE* stream) {
    const int descriptor = fileno(stream);
    return descriptor >= 0 && isatty(descriptor) == 1;
}

}  // namespace corvane::scan
