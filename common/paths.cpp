#include "common/paths.h"

#include <filesystem>

namespace corvane {

namespace {

constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);

}  // namespace

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.ends_with(separator)) path += separator;
    path += name;
    return path;
}

}  // namespace corvane
