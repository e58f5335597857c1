// A suite of tests that share one temporary tree, which the suite's own SetUpTestSuite writes
// into root_, and that run corvane-scan in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scan/run_program.h"
#include "tests/temp_dir.h"

namespace corvane::scan::testing {

template <class Suite>
class TreeSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    static ProgramRun scan(const std::vector<std::string>& arguments, RunSettings settings = {}) {
        settings.working_directory = root_->path().string();
        return run_corvane_scan(arguments, settings);
    }

    static inline corvane::testing::TempDir* root_ = nullptr;
};

}  // namespace corvane::scan::testing
