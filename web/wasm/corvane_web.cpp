// The page's way into the readings: a package's bytes in, the line that corvane-scan --deep
// --format=json writes for it out, so that the page and the scanner say the same thing.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "scan/file_check.h"
#include "scan/json_lines.h"

namespace {

using corvane::scan::FileResult;
using corvane::scan::Verdict;

// What the last call gave: its JSON line, and how the summary counts it. One module per worker,
// one call at a time, so one place for each is enough.
std::string last_line;
int last_class = 0;

// How a verdict counts in the summary: 0 passed, 1 a problem (a package cut short or an entry
// over the bound too), 2 unreadable; plus 4 when the deep reading found faults.
int summary_class(const FileResult& result) {
    int counted = 0;
    switch (result.verdict) {
    case Verdict::passed: counted = 0; break;
    case Verdict::problem:
    case Verdict::cut_short: counted = 1; break;
    case Verdict::unreadable: counted = 2; break;
    }
    return counted | (result.has_findings() ? 4 : 0);
}

const char* keep(const FileResult& result) {
    last_line = corvane::scan::json_line(result, true);
    last_class = summary_class(result);
    return last_line.c_str();
}

}  // namespace

extern "C" {

// Checks size bytes at bytes, named path (UTF-8), with the deep reading. Returns the JSON line,
// valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* corvane_check(const char* path, const unsigned char* bytes, std::size_t size) {
    corvane::scan::FileCheckOptions options;
    options.deep = true;
    return keep(corvane::scan::check_memory(path, std::span<const unsigned char>(bytes, size), options));
}

// The verdict of a file that was not checked: one larger than the bound, an archive that could
// not be read, a file the browser could not read (unreadable, when unreadable is not 0).
EMSCRIPTEN_KEEPALIVE const char* corvane_not_checked(const char* path, const char* reason, int unreadable) {
    return keep(unreadable ? corvane::scan::unreadable_file(path, reason) : corvane::scan::damaged_file(path, reason));
}

// "Entry larger than the bound of N bytes (--max-entry-size), not checked", as the scanner says it.
EMSCRIPTEN_KEEPALIVE const char* corvane_over_the_bound(const char* path, double bound) {
    return corvane_not_checked(path, ("Entry larger than the bound of " + std::to_string(static_cast<std::uint64_t>(bound)) +
                                      " bytes (--max-entry-size), not checked").c_str(), 0);
}

// How the last verdict counts in the summary (see summary_class).
EMSCRIPTEN_KEEPALIVE int corvane_last_class() { return last_class; }

}
