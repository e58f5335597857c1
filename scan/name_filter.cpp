/*
 * Decides by glob whether a path is chosen. NameFilter asks its excludes first and then its
 * includes; pattern_matches picks the part of the path a glob is held against, and GlobMatch walks
 * glob and text together, trying longer and longer runs for a star. Each match allocates a table
 * that grows with glob length times text length.
 */
#include "scan/name_filter.h"

#include <algorithm>

#include "scan/archive_reader.h"

namespace corvane::scan {

namespace {

// Matches one bracket expression against c; at points just after the '['. Tells whether the
// set was well formed (it has its closing ']'), and moves at past it when it was.
bool bracket_matches(std::string_view glob, std::size_t& at, char c, bool& matched) {
    // Works on a copy, so that at is unchanged when no ']' is found and the caller can go on just
    // after the '['.
    std::size_t i = at;
    const bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool first = true;
    // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a'.
    for (; i < glob.size() && (first || glob[i] != ']'); first = false) {
        char low = glob[i++];
        if (low == '\\' && i < glob.size()) low = glob[i++];
        char high = low;
        // A '-' just before the ']' is a plain member, so "[a-]" holds 'a' and '-'.
        if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
            high = glob[i + 1];
            i += 2;
            if (high == '\\' && i < glob.size()) high = glob[i++];
        }
        // Compared as unsigned, so that bytes above 127 come after ASCII in a range whether or not
        // char is signed.
        const auto u = static_cast<unsigned char>(c);
        if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high)) found = true;
    }
    if (i >= glob.size()) return false;  // no closing ']': the '[' is an ordinary character
    at = i + 1;
    // Even a negated set refuses '/', as '?' does.
    matched = found != negated && c != '/';
    return true;
}

// A match that remembers the places where the rest of the glob failed against the rest of the
// text, so that a glob of many stars against a long hostile name takes polynomial time.
class GlobMatch {
public:
    GlobMatch(std::string_view glob, std::string_view text)
        : glob_(glob), text_(text), failed_((glob.size() + 1) * (text.size() + 1), false) {}

    bool from(std::size_t g, std::size_t t) {
        while (g < glob_.size()) {
            const char p = glob_[g];
            if (p == '*') return star_from(g, t);
            if (t == text_.size()) return false;
            if (p == '?') {
                if (text_[t] == '/') return false;
                ++g;
            } else if (p == '[') {
                std::size_t after = g + 1;
                bool matched = false;
                if (bracket_matches(glob_, after, text_[t], matched)) {
                    if (!matched) return false;
                    g = after;
                } else {
                    if (text_[t] != '[') return false;
                    ++g;
                }
            } else {
                char literal = p;
                // A backslash at the very end of the glob has nothing to escape and stands for
                // itself.
                if (p == '\\' && g + 1 < glob_.size()) literal = glob_[++g];
                if (text_[t] != literal) return false;
                ++g;
            }
            ++t;
        }
        return t == text_.size();
    }

private:
    // At a run of stars: "**" may take '/', a lone '*' may not.
    bool star_from(std::size_t g, std::size_t t) {
        const bool any = g + 1 < glob_.size() && glob_[g + 1] == '*';
        while (g < glob_.size() && glob_[g] == '*') ++g;
        // With nothing after the stars no search is needed: a lone '*' only requires that no '/'
        // is left.
        if (g == glob_.size()) return any || text_.find('/', t) == std::string_view::npos;
        for (std::size_t rest = t; rest <= text_.size(); ++rest) {
            // Whether the rest matches depends on these two positions alone, so a failure holds
            // however they were reached. For "a*b" against "axb", g = 2 and rest = 1 give 2 * 4 +
            // 1 = 9; that fails on 'x', and rest = 2 matches.
            const std::size_t state = g * (text_.size() + 1) + rest;
            if (!failed_[state]) {
                if (from(g, rest)) return true;
                failed_[state] = true;
            }
            // Checked after the attempt, so that the rest of the glob may itself begin at the '/'.
            if (rest < text_.size() && text_[rest] == '/' && !any) return false;
        }
        return false;
    }

    std::string_view glob_, text_;
    std::vector<bool> failed_;
};

bool pattern_matches(std::string_view glob, std::string_view path) {
    if (glob.find('/') == std::string_view::npos) {
        const std::size_t slash = path.rfind('/');
        return glob_matches(glob, slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    for (std::size_t start = 0;;) {
        if (glob_matches(glob, path.substr(start))) return true;
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

}  // namespace

bool glob_matches(std::string_view glob, std::string_view text) { return GlobMatch(glob, text).from(0, 0); }

NameFilter::NameFilter(std::vector<std::string> includes, std::vector<std::string> excludes, bool archives_opened)
    : includes_(std::move(includes)), excludes_(std::move(excludes)), archives_opened_(archives_opened) {}

bool NameFilter::chooses(std::string_view path) const {
    if (archives_opened_ && is_archive_name(path)) return !excluded(path);
    return chooses_as_file(path);
}

bool NameFilter::chooses_as_file(std::string_view path) const {
    if (excluded(path)) return false;
    return includes_.empty() ||
           std::any_of(includes_.begin(), includes_.end(), [&](const std::string& glob) { return pattern_matches(glob, path); });
}

bool NameFilter::excluded(std::string_view path) const {
    return std::any_of(excludes_.begin(), excludes_.end(), [&](const std::string& glob) { return pattern_matches(glob, path); });
}

}  // namespace corvane::scan
