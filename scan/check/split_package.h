// A package of the fourth or fifth generation may be split in two files of one name: the
// .uasset (or .umap) holds the summary and the tables, the .uexp beside it the object data.
// The pair is checked as one package, under the .uasset's path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::scan {

bool is_uexp_name(std::string_view path);
bool is_split_package_name(std::string_view path);  // .uasset or .umap, in any case

// The .uexp's path beside a package; its extension takes the case of the package's.
std::string uexp_path_of(std::string_view package_path);

// The .uasset or .umap beside a .uexp, when one is there as a regular file.
std::optional<std::string> package_beside(std::string_view uexp_path);

}  // namespace corvane::scan
