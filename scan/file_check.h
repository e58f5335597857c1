// Checks one file with the package check and turns its verdict into the scanner's.
#pragma once

#include <span>
#include <string>

namespace corvane::scan {

enum class Verdict { passed, problem, unreadable };

struct FileResult {
    std::string path;
    Verdict verdict = Verdict::passed;
    std::string text;     // the problem box's text, or the "I/O Error" box's text
    std::string console;  // what corvane writes for the file, when it was asked for
};

// Opens the file read-only, checks it and closes it. Safe to call from several threads at once.
FileResult check_file(const std::string& path, bool keep_console);

// Checks a package held in memory (an archive's entry); path is what its verdict shows.
FileResult check_memory(const std::string& path, std::span<const unsigned char> bytes, bool keep_console);

// A file that did not get as far as being opened.
FileResult unreadable_file(const std::string& path, const std::string& reason);

}  // namespace corvane::scan
