/*
 * Positions and sizes through POSIX calls that take off_t where fseek and ftell take long; tell
 * gives -1 on failure.
 */
#include "checker/file_access.h"

#include <sys/stat.h>

namespace corvane::file_access {

bool seek(std::FILE* file, std::int64_t position) { return fseeko(file, position, SEEK_SET) == 0; }

std::int64_t tell(std::FILE* file) { return ftello(file); }

std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
    const int descriptor = fileno(file);
    struct stat status {};
    // For a pipe or a device, st_size does not tell the length.
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace corvane::file_access
