/*
 * Creates a uniquely named directory under the system's temporary path on construction and removes
 * it with its contents on destruction.
 */
#include "tests/temp_dir.h"

#include <atomic>
#include <random>

namespace corvane::testing {

TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-test-" + std::to_string(seed()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // Given an error code, remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const fixtures::Bytes& content) const {
    const std::string target = file(name);
    fixtures::write_file(target, content);
    return target;
}

}  // namespace corvane::testing
