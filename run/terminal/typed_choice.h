// What the file dialog makes of paths and of the line where a name can be typed, as in the
// Windows dialog's "File name" box: a bare name, a relative or absolute path to a file or a
// directory, or several names in double quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/paths.h"  // split_path, for the directory that holds a plain path

namespace corvane::terminal {

// The path made absolute against the directory and put in plain form: no ".", "..", doubled
// or trailing slashes ("/a/./b/../c/" becomes "/a/c").
std::string absolute_path(const std::string& directory, std::string_view path);

// The typed line split into the names it holds: the whole line, spaces around it dropped, or
// each text in double quotes. `problem` tells what is wrong with a line that cannot be split.
struct TypedNames {
    std::vector<std::string> names;
    std::string problem;
};
TypedNames split_typed_names(std::string_view line);

struct TypedRequest {
    enum class Kind { nothing, open_directory, choose_files, problem };
    Kind kind = Kind::nothing;
    std::string directory;           // to open, or where the files are
    std::vector<std::string> names;  // bare names of the files
    std::string problem;             // the message the dialog shows
};

// Reads the typed line against the directory the dialog shows: one directory opens it, existing
// regular files in one directory are a choice, anything else is a problem.
TypedRequest resolve_typed_line(const std::string& current_directory, std::string_view line);

// Why these names in this directory cannot be chosen, or empty when each one is an existing
// regular file (links to one included).
std::string problem_with_choice(const std::string& directory, const std::vector<std::string>& names);

}  // namespace corvane::terminal
