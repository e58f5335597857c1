#include "scan/file_check.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "checker/package_check.h"
#include "checker/package_reader.h"
#include "checker/user_interface.h"
#include "scan/file_walk.h"

namespace corvane::scan {

namespace {

// Thrown where corvane would end the process: only the check of this one file ends.
struct CheckEnded {};

// Keeps the console text, when asked to, and the last box. A box followed by the end of the
// process was the "I/O Error" box; a box after which the check returns was a problem box.
class FileUi final : public UserInterface {
public:
    explicit FileUi(std::string* console) : console_(console) {}

    void write(std::string_view text) override {
        if (console_ != nullptr) console_->append(text);
    }
    void show_box(std::string_view text, std::string_view, BoxIcon) override { last_box_text.assign(text); }
    [[noreturn]] void end_process(int) override { throw CheckEnded{}; }

    std::string last_box_text;

private:
    std::string* console_;
};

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
    FileUi ui(keep_console ? &result.console : nullptr);
    const SplitPath split = split_path(path);
    try {
        PackageStream stream(file);
        if (check_package(stream, split.directory, split.name, ui) != 0) {
            result.verdict = Verdict::problem;
            result.text = ui.last_box_text;
        }
    } catch (const CheckEnded&) {
        result.verdict = Verdict::unreadable;
        result.text = ui.last_box_text;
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
