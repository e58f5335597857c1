// The package stream over each kind of source, for tests that must hold for all of them: a
// plain file, memory it does not own, memory it owns, and (where there are pipes) a pipe.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "package/package_stream.h"
#include "fixtures/package_builder.h"

namespace corvane::testing {

// A stream over some bytes, with whatever keeps it going (an open file, a writer thread).
class OpenStream {
public:
    virtual ~OpenStream() = default;
    virtual package::PackageStream& stream() = 0;
};

struct StreamKind {
    std::string name;
    std::function<std::unique_ptr<OpenStream>(const fixtures::Bytes&)> open;
};

// A plain temporary file, opened "rb"; the other kinds are measured against it.
std::unique_ptr<OpenStream> open_as_file(const fixtures::Bytes& content);

class StreamSemantics : public ::testing::TestWithParam<StreamKind> {
protected:
    std::unique_ptr<OpenStream> open(const fixtures::Bytes& content) const { return GetParam().open(content); }
};

inline void PrintTo(const StreamKind& kind, std::ostream* out) { *out << kind.name; }

inline std::string kind_name(const ::testing::TestParamInfo<StreamKind>& info) { return info.param.name; }

}  // namespace corvane::testing
