// corvane-scan: the batch checker over the same check core as corvane.
#include <cstdio>
#include <string>
#include <vector>

#include "scan/platform.h"
#include "scan/scan.h"

int main(int argc, char** argv) {
    return corvane::scan::run_scan(corvane::scan::program_arguments(argc, argv), stdout, stderr);
}
