// The reading of the fourth and fifth engine generations' packages (.uasset, .umap): the summary
// field by field as its file versions give it, the custom versions, names, imports, exports, the
// depends map, soft package references and preload dependencies, every reference and extent
// checked. Object data may lie in a .uexp beside the package; an unversioned package is read
// under the layout of every known release until one holds together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package/package_stream.h"
#include "deep/deep_report.h"
#include "fourth/engine_versions.h"

namespace corvane::fourth {

// The .uexp beside a package, which holds its object data when the package is only a header.
struct Companion {
    enum class State { not_looked_for, missing, present };
    State state = State::not_looked_for;
    std::uint64_t size = 0;
};

struct ReadSettings {
    Companion uexp;
    // The release an unversioned package is read as, when the user says which.
    std::optional<EngineRelease> engine_version;
    std::size_t findings_kept = deep::kept_findings;
};

// What the summary says of the package, for the verdict's notes and the JSON line.
struct PackageFacts {
    FileVersions stated;                // as the file writes them
    std::optional<FileVersions> layout; // the versions it was read as
    bool unversioned = false;
    std::string layout_note;            // how an unversioned package's layout was chosen
    std::optional<std::uint32_t> package_flags;
    std::string saved_by;               // "4.27.2-18319896+++UE4+Release-4.27"; empty when not stated
    bool split = false;                 // its object data is in the .uexp

    // 5 when the package is read with a UE5 version, else 4.
    int generation() const;
};

struct FourthReading {
    deep::DeepReport report;
    PackageFacts facts;
};

// Reads a package of file_size bytes whose version word is a legacy version. Time and memory
// follow the file's size, never its counts: a few bytes per export are kept. Throws IoFailure
// when the stream delivers fewer bytes than the size promises.
FourthReading read_fourth_generation(package::PackageStream& stream, std::uint64_t file_size, const ReadSettings& settings);

}  // namespace corvane::fourth
