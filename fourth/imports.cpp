// The import table: entries of one size for the layout, every name and object reference in them
// and the optional flag tested at once.
#include "fourth/table_reading.h"

namespace corvane::fourth {

void TableReading::read_imports() {
    const TablePlace& place = summary_.imports;
    if (!placed(place, Table::imports)) return;
    const std::int64_t size = layout_.import_size();
    const std::int64_t count = entries_in_file(place, Table::imports, size);
    const bool package_name = size >= 36 && layout_.has(ue4::import_package_name) && layout_.editor_data;
    const std::int64_t optional_at = layout_.has_ue5(ue5::optional_flags) ? size - boolean_size : -1;
    cursor_.seek(place.offset);
    // The bounds in locals, as for the exports.
    const std::uint32_t names = name_bound_;
    const std::int64_t lowest = imports_;
    const std::uint64_t span = object_span_;
    const auto name_unsound = [&](const unsigned char* r) {
        return int{static_cast<std::uint32_t>(int32_at(r)) >= names} | int{int32_at(r + 4) < 0};
    };
    for_each_entry(count, size, [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
        // Every test at once; only where one fails, which.
        int unsound = name_unsound(e) | name_unsound(e + 8) | name_unsound(e + 20) |
                      int{static_cast<std::uint64_t>(std::int64_t{int32_at(e + 16)} + lowest) > span};
        if (package_name) unsound |= name_unsound(e + 28);
        if (optional_at >= 0) unsound |= int{static_cast<std::uint32_t>(int32_at(e + optional_at)) > 1u};
        if (unsound == 0) [[likely]]
            return;
        const auto index = static_cast<std::uint32_t>(i);
        name_reference(Table::imports, index, "ClassPackage", at, e);
        name_reference(Table::imports, index, "ClassName", at + 8, e + 8);
        object_reference(Table::imports, index, "Outer", at + 16, int32_at(e + 16));
        name_reference(Table::imports, index, "ObjectName", at + 20, e + 20);
        if (package_name) name_reference(Table::imports, index, "PackageName", at + 28, e + 28);
        if (optional_at >= 0) boolean(Table::imports, index, "bImportOptional", at + optional_at, e + optional_at);
    });
    note_end(Table::imports, place, place.offset + count * size, true);
}

}  // namespace corvane::fourth
