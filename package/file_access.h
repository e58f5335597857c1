// What the package stream needs of the platform to read an open FILE: 64-bit positioning, the
// file's status, and reads of a file that can only be read forward. One implementation per
// platform, in posix/ and windows/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace corvane::package::file_access {

// Positions the file; false, with errno set, when it refuses.
bool seek(std::FILE* file, std::int64_t position);
// The file's position, or -1 when it has none.
std::int64_t tell(std::FILE* file);

// Reads n bytes from the position on, fewer only at the end of the file or on an error, which
// sets error_number. Where the platform reads at a position (pread), the file's own position
// and its stdio buffer are left alone, so that only the bytes asked for are read.
std::size_t read_at(std::FILE* file, std::int64_t position, unsigned char* destination, std::size_t n,
                    int& error_number);
// The same through stdio: positions the file and reads through its buffer. For a FILE without
// a descriptor (a memory stream), and where the platform has no read at a position.
std::size_t read_at_through_stdio(std::FILE* file, std::int64_t position, unsigned char* destination, std::size_t n,
                                  int& error_number);
// 0 when the file accepts this position (which is not negative), else the error number.
int refusal_of_position(std::FILE* file, std::int64_t position);

// How the file can be read: positioned anywhere, or only forward, as a pipe or a socket (which
// end) or a character device (a terminal, /dev/zero, which may never end).
enum class FileKind { seekable, pipe, device };
struct FileStatus {
    FileKind kind = FileKind::seekable;
    std::optional<std::uint64_t> regular_size;  // the size of a plain file; nothing for any other
};
// Asked of the open file once (one fstat): a stream without a descriptor is seekable, of no size.
FileStatus status_of(std::FILE* file);
// Reads what the file's descriptor has, at most n bytes, waiting until it has some: more than 0
// bytes, 0 at the end, -1 with error_number set on an error. A descriptor opened without
// blocking is waited on too, so that a pipe that is empty for a moment is not an error.
std::ptrdiff_t read_some(std::FILE* file, unsigned char* destination, std::size_t n, int& error_number);

}  // namespace corvane::package::file_access
