// Paths made of a directory and a name, with the platform's separator: joined, and split again.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The directory, one separator and the name; no second separator after a directory that ends
// in one already (the root "/", a drive's root "D:\"), and the bare name after an empty one.
std::string join_path(std::string_view directory, std::string_view name);

// The directory that holds a path and its name, split at the last separator: a name in the
// root has the root as its directory, a bare name an empty one. join_path gives the path back.
struct PathParts {
    std::string directory;
    std::string name;
};
PathParts split_path(std::string_view path);

}  // namespace corvane
