/*
 * Gives the file operations on a POSIX system, mostly through the descriptor beneath the FILE.
 * read_at passes the position along with each pread, which leaves the descriptor's own offset
 * alone; read_some consumes the descriptor from where it stands, for files that go forward.
 * Failures are told as errno values, through an out parameter or the result.
 */
#include "package/file_access.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::package::file_access {

bool seek(std::FILE* file, std::int64_t position) { return fseeko(file, position, SEEK_SET) == 0; }

std::int64_t tell(std::FILE* file) { return ftello(file); }

std::size_t read_at(std::FILE* file, std::int64_t position, unsigned char* destination, std::size_t n,
                    int& error_number) {
    const int descriptor = fileno(file);
    if (descriptor < 0) return read_at_through_stdio(file, position, destination, n, error_number);
    std::size_t got = 0;
    // pread may deliver less than was asked, so the loop goes on to n bytes, the end (0) or an
    // error. After an error the bytes already read still count in the result, and error_number
    // tells this short count from one at the end, where it is left untouched.
    while (got < n) {
        const ssize_t part = pread(descriptor, destination + got, n - got, static_cast<off_t>(position) + static_cast<off_t>(got));
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else if (part == 0) {
            break;
        } else if (errno != EINTR) {
            error_number = errno;
            break;
        }
    }
    return got;
}

int refusal_of_position(std::FILE* file, std::int64_t position) {
    if (fileno(file) >= 0) return 0;  // pread takes any position
    return seek(file, position) ? 0 : errno;
}

FileStatus status_of(std::FILE* file) {
    struct stat status {};
    const int descriptor = fileno(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return {};  // a memory stream, say
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return {FileKind::pipe, std::nullopt};
    if (S_ISCHR(status.st_mode)) return {FileKind::device, std::nullopt};
    if (S_ISREG(status.st_mode)) return {FileKind::seekable, static_cast<std::uint64_t>(status.st_size)};
    return {};
}

std::ptrdiff_t read_some(std::FILE* file, unsigned char* destination, std::size_t n, int& error_number) {
    const int descriptor = fileno(file);
    for (;;) {
        const ssize_t got = read(descriptor, destination, n);
        // A count below n is passed on as it is, since a pipe gives what it holds at the moment; 0
        // means the end.
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A writer is there and has written nothing yet. (A FIFO without any writer reads
            // as its end at once, so it never waits here.)
            pollfd wanted{descriptor, POLLIN, 0};
            // The timeout of -1 waits without limit. Whatever poll wakes for, the next read finds
            // out whether it was data, the end or an error.
            if (poll(&wanted, 1, -1) >= 0 || errno == EINTR) continue;
        } else if (errno == EINTR) {
            continue;
        }
        error_number = errno;
        return -1;
    }
}

}  // namespace corvane::package::file_access
