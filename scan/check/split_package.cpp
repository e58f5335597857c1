/*
 * Matches the two files of a split package by extension. The name tests and uexp_path_of work on
 * the text alone, so a path they accept or build may not exist; package_beside asks the file
 * system. It needs a path that is_uexp_name accepts, since it cuts the extension off unchecked.
 */
#include "scan/check/split_package.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "scan/platform.h"

namespace corvane::scan {

namespace {

// Only the path's characters are lowered, so a suffix with a capital would never match.
bool ends_with_name(std::string_view path, std::string_view lower_suffix) {
    if (path.size() < lower_suffix.size()) return false;
    return std::equal(lower_suffix.begin(), lower_suffix.end(),
                      path.end() - static_cast<std::ptrdiff_t>(lower_suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

bool is_regular_file(const std::string& path) {
    std::error_code error;
    // With the error code, a failed lookup counts as false instead of throwing.
    return std::filesystem::is_regular_file(filesystem_path(path), error);
}

}  // namespace

bool is_uexp_name(std::string_view path) { return ends_with_name(path, ".uexp"); }

bool is_split_package_name(std::string_view path) {
    return ends_with_name(path, ".uasset") || ends_with_name(path, ".umap");
}

std::string uexp_path_of(std::string_view package_path) {
    const std::size_t dot = package_path.rfind('.');
    // The first letter after the last dot decides: "A.Uasset" gives "A.UEXP". Without a dot,
    // ".uexp" is appended to the whole path.
    const bool upper = dot != std::string_view::npos && dot + 1 < package_path.size() &&
                       std::isupper(static_cast<unsigned char>(package_path[dot + 1])) != 0;
    return std::string(package_path.substr(0, dot)) + (upper ? ".UEXP" : ".uexp");
}

std::optional<std::string> package_beside(std::string_view uexp_path) {
    const std::string_view stem = uexp_path.substr(0, uexp_path.size() - 5);
    const bool upper = std::isupper(static_cast<unsigned char>(uexp_path[uexp_path.size() - 4])) != 0;
    static constexpr const char* lower_first[] = {".uasset", ".umap", ".UASSET", ".UMAP"};
    static constexpr const char* upper_first[] = {".UASSET", ".UMAP", ".uasset", ".umap"};
    // The .uexp's own case is tried first, and .uasset before .umap within each case.
    for (const char* extension : upper ? upper_first : lower_first) {
        std::string path = std::string(stem) + extension;
        if (is_regular_file(path)) return path;
    }
    return std::nullopt;
}

}  // namespace corvane::scan
