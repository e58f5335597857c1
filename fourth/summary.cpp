// The package summary of the fourth and fifth generations, field by field as the versions give it.
#include <string>

#include "fourth/reading_parts.h"
#include "fourth/versions.h"

namespace corvane::fourth {

namespace {

// The same values decide in read_stated_versions which version words exist; the two must agree, or
// the summary would be read from a shifted position.
constexpr std::int32_t legacy_without_ue3_version = -4;
constexpr std::int32_t first_legacy_with_ue5 = -8;
constexpr std::int32_t first_legacy_with_custom_versions = -2;
constexpr std::int32_t first_legacy_with_short_custom_versions = -6;  // {FGuid, int32}, no name
constexpr std::int32_t last_legacy_with_texture_allocations = -6;
constexpr std::uint32_t editor_data_filtered_out = 0x80000000u;
constexpr std::uint32_t unversioned_properties_flag = 0x00002000u;
constexpr std::int64_t guid_size = 16;
constexpr std::int64_t saved_hash_size = 20;
constexpr std::int64_t chunk_entry_size = 16;

// Reads one FString; false when it cannot be passed over (its length runs past the end).
bool read_string(Cursor& cursor, std::string_view field, Collector& findings, std::string* text = nullptr) {
    const std::int64_t at = cursor.at();
    const std::int32_t length = cursor.i32();
    if (length == 0) return true;
    // A negative length means two-byte characters: -5 is 5 characters in 10 bytes, 5 is 5
    // characters in 5 bytes.
    const bool wide = length < 0;
    // Widened before the negation, because the lowest 32-bit value has no positive counterpart in
    // 32 bits.
    const std::int64_t characters = wide ? -static_cast<std::int64_t>(length) : length;
    const std::int64_t bytes = wide ? 2 * characters : characters;
    // Checked before the string is allocated, so a wrong length cannot ask for more memory than
    // the file has bytes left.
    if (bytes > cursor.left()) {
        findings.add(field_finding(Cause::string_past_end, field, at, bytes, cursor.size()));
        return false;
    }
    std::string content(static_cast<std::size_t>(bytes), '\0');
    cursor.bytes(reinterpret_cast<unsigned char*>(content.data()), content.size());
    // The length is not 0 here, so there is at least one byte, and at least two when wide. A
    // missing final zero is reported but does not stop the reading, as the string's extent is
    // still known.
    const bool final_zero = wide ? content[content.size() - 1] == 0 && content[content.size() - 2] == 0 : content.back() == 0;
    if (!final_zero)
        findings.add(field_finding(Cause::string_without_final_zero, field, at, characters, std::nullopt));
    // Wide text is passed over without conversion, and the caller's string stays as it was.
    if (text != nullptr && !wide) *text = content.substr(0, content.size() - (final_zero ? 1 : 0));
    return true;
}

TablePlace read_place(Cursor& cursor, std::string_view count_field, std::string_view offset_field) {
    TablePlace place;
    place.present = true;
    place.count_field = count_field;
    place.offset_field = offset_field;
    // Each position is noted before its field is read, so that later findings can point at the
    // count or the offset itself.
    place.count_at = cursor.at();
    place.count = cursor.i32();
    place.offset_at = cursor.at();
    place.offset = cursor.i32();
    return place;
}

OffsetField read_offset(Cursor& cursor, std::string_view field, bool wide = false) {
    OffsetField offset;
    offset.present = true;
    offset.field = field;
    offset.at = cursor.at();
    // Takes 8 bytes when wide and 4 otherwise; the wrong choice would shift every field after it.
    offset.value = wide ? cursor.i64() : cursor.i32();
    return offset;
}

// {uint16 major, minor, patch; uint32 changelist; FString branch}, as "4.27.2-18319896+++UE4+Release-4.27".
bool read_engine_version(Cursor& cursor, std::string_view field, Collector& findings, std::string* text) {
    // Separate declarators are initialized from left to right, which keeps the three reads in file
    // order; as arguments of one call their order would not be fixed.
    const unsigned major = cursor.u16(), minor = cursor.u16(), patch = cursor.u16();
    const std::uint32_t changelist = cursor.u32() & 0x7FFFFFFFu;  // the top bit marks a licensee's changelist
    std::string branch;
    // The branch is read even when no text is wanted, since the cursor has to get past it.
    if (!read_string(cursor, field, findings, &branch)) return false;
    if (text == nullptr) return true;
    *text = std::to_string(major);
    for (const unsigned part : {minor, patch}) {
        text->push_back('.');
        text->append(std::to_string(part));
    }
    text->push_back('-');
    text->append(std::to_string(changelist));
    if (!branch.empty()) {
        // The separator adds one plus sign to those the branch begins with: "++UE4+Release-4.27"
        // comes out with three.
        text->push_back('+');
        text->append(branch);
    }
    return true;
}

// An array whose count is read first; false when its elements cannot all be there.
bool array_fits(Cursor& cursor, std::int64_t count_at, std::int32_t count, std::int64_t element_size,
                std::string_view field, Table table, Collector& findings) {
    if (count < 0) {
        findings.add(table_finding(Cause::count_negative, table, count_at, count, std::nullopt, field));
        return false;
    }
    // Widened before multiplying, so a large count cannot overflow. 100 entries of 20 bytes need
    // 2000 and fail when 1500 are left. For elements of varying length the caller passes the least
    // size, so passing here does not prove that all are there.
    if (static_cast<std::int64_t>(count) * element_size > cursor.left()) {
        findings.add(table_finding(Cause::runs_past_end, table, count_at, count_at, cursor.size(), field));
        return false;
    }
    return true;
}

// The fields from the tag to the custom versions.
bool read_prefix(Cursor& cursor, const Layout& layout, Summary& summary, Collector& findings) {
    const std::int32_t legacy = layout.versions.legacy;
    // The version words are skipped and not used, because the layout may come from a release and
    // not from the file.
    cursor.skip(8);  // tag and legacy version
    if (legacy != legacy_without_ue3_version) cursor.skip(4);
    cursor.skip(4);  // UE4
    if (legacy <= first_legacy_with_ue5) cursor.skip(4);
    cursor.skip(4);  // licensee
    const std::int32_t v4 = layout.versions.ue4;
    if (v4 >= ue4::cooked_fields_first && v4 <= ue4::cooked_fields_last) cursor.skip(8);
    // Noted here by hand, as the helper that notes conditions belongs to read_fields. The saved
    // hash condition below is noted there, and the legacy version needs no mark, being the same
    // for every layout tried on a file.
    summary.signature += v4 >= ue4::cooked_fields_first && v4 <= ue4::cooked_fields_last ? '1' : '0';
    // With a saved hash the header size comes right after it, ahead of the custom versions.
    // Without one, read_fields reads it after them, so exactly one of the two places sets it.
    if (layout.has_ue5(ue5::saved_hash)) {
        cursor.skip(saved_hash_size);
        summary.total_header_size_at = cursor.at();
        summary.total_header_size = cursor.i32();
    }
    if (legacy > first_legacy_with_custom_versions) return true;
    const std::int64_t count_at = cursor.at();
    const std::int32_t count = cursor.i32();
    const bool with_tags = legacy == first_legacy_with_custom_versions;
    const bool with_names = legacy < first_legacy_with_custom_versions && legacy > first_legacy_with_short_custom_versions;
    // The least size of an entry: 8 bytes for legacy -2, 16 + 8 = 24 for -3 to -5 (the last 4
    // being the length word of the name), and 16 + 4 = 20 from -6 down.
    const std::int64_t least = with_tags ? 8 : with_names ? guid_size + 8 : guid_size + 4;
    if (!array_fits(cursor, count_at, count, least, "CustomVersions", Table::custom_versions, findings)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (with_tags) {
            cursor.skip(8);
        } else {
            cursor.skip(guid_size + 4);
            if (with_names && !read_string(cursor, "CustomVersions", findings)) return false;
        }
    }
    return true;
}

bool read_fields(Cursor& cursor, Layout& layout, Summary& summary, Collector& findings) {
    std::string& s = summary.signature;
    // Notes each decision as a character and passes it on. In a compound condition it has to stand
    // first, or short-circuiting could leave the decision out of the signature.
    const auto when = [&](bool condition) {
        s += condition ? '1' : '0';
        return condition;
    };
    if (when(!layout.has_ue5(ue5::saved_hash))) {
        summary.total_header_size_at = cursor.at();
        summary.total_header_size = cursor.i32();
    }
    if (!read_string(cursor, "FolderName", findings)) return false;
    summary.package_flags = cursor.u32();
    summary.package_flags_read = true;
    // The flags change the layout in the middle of reading: the localization id and the GUIDs
    // below depend on them, so those conditions cannot be worked out in advance.
    layout.editor_data = (summary.package_flags & editor_data_filtered_out) == 0;
    layout.unversioned_properties = (summary.package_flags & unversioned_properties_flag) != 0;
    when(layout.editor_data);
    summary.names = read_place(cursor, "NameCount", "NameOffset");
    // The result is dropped; the call serves to move the cursor past the count and the offset.
    if (when(layout.has_ue5(ue5::soft_object_paths))) read_place(cursor, "SoftObjectPathsCount", "SoftObjectPathsOffset");
    if (when(layout.has(ue4::localization_id) && layout.editor_data) && !read_string(cursor, "LocalizationId", findings))
        return false;
    if (when(layout.has(ue4::gatherable_text))) {
        const TablePlace gatherable = read_place(cursor, "GatherableTextDataCount", "GatherableTextDataOffset");
        summary.other_offsets.push_back({gatherable.offset, gatherable.offset_at, gatherable.offset_field, true});
    }
    summary.exports = read_place(cursor, "ExportCount", "ExportOffset");
    summary.imports = read_place(cursor, "ImportCount", "ImportOffset");
    if (when(layout.has_ue5(ue5::cells))) cursor.skip(16);
    if (when(layout.has_ue5(ue5::metadata_offset))) summary.other_offsets.push_back(read_offset(cursor, "MetaDataOffset"));
    summary.depends = read_offset(cursor, "DependsOffset");
    if (when(layout.has(ue4::soft_package_references)))
        summary.soft_package_references = read_place(cursor, "SoftPackageReferencesCount", "SoftPackageReferencesOffset");
    if (when(layout.has(ue4::searchable_names)))
        summary.other_offsets.push_back(read_offset(cursor, "SearchableNamesOffset"));
    summary.other_offsets.push_back(read_offset(cursor, "ThumbnailTableOffset"));
    if (when(layout.has_ue5(ue5::import_type_hierarchies))) cursor.skip(8);
    // The counterpart of the saved hash in read_prefix: a package has either that hash near the
    // start or this GUID here.
    if (when(!layout.has_ue5(ue5::saved_hash))) cursor.skip(guid_size);
    if (when(layout.editor_data && layout.has(ue4::persistent_guid))) cursor.skip(guid_size);
    // This second GUID exists just in the range of versions from persistent_guid up to, but not
    // including, import_package_name.
    if (when(layout.editor_data && layout.has(ue4::persistent_guid) && !layout.has(ue4::import_package_name)))
        cursor.skip(guid_size);
    const std::int64_t generations_at = cursor.at();
    const std::int32_t generations = cursor.i32();
    const std::int64_t generation_size = when(!layout.has(ue4::net_counts_end)) ? 12 : 8;
    if (!array_fits(cursor, generations_at, generations, generation_size, "GenerationCount", Table::generations, findings))
        return false;
    // The size is 64 bits wide, so the product is too. The check above has shown that it fits: 3
    // generations of 8 bytes skip 24.
    cursor.skip(generations * generation_size);
    if (when(layout.has(ue4::engine_version_struct))) {
        if (!read_engine_version(cursor, "SavedByEngineVersion", findings, &summary.saved_by)) return false;
    } else {
        // Older versions hold a single number here, which becomes the whole text.
        summary.saved_by = std::to_string(cursor.i32());
    }
    // Read only to get past it, since its branch makes the length vary.
    if (when(layout.has(ue4::compatible_engine_version)) &&
        !read_engine_version(cursor, "CompatibleWithEngineVersion", findings, nullptr))
        return false;
    cursor.skip(4);  // CompressionFlags
    const std::int64_t chunks_at = cursor.at();
    const std::int32_t chunks = cursor.i32();
    // Entries are reported but still skipped below, so the fields after them can be read. A
    // negative count gives this finding and then a second one from array_fits.
    if (chunks != 0) findings.add(field_finding(Cause::chunks_not_empty, "CompressedChunks", chunks_at, chunks, 0));
    if (!array_fits(cursor, chunks_at, chunks, chunk_entry_size, "CompressedChunks", Table::header, findings)) return false;
    cursor.skip(chunks * chunk_entry_size);
    cursor.skip(4);  // PackageSource
    const std::int64_t cook_at = cursor.at();
    const std::int32_t cook = cursor.i32();
    // The least size is 4 because even an empty string has its length word.
    if (!array_fits(cursor, cook_at, cook, 4, "AdditionalPackagesToCook", Table::header, findings)) return false;
    for (std::int32_t i = 0; i < cook; ++i)
        if (!read_string(cursor, "AdditionalPackagesToCook", findings)) return false;
    if (when(layout.versions.legacy >= last_legacy_with_texture_allocations)) {
        const std::int64_t at = cursor.at();
        const std::int32_t textures = cursor.i32();
        if (textures != 0) findings.add(field_finding(Cause::texture_allocations_not_empty, "NumTextureAllocations", at, textures, 0));
    }
    if (when(layout.has(ue4::asset_registry_offset)))
        summary.other_offsets.push_back(read_offset(cursor, "AssetRegistryDataOffset"));
    if (when(layout.has(ue4::bulk_data_start))) summary.other_offsets.push_back(read_offset(cursor, "BulkDataStartOffset", true));
    if (when(layout.has(ue4::world_tile_info)))
        summary.other_offsets.push_back(read_offset(cursor, "WorldTileInfoDataOffset"));
    if (when(layout.has(ue4::chunk_id_array))) {
        const std::int64_t ids_at = cursor.at();
        const std::int32_t ids = cursor.i32();
        if (!array_fits(cursor, ids_at, ids, 4, "ChunkIDs", Table::header, findings)) return false;
        cursor.skip(ids * std::int64_t{4});
    } else if (when(layout.has(ue4::single_chunk_id))) {
        cursor.skip(4);
    }
    if (when(layout.has(ue4::preload_dependencies)))
        summary.preload_dependencies = read_place(cursor, "PreloadDependencyCount", "PreloadDependencyOffset");
    if (when(layout.has_ue5(ue5::names_from_export_data))) cursor.skip(4);
    if (when(layout.has_ue5(ue5::payload_toc))) summary.other_offsets.push_back(read_offset(cursor, "PayloadTocOffset", true));
    if (when(layout.has_ue5(ue5::data_resources)))
        summary.other_offsets.push_back(read_offset(cursor, "DataResourceOffset"));
    return true;
}

// The entry layouts matter only for the tables that have entries.
void sign_entries(const Layout& layout, Summary& summary) {
    std::string& s = summary.signature;
    const auto mark = [&](char letter, std::int64_t number) {
        s.push_back(letter);
        s.append(std::to_string(number));
    };
    // Ends the run of field decisions, so that the marks of the entries cannot be taken for more
    // of them.
    s.push_back('|');
    // The bool becomes 1 or 0. A package with names that carry hashes, soft references not stored
    // as names, and no imports or exports ends its signature with "|n1s0".
    if (summary.names.count > 0) mark('n', layout.name_hashes());
    if (summary.imports.count > 0) mark('i', layout.import_size());
    if (summary.exports.count > 0) {
        s.push_back('e');
        s.append(layout.export_signature());
    }
    if (summary.soft_package_references.count > 0) mark('s', layout.soft_references_as_names());
}

}  // namespace

bool read_summary(Cursor& cursor, Layout& layout, Summary& summary, Collector& findings) {
    try {
        cursor.seek(0);
        // The prefix must come first, as read_fields goes on from where it leaves the cursor. A
        // false result has had its finding added already.
        if (!read_prefix(cursor, layout, summary, findings) || !read_fields(cursor, layout, summary, findings))
            return false;
    } catch (const PastEnd& end) {
        // The finding gives the position where the unreadable field would have ended against the
        // file's size. With a collector that stops at the first fault, this call throws FirstFault
        // on to the caller instead of returning.
        findings.add(table_finding(Cause::header_cut_short, Table::header, 0, end.needed, cursor.size()));
        return false;
    }
    // Set only after a complete reading, and compared by the layout search with the offset of the
    // name table.
    summary.end = cursor.at();
    sign_entries(layout, summary);
    return true;
}

}  // namespace corvane::fourth
