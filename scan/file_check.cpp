#include "scan/file_check.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "checker/package_reader.h"

namespace corvane::scan {

namespace {

// Read-only, and without waiting: a FIFO named on the command line reads as empty rather than
// holding up the scan.
std::FILE* open_read_only(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

// Checks the package open in the file, which stays open.
FileResult check_open_file(const std::string& path, std::FILE* file, bool keep_console) {
    FileResult result{path, Verdict::passed, {}, {}};
    StringConsole console(keep_console ? &result.console : nullptr);
    try {
        PackageStream stream(file);
        const CheckVerdict verdict = judge_package(stream, console);
        if (verdict.outcome == CheckVerdict::Outcome::problem) {
            result.verdict = Verdict::problem;
            result.text = problem_text(verdict.problem);
        } else if (verdict.outcome == CheckVerdict::Outcome::io_failure) {
            result.verdict = Verdict::unreadable;
            result.text = verdict.failure->description();
        }
    } catch (const std::exception& failure) {
        result.verdict = Verdict::unreadable;
        result.text = failure.what();
    }
    return result;
}

}  // namespace

FileResult unreadable_file(const std::string& path, const std::string& reason) {
    return {path, Verdict::unreadable, reason, {}};
}

FileResult check_file(const std::string& path, bool keep_console) {
    std::FILE* file = open_read_only(path);
    if (file == nullptr) return unreadable_file(path, IoFailure::from_error_number(errno).description());
    FileResult result = check_open_file(path, file, keep_console);
    std::fclose(file);
    return result;
}

FileResult check_memory(const std::string& path, std::span<const unsigned char> bytes, bool keep_console) {
    // Opened for reading only: the bytes are never written. An empty entry still needs an address.
    static unsigned char no_bytes[1] = {0};
    void* start = bytes.empty() ? no_bytes : const_cast<unsigned char*>(bytes.data());
    std::FILE* file = fmemopen(start, bytes.size(), "rb");
    if (file == nullptr) return unreadable_file(path, IoFailure::from_error_number(errno).description());
    FileResult result = check_open_file(path, file, keep_console);
    std::fclose(file);
    return result;
}

}  // namespace corvane::scan
