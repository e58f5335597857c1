// What corvane-scan needs of the operating system, in one place: each platform's folder
// implements it (scan/posix/, scan/windows/). Paths are UTF-8 text throughout the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scan {

// The program's arguments after its name, as UTF-8 (Windows: from the wide command line), with
// standard output made ready for UTF-8 verdicts.
std::vector<std::string> program_arguments(int argc, char** argv);

// The PATH that names standard input, as GNU programs take it: the package read from there is
// checked, under this name.
constexpr std::string_view standard_input_path = "-";

// What the walk needs to know of a file.
enum class FileKind { regular, directory, symlink, other };
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileIdentity&) const = default;
};
struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    FileIdentity identity;
    std::uint64_t names = 1;  // hard links
};

// The status of the file at path, of a link itself unless follow_links; false, with errno set
// (ENOENT, EACCES, ELOOP, ...), when there is none. Of standard_input_path: standard input's.
bool file_status(const std::string& path, bool follow_links, FileStatus& status);

// Opens a package file for reading, without waiting for a writer of a FIFO; null, with errno
// set, when it cannot be opened. standard_input_path gives a stream of its own over standard
// input, which is read as far as the check goes.
std::FILE* open_package_file(const std::string& path);

// The longest path the system takes, in bytes: a longer listed path is refused unread.
std::size_t longest_path();

// Opens a list of paths (--files-from) for reading, standard input for standard_input_path, and
// without waiting for the writer of a FIFO: read_list waits for it. -1, with errno set, when it
// cannot be opened.
int open_list(const std::string& path);
// Closes it, unless it is standard input.
void close_list(int list);
// Reads at most size bytes of the list, waiting until some have come: the number read; 0 at the
// end of the list; -1 with errno set when the read failed, or to EINTR when the scan was
// interrupted while it waited.
std::ptrdiff_t read_list(int list, char* buffer, std::size_t size);

// A path as std::filesystem takes it, and the text of one.
std::filesystem::path filesystem_path(const std::string& path);
std::string path_text(const std::filesystem::path& path);

// The path with the platform's separators written as '/', as the name filters match it.
std::string generic_path(std::string path);

// The path as a verdict line shows it: control bytes escaped (printable_text), and on Windows,
// where a name cannot hold one, a backslash shown as the separator it is.
std::string printable_path(std::string_view path);

// Raises the soft limit of open files toward the hard one and tells how many files and
// directories the scan may keep open at once: the limit, less what is open already and a few
// for the rest of the process.
std::size_t descriptors_for_scan();

// The machine's memory in bytes; 0 when it cannot be told.
std::uint64_t physical_memory();

// Whether the stream goes to a terminal.
bool is_terminal(std::FILE* stream);
// Whether it goes into a pipe or a socket, whose reader may put it on a terminal.
bool is_pipe(std::FILE* stream);

// From now on SIGINT and SIGTERM (or the platform's like) ask the scan to stop rather than end
// the process, the second time too, so that what is known is still printed.
void stop_on_interrupt();
// Ends what read_list needs to wake on such a signal, once the scan is over.
void stop_waking_on_interrupt();
// The first signal that asked the scan to stop, or 0. Safe to ask from any thread.
int interrupting_signal();

// Makes the threads started from now on allocate from the heaps there are rather than each from
// one of its own: glibc reserves 64 MiB of address space for each thread's heap, which a process
// short of address space (one that could not start all its threads) cannot spare.
void share_heaps_between_threads();

}  // namespace corvane::scan
