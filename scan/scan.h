// corvane-scan: checks many package files from the command line, on every processor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::scan {

// Runs one scan with these arguments (the program name left out), writing the verdicts and the
// summary to out and usage errors and the progress line to err. Returns the exit status: 0 when
// every file passed, 1 otherwise, 2 for a wrong command line or output that could not be written.
int run_scan(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

}  // namespace corvane::scan
