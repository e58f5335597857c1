/*
 * Asks the processor at the first call and keeps the answer in a local static, which the language
 * initialises once even when threads race.
 */
#include "package/processor.h"

namespace corvane::package::processor {

bool has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace corvane::package::processor
