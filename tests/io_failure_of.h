// The IoFailure that a read of the reader throws, for tests of how reads fail.
#pragma once

#include <gtest/gtest.h>

#include "checker/package_reader.h"

namespace corvane::testing {

template <typename Operation>
IoFailure failure_of(Operation operation) {
    try {
        operation();
    } catch (const IoFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the operation did not fail";
    return IoFailure::from_error_number(0);
}

}  // namespace corvane::testing
