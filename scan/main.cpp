// corvane-scan: the batch checker over the same check core as corvane.
#include <cstdio>
#include <string>
#include <vector>

#include "scan/scan.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return corvane::scan::run_scan(arguments, stdout, stderr);
}
