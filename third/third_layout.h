// The third generation's layout, which the package layer describes (package/layout_third.h), in
// the reading's namespace.
#pragma once

#include "package/layout_third.h"

namespace corvane::third {
using namespace package::third_generation;
}  // namespace corvane::third
