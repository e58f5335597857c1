/*
 * Derives the exit status: one unreadable file outranks five problems and gives 2.
 */
#include "scan/output/tally.h"

namespace corvane::scan {

int exit_status(const Tally& tally) {
    if (tally.unreadable > 0 || tally.unlisted_directories > 0) return 2;
    return tally.problems > 0 || tally.with_findings.value_or(0) > 0 ? 1 : 0;
}

}  // namespace corvane::scan
