// The IoFailure that a read of the reader throws, for tests of how reads fail.
#pragma once

#include <gtest/gtest.h>

#include "package/reading.h"

namespace corvane::testing {

template <typename Operation>
package::IoFailure failure_of(Operation operation) {
    try {
        operation();
    } catch (const package::IoFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the operation did not fail";
    return package::IoFailure::from_error_number(0);
}

}  // namespace corvane::testing
