// Reading at a position through stdio, which both platforms use for some files.
#include "package/file_access.h"

#include <cerrno>
#include <cstdio>

namespace corvane::package::file_access {

std::size_t read_at_through_stdio(std::FILE* file, std::int64_t position, unsigned char* destination, std::size_t n,
                                  int& error_number) {
    if (!seek(file, position)) {
        error_number = errno;
        return 0;
    }
    const std::size_t got = std::fread(destination, 1, n, file);
    if (got < n && std::ferror(file)) {
        error_number = errno;
        std::clearerr(file);
    }
    return got;
}

}  // namespace corvane::package::file_access
