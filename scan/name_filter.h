// Which files met on a walk are checked, by their names: --include and --exclude.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::scan {

// Whether the glob matches the whole of the text: '*' is any run of characters other than '/',
// '**' any run at all, '?' one character other than '/', "[abc]", "[a-z]" and "[!a]" (or
// "[^a]") one character of a set; a backslash takes the character after it as it is. Bytes are
// compared as they are: "*.U" does not match "map.u".
bool glob_matches(std::string_view glob, std::string_view text);

// As rsync and grep take their patterns: a glob without '/' is matched against the file's name;
// one with '/' against the end of its path, from the start of a component ("maps/*.unr"
// matches "/srv/maps/DM-Deck16.unr"). A file is chosen when some include matches it, or there
// is no include, and no exclude does: excludes win. When archives are opened, an archive is
// chosen unless an exclude matches it: the includes choose among the files inside.
class NameFilter {
public:
    NameFilter() = default;
    NameFilter(std::vector<std::string> includes, std::vector<std::string> excludes, bool archives_opened = false);

    bool chooses(std::string_view path) const;
    // The same, for a file that is not opened as an archive, whatever its name.
    bool chooses_as_file(std::string_view path) const;
    bool filters_nothing() const { return includes_.empty() && excludes_.empty(); }

private:
    bool excluded(std::string_view path) const;

    std::vector<std::string> includes_, excludes_;
    bool archives_opened_ = false;
};

}  // namespace corvane::scan
