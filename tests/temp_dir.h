// A directory of its own for each test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "fixtures/package_builder.h"

namespace corvane::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const fixtures::Bytes& content) const;

private:
    std::filesystem::path path_;
};

}  // namespace corvane::testing
