// The check's walks over the export and import tables: each entry's values are decoded only to
// find the next entry. A short read or a refused positioning throws package::IoFailure.
#pragma once

#include <cstdint>

#include "package/package_stream.h"

namespace corvane {

// One table entry.
void read_export_entry(package::PackageStream& stream);
void read_import_entry(package::PackageStream& stream);
// The same walk of count entries one after another, as a table is walked.
void read_export_entries(package::PackageStream& stream, std::uint32_t count);
void read_import_entries(package::PackageStream& stream, std::uint32_t count);

}  // namespace corvane
