/*
 * Joins a directory and a name, and splits a path at its last separator. Both directions look for
 * the same set of separators, so a directory that keeps its own gets no second one when joined
 * again.
 */
#include "common/paths.h"

#include <filesystem>

namespace corvane {

namespace {

constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);
// Where the separator is a backslash, a slash separates as well.
constexpr std::string_view separators = separator == '/' ? std::string_view("/") : std::string_view("\\/");

bool is_root(std::string_view directory) {
    return directory.size() == 1 || (directory.size() == 3 && directory[1] == ':');  // "/", "D:\"
}

}  // namespace

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && separators.find(path.back()) == std::string_view::npos) path += separator;
    path += name;
    return path;
}

PathParts split_path(std::string_view path) {
    const std::size_t last = path.find_last_of(separators);
    if (last == std::string_view::npos) return {"", std::string(path)};
    const std::string_view with_separator = path.substr(0, last + 1);
    // "a/b" gives "a", but "/b" keeps "/": without its separator the root would become an empty
    // directory.
    const std::string_view directory = is_root(with_separator) ? with_separator : path.substr(0, last);
    return {std::string(directory), std::string(path.substr(last + 1))};
}

}  // namespace corvane
