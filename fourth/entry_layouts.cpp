/*
 * Turns a layout's versions and flags into byte places by walking an export entry once in file
 * order, adding the width of each field present. The export size and signature come from that same
 * walk, so a field added there reaches both; the import size is a separate sum.
 */
#include "fourth/entry_layouts.h"

#include <string>

namespace corvane::fourth {

ExportPlaces export_places(const Layout& layout) {
    ExportPlaces p;
    // Class and super references fill bytes 0 to 7.
    std::int64_t at = 8;
    if (layout.has(ue4::template_index)) {
        p.template_ref = at;
        at += object_reference_size;
    }
    p.outer = at;
    at += object_reference_size;
    p.object_name = at;
    at += name_reference_size;
    if (!layout.has(ue4::archetype_end)) {
        p.archetype = at;
        at += object_reference_size;
    }
    at += 4;  // ObjectFlags
    p.wide_serial = layout.has(ue4::wide_serial);
    const std::int64_t serial_field = p.wide_serial ? 8 : 4;
    p.serial_size = at;
    // With a template, no archetype and wide fields, outer is at 12, the name at 16, the size at
    // 28 and the offset at 36.
    p.serial_offset = at + serial_field;
    at += 2 * serial_field;
    // Slots follow the order of export_booleans; an absent flag keeps -1, so later slots never
    // shift.
    for (int i = 0; i < 3; ++i, at += boolean_size) p.booleans[static_cast<std::size_t>(i)] = at;
    p.first_part = at;
    if (layout.export_net_counts()) at = 0;  // the second part is placed from its own start
    if (!layout.has_ue5(ue5::package_guid_end)) at += guid_size;
    if (layout.has_ue5(ue5::inherited_instance)) {
        p.booleans[3] = at;
        at += boolean_size;
    }
    at += 4;  // PackageFlags
    if (layout.has(ue4::not_always_loaded)) {
        p.booleans[4] = at;
        at += boolean_size;
    }
    if (layout.has(ue4::is_asset)) {
        p.booleans[5] = at;
        at += boolean_size;
    }
    if (layout.has_ue5(ue5::optional_flags)) {
        p.booleans[6] = at;
        at += boolean_size;
    }
    if (layout.has(ue4::preload_dependencies)) {
        p.preload = at;
        at += 5 * 4;
    }
    // These 16 bytes get no place of their own but still count towards the entry's size.
    if (layout.has_ue5(ue5::script_offsets) && !layout.unversioned_properties) at += 16;
    p.second_part = at;
    return p;
}

bool Layout::name_hashes() const { return has(ue4::name_hashes); }

// 28 bytes at least, 36 with the package name, 40 with the optional flag as well.
std::int64_t Layout::import_size() const {
    return 3 * name_reference_size + object_reference_size +
           (has(ue4::import_package_name) && editor_data ? name_reference_size : 0) +
           (has_ue5(ue5::optional_flags) ? boolean_size : 0);
}

// With net counts this is the second part's length alone, not the whole entry.
std::int64_t Layout::export_size() const { return export_places(*this).second_part; }

std::string Layout::export_signature() const {
    const ExportPlaces p = export_places(*this);
    std::string signature;
    // The commas keep neighbouring numbers apart, so 1 and 12 differ from 11 and 2.
    for (const std::int64_t place : {p.template_ref, p.outer, p.archetype, p.serial_offset, p.first_part, p.preload,
                                     p.second_part, std::int64_t{export_net_counts()}})
        signature.append(std::to_string(place)).push_back(',');
    for (const std::int64_t place : p.booleans) signature.append(std::to_string(place)).push_back(',');
    return signature;
}

bool Layout::export_net_counts() const { return !has(ue4::net_counts_end); }

bool Layout::soft_references_as_names() const { return has(ue4::soft_references_as_names); }

}  // namespace corvane::fourth
