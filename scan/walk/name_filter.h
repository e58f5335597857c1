// Which files met on a walk are checked, by their names: --include and --exclude.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scan {

// Whether globs tell upper-case ASCII letters from lower-case ones. Package names come from
// Windows, where "DM-Deck16.UNR" and "dm-deck16.unr" name the same file, so name filters do not
// unless asked to.
enum class LetterCase { ignored, compared };

// A glob read once and matched in one pass over a text: '*' is any run of characters other
// than '/', '**' any run at all, '?' one character other than '/', "[abc]", "[a-z]" and "[!a]"
// (or "[^a]") one character of a set, never '/'; a backslash takes the character after it as
// it is, and a '[' without its ']' is an ordinary character. Bytes are compared as they are,
// apart from ASCII letters when their case is ignored.
//
// The match keeps the set of places in the glob that the text read so far can have reached, so
// that its time is the text's length times the glob's, whatever either holds: no backtracking.
class Glob {
public:
    explicit Glob(std::string_view glob, LetterCase letter_case = LetterCase::compared);

    // Whether the glob matches the whole of the text.
    bool matches(std::string_view text) const;
    // Whether it matches the end of the path from the start of some component: "maps/*.unr"
    // matches "/srv/maps/DM-Deck16.unr".
    bool matches_path_end(std::string_view path) const;

private:
    using Places = std::vector<std::uint64_t>;  // one bit per place, 0 to the glob's pieces

    bool run(std::string_view text, bool from_every_component) const;
    void step(const Places& from, unsigned char byte, Places& to) const;
    void take_empty_runs(Places& places) const;
    void start_at_first_place(Places& places) const;

    std::size_t pieces_ = 0;
    std::size_t words_ = 0;
    // For each byte, the places whose piece takes it and moves on (a character or a set) and
    // those whose piece takes it and stays (a run of stars); the places at a run of stars,
    // which may also take nothing.
    std::vector<std::uint64_t> moves_, stays_;
    Places runs_;
    Places start_;  // before the first byte: the first place, and what it reaches taking nothing
};

// Whether the glob matches the whole of the text; for tests and one-off uses.
bool glob_matches(std::string_view glob, std::string_view text, LetterCase letter_case = LetterCase::compared);

// As rsync and grep take their patterns: a glob without '/' is matched against the file's name;
// one with '/' against the end of its path, from the start of a component ("maps/*.unr"
// matches "/srv/maps/DM-Deck16.unr"). A file is chosen when some include matches it, or there
// is no include, and no exclude does: excludes win. When archives are opened, an archive is
// chosen unless an exclude matches it: the includes choose among the files inside.
class NameFilter {
public:
    NameFilter() = default;
    NameFilter(const std::vector<std::string>& includes, const std::vector<std::string>& excludes,
               bool archives_opened = false, LetterCase letter_case = LetterCase::ignored);

    bool chooses(std::string_view path) const;
    // Whether chooses would choose the path, without counting it among the files chosen.
    bool would_choose(std::string_view path) const;
    // The same, for a file that is not opened as an archive, whatever its name.
    bool chooses_as_file(std::string_view path) const;
    bool filters_nothing() const { return includes_.empty() && excludes_.empty(); }
    // How many times a file was chosen, an archive opened for its entries not counted: none,
    // when files were met and left out, means the filters left out everything.
    std::uint64_t files_chosen() const { return files_chosen_.load(std::memory_order_relaxed); }

private:
    struct Pattern {
        Glob glob;
        bool whole_path;  // holds a '/': matched against the end of the path
        bool matches(std::string_view path) const;
    };
    static std::vector<Pattern> read_patterns(const std::vector<std::string>& globs, LetterCase letter_case);
    bool excluded(std::string_view path) const;
    bool chosen_as_file(std::string_view path) const;

    std::vector<Pattern> includes_, excludes_;
    bool archives_opened_ = false;
    mutable std::atomic<std::uint64_t> files_chosen_{0};
};

}  // namespace corvane::scan
