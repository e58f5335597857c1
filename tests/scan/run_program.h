// Runs the built corvane-scan as a child process and collects what it did.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::scan::testing {

struct ProgramRun {
    int exit_status = -1;  // -1 when it did not exit normally
    int killed_by = 0;     // the signal that ended it, when one did
    std::string out;
    std::string err;
    long peak_memory_kib = 0;  // the child's peak resident set
};

struct RunSettings {
    std::string working_directory = ".";
    bool err_on_terminal = false;           // standard error on a pseudo-terminal (run.err reads it)
    bool out_on_terminal = false;           // standard output on one (run.out reads it; with
                                            // err_on_terminal the same one, all in run.out)
    std::string out_file;                   // standard output to this file instead of being collected
    bool without_root = false;              // run as "nobody" when the test runs as root
    std::string program;                    // another copy of the program to run; default: the built one
    std::string in;                         // what the program reads on standard input
    // Set in the program's environment ("NAME=value"); NO_COLOR is taken out of it unless set here.
    std::vector<std::string> environment;
    // When not 0, the limit of open files that the program starts with (soft and hard).
    unsigned long open_files_soft_limit = 0, open_files_hard_limit = 0;
    unsigned long process_limit = 0;        // when not 0, RLIMIT_NPROC (threads count too)
    unsigned long address_space_limit = 0;  // when not 0, RLIMIT_AS, in bytes
    bool out_to_pipe = false;               // standard output into a pipe that run.out reads
    bool out_to_closed_pipe = false;        // into a pipe whose reading end is closed
    // With out_to_pipe: once this much output waits in the pipe (the program is then held up
    // writing more), send it this signal, then read on.
    std::size_t signal_after_bytes = 0;
    int signal = 0;
    // When not empty: send the signal as soon as the program holds a directory open whose path
    // starts with this (a walk has begun), whatever the output goes to.
    std::string signal_when_listing;
    // When not -1, standard input is this descriptor (a pipe whose writing end the test holds,
    // say) instead of `in`. What the test holds should be close-on-exec, or the program holds it
    // too.
    int in_descriptor = -1;
    // Called with the program's process id once it has started, before it is waited for: to feed
    // it, watch it and send it signals.
    std::function<void(pid_t)> while_running;
    // When not 0, the program is killed (SIGKILL) if it has not ended this many seconds after it
    // started: a hang fails the test instead of holding it up.
    int seconds_before_kill = 0;
};

// Waits until the condition holds, looking every millisecond, for ten seconds at most; whether
// it came to hold.
bool wait_until(const std::function<bool()>& condition);
// The whole content of a file, empty when it cannot be read.
std::string file_content(const std::string& path);

// Copies the built program into the directory, executable by everyone, and returns the copy's
// path: "nobody" may not reach the build tree.
std::string copy_program_into(const std::string& directory);

ProgramRun run_corvane_scan(const std::vector<std::string>& arguments, const RunSettings& settings = {});

}  // namespace corvane::scan::testing
