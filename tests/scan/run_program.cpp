/*
 * Runs the scanner as a child process, captures its standard output and error, and reports how it
 * ended and its peak memory. The run function prepares every descriptor before the fork, and the
 * child applies the settings between the fork and execv. The parent then drains a pipe or terminal
 * before it reaps the child, since a child blocked on a full one would not end; temporary files
 * are read after that. The signal helpers watch the child from outside, through its pipe or /proc,
 * to pick the moment of the signal.
 */
#include "tests/scan/run_program.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::scan::testing {

namespace {

// Returns at end of input, which on a pipe comes only when every copy of the write end is closed,
// the caller's own included.
std::string read_all(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // a pseudo-terminal reports EIO once the child has closed it
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The child wrote through a duplicate that shares this descriptor's offset, which therefore stands
// at the end of the output until it is moved back.
std::string read_file_from_start(int descriptor) {
    lseek(descriptor, 0, SEEK_SET);
    return read_all(descriptor);
}

// The file has no name to clean up: the duplicate keeps it alive after fclose, and it vanishes
// when the last descriptor closes. The caller owns the result.
int temporary_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("no temporary file");
    const int descriptor = dup(fileno(file));
    std::fclose(file);
    return descriptor;
}

// Waits until the pipe holds this much (or ten seconds), then sends the signal.
void signal_when_pipe_holds(pid_t child, int pipe_end, std::size_t bytes, int signal) {
    // Nothing reads the pipe during this wait, so the count only grows, up to the pipe's capacity;
    // a larger threshold waits out all 2000 rounds.
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 5) {
        int held = 0;
        if (ioctl(pipe_end, FIONREAD, &held) == 0 && static_cast<std::size_t>(held) >= bytes) break;
        usleep(5000);
    }
    kill(child, signal);
}

// Waits until the child holds open a directory under the prefix (or ten seconds), then sends
// the signal.
void signal_when_listing(pid_t child, const std::string& prefix, int signal) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(child) + "/fd";
    for (int waited_us = 0; waited_us < 10'000'000; waited_us += 100) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            // A descriptor may be closed between the listing and this call; the error is then set
            // and the entry passed over.
            const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.string().starts_with(prefix) && std::filesystem::is_directory(target, error)) {
                kill(child, signal);
                return;
            }
        }
        usleep(100);
    }
    kill(child, signal);
}

}  // namespace

bool wait_until(const std::function<bool()>& condition) {
    for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
        if (condition()) return true;
        usleep(1000);
    }
    // One last check, for a condition that came true during the final sleep.
    return condition();
}

std::string file_content(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The mode becomes 0755, so that a run without root, as another user, can still execute the copy.
std::string copy_program_into(const std::string& directory) {
    const std::filesystem::path copy = std::filesystem::path(directory) / "corvane-scan";
    std::filesystem::copy_file(CORVANE_SCAN_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return copy.string();
}

ProgramRun run_corvane_scan(const std::vector<std::string>& arguments, const RunSettings& settings) {
    const bool on_terminal = settings.err_on_terminal || settings.out_on_terminal;
    int terminal = -1, terminal_end = -1;
    if (on_terminal) {
        // Raw, so that the bytes read are the bytes written (no "\r" added before line ends).
        struct termios raw {};
        cfmakeraw(&raw);
        if (openpty(&terminal, &terminal_end, nullptr, &raw, nullptr) != 0) throw std::runtime_error("no pseudo-terminal");
    }
    int out_pipe[2] = {-1, -1};
    if ((settings.out_to_pipe || settings.out_to_closed_pipe) && pipe(out_pipe) != 0) throw std::runtime_error("no pipe");
    // With no reader left before the child starts, its first write to standard output meets a
    // broken pipe.
    if (settings.out_to_closed_pipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    // The first setting that applies wins: terminal, pipe, temporary file, then the named file,
    // whose content is not copied into the result.
    const int out = settings.out_on_terminal                                  ? terminal_end
                    : settings.out_to_pipe || settings.out_to_closed_pipe ? out_pipe[1]
                    : settings.out_file.empty()
                        ? temporary_file()
                        : open(settings.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = settings.err_on_terminal ? terminal_end : temporary_file();

    // A duplicate, so that closing it below leaves the caller's descriptor open. The offset is
    // shared, however: the rewind moves the caller's too.
    const int in = settings.in_descriptor >= 0 ? dup(settings.in_descriptor) : temporary_file();
    if (settings.in_descriptor < 0 && !settings.in.empty() &&
        write(in, settings.in.data(), settings.in.size()) != static_cast<ssize_t>(settings.in.size()))
        throw std::runtime_error("cannot write the standard input");
    lseek(in, 0, SEEK_SET);

    std::vector<char*> argv;
    std::string program = settings.program.empty() ? CORVANE_SCAN_BINARY : settings.program;
    argv.push_back(program.data());
    // execv takes pointers to mutable characters. The copies are complete before any pointer is
    // taken, as a growing vector would move the strings.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Root reads everything: as "nobody", a file without read permission stays unreadable.
        constexpr uid_t nobody = 65534;
        // The group goes first, because after setuid the process may no longer change it. Exit
        // statuses 124 to 127 tell a failed setup step from the program's own result.
        if (settings.without_root && geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(125);
        if (chdir(settings.working_directory.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (terminal >= 0) close(terminal);
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        for (const int descriptor : {in, out, err})
            if (descriptor > 2) close(descriptor);
        // Removed before the case's own variables are added, so a case can still set it.
        unsetenv("NO_COLOR");
        // An ignored signal stays ignored across execv, so the test runner's dispositions would
        // otherwise reach the program.
        for (const int inherited : {SIGPIPE, SIGINT, SIGTERM}) std::signal(inherited, SIG_DFL);
        for (const std::string& variable : settings.environment) putenv(const_cast<char*>(variable.c_str()));
        // Set after the change of user, since this limit counts the processes of the real user and
        // does not bind root.
        if (settings.process_limit != 0) {
            const struct rlimit limit {settings.process_limit, settings.process_limit};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(124);
        }
        if (settings.address_space_limit != 0) {
            const struct rlimit limit {settings.address_space_limit, settings.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
        }
        if (settings.open_files_soft_limit != 0) {
            const struct rlimit limit {settings.open_files_soft_limit, settings.open_files_hard_limit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
        }
        execv(argv[0], argv.data());
        // Unlike exit, this runs none of the handlers copied from the parent and flushes none of
        // its buffers.
        _exit(127);
    }

    close(in);
    // Kills the program when it is still running at the deadline.
    std::mutex watch_mutex;
    std::condition_variable ended;
    bool waited_for = false;
    std::thread watchdog;
    // Started before any read, because reading blocks until the child closes its output, and the
    // kill is what ends that for a hung child.
    if (settings.seconds_before_kill > 0) {
        watchdog = std::thread([&] {
            std::unique_lock lock(watch_mutex);
            if (!ended.wait_for(lock, std::chrono::seconds(settings.seconds_before_kill), [&] { return waited_for; }))
                kill(child, SIGKILL);
        });
    }
    if (settings.while_running) settings.while_running(child);
    ProgramRun run;
    const bool piped = settings.out_to_pipe || settings.out_to_closed_pipe;
    // While the parent held this write end, the read below would never see the end.
    if (piped) close(out_pipe[1]);
    if (!settings.signal_when_listing.empty()) signal_when_listing(child, settings.signal_when_listing, settings.signal);
    if (settings.out_to_pipe) {
        if (settings.signal != 0) {
            signal_when_pipe_holds(child, out_pipe[0], settings.signal_after_bytes, settings.signal);
        }
        run.out = read_all(out_pipe[0]);
        close(out_pipe[0]);
    }
    if (on_terminal) {
        close(terminal_end);
        (settings.out_on_terminal ? run.out : run.err) = read_all(terminal);
        close(terminal);
    }
    int status = 0;
    struct rusage usage {};
    // Unlike waitpid, this also gives the resource usage of this one child.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (watchdog.joinable()) {
        {
            std::lock_guard lock(watch_mutex);
            waited_for = true;
        }
        ended.notify_all();
        watchdog.join();
    }
    // An exit with 3 gives 3 and 0; a kill by the watchdog gives -1 and SIGKILL.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.peak_memory_kib = usage.ru_maxrss;
    if (!settings.out_on_terminal && !piped) {
        if (settings.out_file.empty()) run.out = read_file_from_start(out);
        close(out);
    }
    if (!settings.err_on_terminal) {
        run.err = read_file_from_start(err);
        close(err);
    }
    return run;
}

}  // namespace corvane::scan::testing
