// corvane-scan on Windows: the wide command line and file names as UTF-8, file identities from
// the volume and file index, and the C runtime's limit of open streams.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include "common/printable_text.h"
#include "scan/platform.h"

namespace corvane::scan {

namespace {

// Streams the C runtime may have open at once, asked for; and kept free for the rest.
constexpr int most_streams_asked_for = 8192;
constexpr std::size_t reserved_streams = 16;

std::wstring wide_of(std::string_view text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string utf8_of(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

// The C library's number for a Win32 error, so that the verdicts read as on other systems.
int error_number_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
    }
}

// Verdicts go out as UTF-8 bytes, line ends as they are; a console shows them as UTF-8, with
// the escape sequences of colour understood.
void prepare_output() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE console = GetStdHandle(which);
        DWORD mode = 0;
        if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode))
            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

std::atomic<int> interrupt_signal{0};

// Ctrl+C and Ctrl+Break ask the scan to stop, as SIGINT does elsewhere, closing the console as
// SIGTERM does; a second time changes nothing, so that what is known is still printed.
BOOL WINAPI note_interrupt(DWORD event) {
    int none = 0;
    interrupt_signal.compare_exchange_strong(none, event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

}  // namespace

std::vector<std::string> program_arguments(int, char**) {
    prepare_output();
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::uint64_t physical_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<std::uint64_t>(status.ullTotalPhys) : 0;
}

std::size_t descriptors_for_scan() {
    const int granted = _setmaxstdio(most_streams_asked_for);
    const auto most = static_cast<std::size_t>(granted > 0 ? granted : _getmaxstdio());
    return most > reserved_streams ? most - reserved_streams : 1;
}

bool is_terminal(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _isatty(descriptor) != 0;
}

bool is_pipe(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) == FILE_TYPE_PIPE;
}

void stop_on_interrupt() {
    interrupt_signal.store(0);
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

void stop_waking_on_interrupt() {}

int interrupting_signal() { return interrupt_signal.load(std::memory_order_relaxed); }

namespace {

// The size, the identity (volume and file index) and the number of names of an open file.
void take_size_and_identity(const BY_HANDLE_FILE_INFORMATION& information, FileStatus& status) {
    status.size = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    status.identity = {information.dwVolumeSerialNumber,
                       std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    status.names = information.nNumberOfLinks;
}

}  // namespace

// Standard input: a disk file has an identity, a pipe or a console none.
bool standard_input_status(FileStatus& status) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) {
        errno = EBADF;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    status = FileStatus{};
    if (GetFileType(input) == FILE_TYPE_DISK && GetFileInformationByHandle(input, &information) != 0) {
        status.kind = FileKind::regular;
        take_size_and_identity(information, status);
    }
    return true;
}

bool file_status(const std::string& path, bool follow_links, FileStatus& status) {
    if (path == standard_input_path) return standard_input_status(status);
    // Attributes only: no sharing mode of another program's handle stands in the way.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file = CreateFileW(wide_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = error_number_of(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    const DWORD type = GetFileType(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!known) {
        errno = error_number_of(error);
        return false;
    }
    const DWORD attributes = information.dwFileAttributes;
    status.kind = !follow_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::symlink
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0                    ? FileKind::directory
                  : type == FILE_TYPE_DISK                                          ? FileKind::regular
                                                                                    : FileKind::other;
    take_size_and_identity(information, status);
    return true;
}

std::FILE* open_package_file(const std::string& path) {
    std::FILE* file = nullptr;
    if (path == standard_input_path) {
        const int descriptor = _dup(_fileno(stdin));
        if (descriptor < 0) return nullptr;
        _setmode(descriptor, _O_BINARY);
        file = _fdopen(descriptor, "rb");
        if (file == nullptr) _close(descriptor);
    } else {
        file = _wfopen(wide_of(path).c_str(), L"rb");
    }
    // The package stream buffers on its own.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// A long path (one that starts with \\?\) has up to 32,767 UTF-16 units; 64 KiB of UTF-8 are taken.
std::size_t longest_path() { return 64 * 1024; }

int open_list(const std::string& path) {
    if (path == standard_input_path) {
        _setmode(_fileno(stdin), _O_BINARY);
        return _fileno(stdin);
    }
    return _wopen(wide_of(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void close_list(int list) {
    if (list != _fileno(stdin)) _close(list);
}

// A console read returns when Ctrl+C is pressed; the interruption is looked at after it.
std::ptrdiff_t read_list(int list, char* buffer, std::size_t size) {
    if (interrupting_signal() != 0) {
        errno = EINTR;
        return -1;
    }
    const int got = _read(list, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
    if (got <= 0 && interrupting_signal() != 0) {
        errno = EINTR;
        return -1;
    }
    return got;
}

std::filesystem::path filesystem_path(const std::string& path) { return std::filesystem::path(wide_of(path)); }

std::string path_text(const std::filesystem::path& path) { return utf8_of(path.native()); }

std::string generic_path(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string printable_path(std::string_view path) {
    std::string shown;
    for (std::size_t start = 0;;) {
        const std::size_t separator = path.find('\\', start);
        shown += printable_text(path.substr(start, separator - start));
        if (separator == std::string_view::npos) return shown;
        shown += '\\';
        start = separator + 1;
    }
}

void share_heaps_between_threads() {}  // the process heap is shared already

}  // namespace corvane::scan
