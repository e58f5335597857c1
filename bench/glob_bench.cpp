// What one name filter costs against one long hostile name: the time of NameFilter::chooses
// for a glob and a name built from a case's shape, printed as "CASE SIZE SECONDS CHOSEN".
//
//   corvane_glob_bench CASE SIZE
// CASE is one of
//   components-u   --include='**/*.u*' against SIZE components "a/a/.../a"
//   stars-ab       --include='*a*a*a*b' against a name of SIZE bytes "aaa...a"
//   double-stars   --include='**/**/x' against SIZE components "a/a/.../a"
//   long-glob      a glob of SIZE pieces "*a*a...*a*b" against a name of SIZE bytes "aaa...a"
// The source builds against the filter of earlier commits too (bench/glob_bench.sh), so that
// before and after are timed by the same code.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scan/walk/name_filter.h"

namespace {

std::string components(std::size_t count) {
    std::string path;
    path.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) path += i == 0 ? "a" : "/a";
    return path;
}

struct Case {
    std::string glob;
    std::string name;
};

bool make_case(std::string_view shape, std::size_t size, Case& made) {
    if (shape == "components-u") made = {"**/*.u*", components(size)};
    else if (shape == "stars-ab") made = {"*a*a*a*b", std::string(size, 'a')};
    else if (shape == "double-stars") made = {"**/**/x", components(size)};
    else if (shape == "long-glob") {
        std::string glob;
        for (std::size_t i = 0; i + 1 < size; i += 2) glob += "*a";
        made = {glob + "*b", std::string(size, 'a')};
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Case made;
    if (argc != 3 || !make_case(argv[1], std::strtoul(argv[2], nullptr, 10), made)) {
        std::fputs("usage: corvane_glob_bench components-u|stars-ab|double-stars|long-glob SIZE\n", stderr);
        return 2;
    }
    const corvane::scan::NameFilter filter(std::vector<std::string>{made.glob}, std::vector<std::string>{});
    // Once, then as often as fits in a fifth of a second: the mean of those.
    const auto start = std::chrono::steady_clock::now();
    bool chosen = filter.chooses(made.name);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    int rounds = 1;
    while (spent.count() < 0.2) {
        chosen = filter.chooses(made.name) && chosen;
        ++rounds;
        spent = std::chrono::steady_clock::now() - start;
    }
    std::printf("%s %s %.6f %s\n", argv[1], argv[2], spent.count() / rounds, chosen ? "chosen" : "left-out");
    return 0;
}
