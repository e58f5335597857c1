// The page's way into the readings: a package's bytes in, the line that corvane-scan --deep
// --format=json writes for it out, so that the page and the scanner say the same thing.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/byte_source.h"

#include "scan/check/file_check.h"
#include "scan/output/json_lines.h"

namespace {

using corvane::scan::FileResult;
using corvane::scan::Verdict;

// The lines of the calls since the page last took them (see corvane_batch): a worker sends its
// lines to the page together, as one Blob made from here. One module per worker, one call at a
// time, so one place is enough.
std::string batch;

// What the last call gave: where its line starts in the batch and its bytes, the line end
// included, and how the summary counts it.
std::size_t last_start = 0;
std::size_t last_length = 0;
int last_class = 0;

// What the page's table shows of the last verdict beside its line, so that the page need not
// search a line of many findings for them: the bytes of the line before its findings, how many
// findings it holds and how many more were left out, and the findings' kinds, each once, one a line.
std::size_t last_head = 0;
std::size_t last_findings = 0;
std::uint64_t last_more = 0;
std::string last_kinds;

// How a verdict counts in the summary: 0 passed, 1 a problem (a package cut short or an entry
// over the bound too), 2 unreadable; plus 4 when the deep reading found faults.
int summary_class(const FileResult& result) {
    int counted = 0;
    switch (result.verdict) {
    case Verdict::passed: counted = 0; break;
    case Verdict::problem:
    case Verdict::damaged: counted = 1; break;
    case Verdict::unreadable: counted = 2; break;
    }
    return counted | (result.has_findings() ? 4 : 0);
}

// The worker's chosen file, read where the check asks, as corvane-scan reads a file with
// positioned reads: the page holds no more of a package than its reading needs.
EM_JS(int, read_chosen_file, (double position, unsigned char* destination, int n), {
    return Module.readChosenFile(position, destination, n);
});

class ChosenFile final : public corvane::package::ByteSource {
public:
    explicit ChosenFile(std::uint64_t size) : size_(size) {}

    Delivery read_at(std::int64_t position, unsigned char* destination, std::size_t n) override {
        const auto from = static_cast<std::uint64_t>(position);
        if (from >= size_) return {0, 0, true};
        const auto count = static_cast<int>(std::min<std::uint64_t>({n, size_ - from, 1u << 30}));
        const int got = read_chosen_file(static_cast<double>(from), destination, count);
        if (got < 0) return {0, EIO, false};
        return {static_cast<std::size_t>(got), 0, from + static_cast<std::uint64_t>(got) == size_};
    }
    int refusal_of_position(std::int64_t) override { return 0; }
    std::optional<std::uint64_t> size(int&) override { return size_; }
    std::optional<std::uint64_t> known_size() const override { return size_; }

private:
    std::uint64_t size_;
};

corvane::fourth::Companion companion_of(int uexp, double uexp_size) {
    if (uexp == 1) return {corvane::fourth::Companion::State::missing, 0};
    if (uexp == 2) return {corvane::fourth::Companion::State::present, static_cast<std::uint64_t>(uexp_size)};
    return {};
}

corvane::scan::FileCheckOptions deep_options() {
    corvane::scan::FileCheckOptions options;
    options.deep = true;
    return options;
}

void keep_findings(const FileResult& result) {
    last_findings = result.deep ? result.deep->findings.size() : 0;
    last_more = result.deep ? result.deep->left_out() : 0;
    last_kinds.clear();
    std::vector<std::string_view> kinds;
    if (result.deep) {
        for (const corvane::deep::Finding& finding : result.deep->findings) {
            const std::string_view kind = corvane::deep::kind_name(finding.kind);
            if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;
            kinds.push_back(kind);
            last_kinds.append(kind).push_back('\n');
        }
    }
}

const char* keep(const FileResult& result) {
    last_start = batch.size();
    batch += corvane::scan::json_line(result, true);
    last_length = batch.size() - last_start;
    last_class = summary_class(result);
    // No quote inside a JSON string goes unescaped, so the first such key is the line's own.
    const std::size_t findings = batch.find(",\"findings\":[", last_start);
    last_head = findings == std::string::npos ? last_length : findings - last_start;
    keep_findings(result);
    return batch.data() + last_start;
}

}  // namespace

extern "C" {

// Checks size bytes at bytes, named path (UTF-8), with the deep reading. uexp tells of the .uexp
// beside a .uasset or .umap: 0 not looked for, 1 missing, 2 present with uexp_size bytes. Returns
// the JSON line, valid until the next call; it stays in the batch.
EMSCRIPTEN_KEEPALIVE const char* corvane_check(const char* path, const unsigned char* bytes, std::size_t size, int uexp,
                                               double uexp_size) {
    return keep(corvane::scan::check_memory(path, std::span<const unsigned char>(bytes, size), deep_options(),
                                            companion_of(uexp, uexp_size)));
}

// The same for the chosen file of size bytes that Module.readChosenFile(position, destination,
// n) reads: the bytes it copied to destination, or -1 when the file could not be read.
EMSCRIPTEN_KEEPALIVE const char* corvane_check_chosen(const char* path, double size, int uexp, double uexp_size) {
    return keep(corvane::scan::check_source(path, std::make_unique<ChosenFile>(static_cast<std::uint64_t>(size)),
                                            deep_options(), companion_of(uexp, uexp_size)));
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

// Where the last line starts in the batch, its bytes, the line end included, and those before its
// findings (see last_head).
EMSCRIPTEN_KEEPALIVE double corvane_last_start() { return static_cast<double>(last_start); }
EMSCRIPTEN_KEEPALIVE double corvane_last_length() { return static_cast<double>(last_length); }
EMSCRIPTEN_KEEPALIVE double corvane_last_head() { return static_cast<double>(last_head); }

// The last line's findings, those left out of it, and their kinds (see last_kinds).
EMSCRIPTEN_KEEPALIVE double corvane_last_findings() { return static_cast<double>(last_findings); }
EMSCRIPTEN_KEEPALIVE double corvane_last_more() { return static_cast<double>(last_more); }
EMSCRIPTEN_KEEPALIVE const char* corvane_last_kinds() { return last_kinds.c_str(); }

// The lines since the batch was last emptied, and their bytes; emptying it keeps its room.
EMSCRIPTEN_KEEPALIVE const char* corvane_batch() { return batch.data(); }
EMSCRIPTEN_KEEPALIVE double corvane_batch_size() { return static_cast<double>(batch.size()); }
EMSCRIPTEN_KEEPALIVE void corvane_empty_batch() { batch.clear(); }

}
