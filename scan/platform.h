// What corvane-scan needs of the operating system, in one place: each platform's folder
// implements it (scan/posix/ here).
#pragma once

#include <cstddef>
#include <cstdio>

namespace corvane::scan {

// Raises the soft limit of open files toward the hard one and tells how many files and
// directories the scan may keep open at once: the limit, less what is open already and a few
// for the rest of the process.
std::size_t descriptors_for_scan();

// Whether the stream goes to a terminal.
bool is_terminal(std::FILE* stream);
// Whether it goes into a pipe or a socket, whose reader may put it on a terminal.
bool is_pipe(std::FILE* stream);

// From now on SIGINT and SIGTERM (or the platform's like) ask the scan to stop rather than end
// the process; a second one ends it as usual.
void stop_on_interrupt();
// The signal that asked the scan to stop, or 0. Safe to ask from any thread.
int interrupting_signal();

}  // namespace corvane::scan
