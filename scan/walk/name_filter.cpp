#include "scan/walk/name_filter.h"

#include <algorithm>

#include "scan/archives/archive_reader.h"

namespace corvane::scan {

namespace {

using ByteSet = std::bitset<256>;

// One piece of a glob: a character or a set of them, or a run of stars.
struct Piece {
    ByteSet takes;
    bool run = false;  // any number of the characters it takes, none included
};

constexpr unsigned char separator = '/';

ByteSet single(unsigned char byte) {
    ByteSet set;
    set.set(byte);
    return set;
}

ByteSet all_but_separator() {
    ByteSet set;
    set.set();
    set.reset(separator);
    return set;
}

// The set with each ASCII letter's other case added.
ByteSet with_both_cases(ByteSet set) {
    for (unsigned char lower = 'a'; lower <= 'z'; ++lower) {
        const auto upper = static_cast<unsigned char>(lower - 'a' + 'A');
        if (set.test(lower) || set.test(upper)) set.set(lower).set(upper);
    }
    return set;
}

// Reads one bracket expression; at points just after the '['. Tells whether the set was well
// formed (it has its closing ']'), and then moves at past it.
bool read_bracket(std::string_view glob, std::size_t& at, LetterCase letter_case, ByteSet& set) {
    std::size_t i = at;
    const bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negated) ++i;
    ByteSet found;
    for (bool first = true; i < glob.size() && (first || glob[i] != ']'); first = false) {
        char low = glob[i++];
        if (low == '\\' && i < glob.size()) low = glob[i++];
        char high = low;
        if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
            high = glob[i + 1];
            i += 2;
            if (high == '\\' && i < glob.size()) high = glob[i++];
        }
        for (unsigned byte = static_cast<unsigned char>(low); byte <= static_cast<unsigned char>(high); ++byte)
            found.set(byte);
    }
    if (i >= glob.size()) return false;  // no closing ']': the '[' is an ordinary character
    if (letter_case == LetterCase::ignored) found = with_both_cases(found);
    set = negated ? ~found : found;
    set.reset(separator);
    at = i + 1;
    return true;
}

std::vector<Piece> read_pieces(std::string_view glob, LetterCase letter_case) {
    std::vector<Piece> pieces;
    for (std::size_t g = 0; g < glob.size();) {
        const char c = glob[g];
        if (c == '*') {
            // A run of stars is one piece: "**" and longer runs take '/' too, a lone '*' not.
            std::size_t end = g;
            while (end < glob.size() && glob[end] == '*') ++end;
            ByteSet takes = all_but_separator();
            if (end - g > 1) takes.set(separator);
            pieces.push_back({takes, true});
            g = end;
            continue;
        }
        if (c == '?') {
            pieces.push_back({all_but_separator()});
            ++g;
            continue;
        }
        if (c == '[') {
            std::size_t after = g + 1;
            if (ByteSet set; read_bracket(glob, after, letter_case, set)) {
                pieces.push_back({set});
                g = after;
                continue;
            }
        }
        char literal = c;
        if (c == '\\' && g + 1 < glob.size()) literal = glob[++g];
        ++g;
        ByteSet takes = single(static_cast<unsigned char>(literal));
        if (letter_case == LetterCase::ignored) takes = with_both_cases(takes);
        pieces.push_back({takes});
    }
    return pieces;
}

bool has(const std::vector<std::uint64_t>& places, std::size_t place) { return (places[place / 64] >> (place % 64)) & 1u; }

void put(std::vector<std::uint64_t>& places, std::size_t place) { places[place / 64] |= std::uint64_t{1} << (place % 64); }

bool none(const std::vector<std::uint64_t>& places) {
    return std::all_of(places.begin(), places.end(), [](std::uint64_t word) { return word == 0; });
}

// to |= (from & mask) moved one place on.
void add_moved_on(const std::uint64_t* from, const std::uint64_t* mask, std::size_t words, std::uint64_t* to) {
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t taken = from[w] & mask[w];
        to[w] |= taken << 1 | carry;
        carry = taken >> 63;
    }
}

}  // namespace

Glob::Glob(std::string_view glob, LetterCase letter_case) {
    const std::vector<Piece> pieces = read_pieces(glob, letter_case);
    pieces_ = pieces.size();
    words_ = pieces_ / 64 + 1;  // places 0 to pieces_, the last one the match's end
    moves_.assign(256 * words_, 0);
    stays_.assign(256 * words_, 0);
    runs_.assign(words_, 0);
    start_.assign(words_, 0);
    put(start_, 0);
    for (std::size_t place = 0; place < pieces_; ++place) {
        const Piece& piece = pieces[place];
        if (piece.run) put(runs_, place);
        std::uint64_t* table = (piece.run ? stays_ : moves_).data();
        for (std::size_t byte = 0; byte < 256; ++byte) {
            if (piece.takes.test(byte)) table[byte * words_ + place / 64] |= std::uint64_t{1} << (place % 64);
        }
    }
    take_empty_runs(start_);
}

// A run of stars may take nothing: a place at one reaches the place after it at once. Two runs
// never follow each other (they are read as one), so one move suffices.
// (The places moved to are not at runs, so the move may write where it reads.)
void Glob::take_empty_runs(Places& places) const { add_moved_on(places.data(), runs_.data(), words_, places.data()); }

void Glob::start_at_first_place(Places& places) const {
    for (std::size_t w = 0; w < words_; ++w) places[w] |= start_[w];
}

void Glob::step(const Places& from, unsigned char byte, Places& to) const {
    const std::uint64_t* moves = moves_.data() + byte * words_;
    const std::uint64_t* stays = stays_.data() + byte * words_;
    for (std::size_t w = 0; w < words_; ++w) to[w] = from[w] & stays[w];
    add_moved_on(from.data(), moves, words_, to.data());
    take_empty_runs(to);
}

bool Glob::run(std::string_view text, bool from_every_component) const {
    Places places = start_, next(words_, 0);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        step(places, byte, next);
        places.swap(next);
        if (from_every_component && byte == separator) {
            start_at_first_place(places);
        } else if (none(places)) {
            // Nothing reached: no match ends in this component.
            if (!from_every_component) return false;
            at = text.find(separator, at);
            if (at == std::string_view::npos) return false;
            places = start_;
        }
    }
    return has(places, pieces_);
}

bool Glob::matches(std::string_view text) const { return run(text, false); }

bool Glob::matches_path_end(std::string_view path) const { return run(path, true); }

bool glob_matches(std::string_view glob, std::string_view text, LetterCase letter_case) {
    return Glob(glob, letter_case).matches(text);
}

bool NameFilter::Pattern::matches(std::string_view path) const {
    if (whole_path) return glob.matches_path_end(path);
    const std::size_t slash = path.rfind('/');
    return glob.matches(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<NameFilter::Pattern> NameFilter::read_patterns(const std::vector<std::string>& globs,
                                                           LetterCase letter_case) {
    std::vector<Pattern> patterns;
    for (const std::string& glob : globs) patterns.push_back({Glob(glob, letter_case), glob.find('/') != std::string::npos});
    return patterns;
}

NameFilter::NameFilter(const std::vector<std::string>& includes, const std::vector<std::string>& excludes,
                       bool archives_opened, LetterCase letter_case)
    : includes_(read_patterns(includes, letter_case)),
      excludes_(read_patterns(excludes, letter_case)),
      archives_opened_(archives_opened) {}

bool NameFilter::chooses(std::string_view path) const {
    if (archives_opened_ && is_archive_name(path)) return !excluded(path);
    return chooses_as_file(path);
}

bool NameFilter::would_choose(std::string_view path) const {
    if (archives_opened_ && is_archive_name(path)) return !excluded(path);
    return chosen_as_file(path);
}

bool NameFilter::chooses_as_file(std::string_view path) const {
    const bool chosen = chosen_as_file(path);
    if (chosen) files_chosen_.fetch_add(1, std::memory_order_relaxed);
    return chosen;
}

bool NameFilter::chosen_as_file(std::string_view path) const {
    return !excluded(path) && (includes_.empty() || std::any_of(includes_.begin(), includes_.end(), [&](const Pattern& pattern) {
                                   return pattern.matches(path);
                               }));
}

bool NameFilter::excluded(std::string_view path) const {
    return std::any_of(excludes_.begin(), excludes_.end(), [&](const Pattern& pattern) { return pattern.matches(path); });
}

}  // namespace corvane::scan
