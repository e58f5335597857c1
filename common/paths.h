// Joining a directory and a name into a path, with the platform's separator.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The directory, one separator and the name; no second separator after a directory that ends
// in one already (the root "/", a drive's root "D:\").
std::string join_path(std::string_view directory, std::string_view name);

}  // namespace corvane
