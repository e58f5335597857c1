/*
 * Gives the file operations on the Microsoft C runtime. Positioned reads and positioning go
 * through stdio, while status_of and read_some work on the descriptor beneath the FILE.
 */
#include "package/file_access.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <io.h>
#include <sys/stat.h>

namespace corvane::package::file_access {

bool seek(std::FILE* file, std::int64_t position) { return _fseeki64(file, position, SEEK_SET) == 0; }

std::int64_t tell(std::FILE* file) { return _ftelli64(file); }

std::size_t read_at(std::FILE* file, std::int64_t position, unsigned char* destination, std::size_t n,
                    int& error_number) {
    return read_at_through_stdio(file, position, destination, n, error_number);
}

// The test is a real move: when it succeeds, the file is left standing at the position asked
// about.
int refusal_of_position(std::FILE* file, std::int64_t position) { return seek(file, position) ? 0 : errno; }

FileStatus status_of(std::FILE* file) {
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0) return {};
    // The pipe, device and regular-file kinds have separate bits in this runtime's mode, so a mask
    // test tells them apart.
    if ((status.st_mode & _S_IFIFO) != 0) return {FileKind::pipe, std::nullopt};
    if ((status.st_mode & _S_IFCHR) != 0) return {FileKind::device, std::nullopt};
    if ((status.st_mode & _S_IFREG) != 0) return {FileKind::seekable, static_cast<std::uint64_t>(status.st_size)};
    return {};
}

std::ptrdiff_t read_some(std::FILE* file, unsigned char* destination, std::size_t n, int& error_number) {
    // _read returns its count as an int and takes none above INT_MAX. A wish for 3 GiB therefore
    // asks for 2147483647 bytes, and the caller sees a short count.
    const unsigned int wanted = n < INT_MAX ? static_cast<unsigned int>(n) : INT_MAX;
    const int got = _read(_fileno(file), destination, wanted);
    if (got < 0) error_number = errno;
    return got;
}

}  // namespace corvane::package::file_access
