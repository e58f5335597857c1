/*
 * Sorts a file by its first eight bytes and reads a third-generation package into a report of
 * findings, notes and facts. One Reading carries the state through every step: the version word
 * selects the layout, the summary is read with it, and the tables are then read from the image,
 * which is the file itself or the decompressed package. A layout variant can end the work early at
 * the stage where it parts from the base layout. The closing step moves the results out of the
 * Reading, so it has to come last.
 */
#include "third/third_reading.h"

#include <algorithm>

#include "third/compression.h"
#include "third/reading.h"

namespace corvane::third {

namespace {

constexpr std::uint32_t byte_swapped_tag = 0xC1832A9Eu;

std::string where_layouts_part(const Variant& v) {
    // The stages are listed without a default, so a compiler can warn when a new one has no text.
    // The return after the switch serves a value outside the list.
    switch (v.stage) {
    case Stage::summary_field: return "after " + std::string(summary_field(v.field).name);
    case Stage::chunks: return "at the compressed chunks";
    case Stage::names: return "at the name table";
    case Stage::imports: return "at the import table";
    case Stage::exports: return "at the export table";
    case Stage::nothing: return "";
    }
    return "";
}

void note_versions(Reading& r) {
    if (r.file_version > newest_known_version)
        r.notes.push_back("file version " + std::to_string(r.file_version) + ": read as file version " +
                          std::to_string(newest_known_version) + ", the newest third-generation layout known");
    if (r.variant)
        r.notes.push_back("licensee version " + std::to_string(r.licensee) + " (" + std::string(r.variant->game) +
                          "): its layout parts from the base layout " + where_layouts_part(*r.variant) +
                          "; read up to there");
}

PackageFacts facts_of(const Reading& r) {
    const Summary& s = r.summary;
    PackageFacts facts;
    facts.file_version = r.file_version;
    facts.licensee = r.licensee;
    if (s.present(Field::engine_version)) facts.engine_version = static_cast<std::int32_t>(s.get(Field::engine_version));
    if (s.present(Field::cooker_version)) facts.cooker_version = static_cast<std::int32_t>(s.get(Field::cooker_version));
    if (s.present(Field::package_flags)) facts.package_flags = static_cast<std::uint32_t>(s.get(Field::package_flags));
    if (s.present(Field::compression_flags)) {
        facts.compression_flags = static_cast<std::uint32_t>(s.get(Field::compression_flags));
        // Flags alone do not make a package compressed: without chunks the method is given as
        // none, though the flags are still reported.
        facts.compression = s.chunk_count > 0 ? method_of(facts.compression_flags) : Method::none;
    }
    return facts;
}

// The tables, in an order in which every export's checks find the other tables read.
void read_tables(Reading& r) {
    check_summary_bounds(r);
    // A stop at the names or at the imports also leaves out the overlap check; a stop at the
    // exports leaves out only that table.
    if (r.stops_at(Stage::names)) return;
    // The imports are judged by the class names found here, so the names have to come first.
    read_names(r);
    if (r.stops_at(Stage::imports)) return;
    read_imports(r);
    read_depends(r);
    read_guid_tables(r);
    read_thumbnails(r);
    if (!r.stops_at(Stage::exports)) read_exports(r);
    // Comes last because each table reader adds its extent as it finishes.
    check_overlaps(r);
}

ThirdReading finish(Reading& r) {
    ThirdReading out;
    out.facts = facts_of(r);
    // The licensee version is worth a note only when there are findings that an unknown layout
    // might explain. It has to be added before the notes are moved out.
    if (r.licensee != 0 && !r.variant && r.findings.count() > 0)
        r.notes.push_back("licensee version " + std::to_string(r.licensee) + ": read as the base layout");
    out.notes = std::move(r.notes);
    out.report.file_version = r.file_version;
    out.report.licensee = r.licensee;
    out.report.version_known = true;
    r.findings.move_into(out.report);
    return out;
}

}  // namespace

Generation generation_of(std::span<const unsigned char> first_bytes) {
    if (first_bytes.size() < 4) return Generation::not_a_package;
    const std::uint32_t tag = u32_at(first_bytes.data());
    if (tag != package_tag) return tag == byte_swapped_tag ? Generation::first_or_second : Generation::not_a_package;
    // The tag alone, without a whole version word after it, is not enough to call the file third
    // generation.
    if (first_bytes.size() < 8) return Generation::first_or_second;
    // The chunk sizes must be tested before the version: read as a version word, 0x00020000 would
    // be file version 0 with licensee version 2.
    const std::uint32_t word = u32_at(first_bytes.data() + 4);
    // A chunk header's BlockSize where a summary has its version: the tag (the default size),
    // 128 KiB or 64 KiB.
    if (word == package_tag || word == 0x00020000u || word == 0x00010000u) return Generation::fully_compressed;
    // A licensee version of 0x8000 or more makes the word negative too: a legacy version has
    // its top 20 bits set.
    if ((word & 0xFFFFF000u) == 0xFFFFF000u) return Generation::fourth_or_fifth;
    // Only the low half is the file version; the licensee version above it has no say. For
    // 0x00050234 the value compared is 0x234, or 564.
    return (word & 0xFFFFu) >= first_version ? Generation::third : Generation::first_or_second;
}

namespace {

// The summary's version word: the layout it selects, and what is noted of it.
void take_version(Reading& r, std::uint32_t version) {
    r.file_version = static_cast<std::uint16_t>(version & 0xFFFFu);
    r.licensee = static_cast<std::uint16_t>(version >> 16);
    // The layout is chosen by the capped version, while the report and the variant lookup use the
    // file's own number.
    r.version = std::min(r.file_version, newest_known_version);
    r.variant = variant_of(r.file_version, r.licensee);
    // The notes are made from the fields set above, so this call has to follow them.
    note_versions(r);
}

// A package compressed whole: its one chunk checked and decoded, the package inside read from
// its image as any other.
ThirdReading read_whole_file_compressed(Reading& r, const ReadingLimits& limits) {
    r.fully_compressed = true;
    CompressedPackage package(r, limits, CompressedPackage::WholeFile{});
    ByteRange* image = package.image();
    unsigned char first[8] = {};
    bool first_read = false;
    if (image != nullptr) {
        // The summary is inside the compressed data as well, so its range moves to the image along
        // with the tables. The image belongs to package, which must therefore outlive all reading
        // through r.
        r.image = r.summary_range = image;
        r.image_size = r.summary_size = image->size();
        Cursor start(*image, 0, r.image_size);
        if (const unsigned char* bytes = start.take(sizeof first)) {
            std::copy(bytes, bytes + sizeof first, first);
            first_read = true;
        }
    }
    // Only a third-generation package is read further. One that is compressed whole again gets the
    // note below, so there is no nesting.
    if (first_read && generation_of(first) == Generation::third) {
        take_version(r, u32_at(first + 4));
        read_summary(r);
        r.image_summary_end = r.summary.end;
        // The package inside is plain: its own compression fields do not apply.
        if (r.summary.whole) read_tables(r);
    } else if (first_read) {
        r.notes.push_back("compressed whole: what it holds is no third-generation package");
    }
    package.decode_remaining_blocks();
    // Finishing empties r of its findings, so the remaining blocks are decoded before it.
    ThirdReading reading = finish(r);
    reading.facts.fully_compressed = true;
    // Set after finish, which fills in the method from the inner summary; the one that applies is
    // that of the outer file.
    reading.facts.compression = package.method();
    return reading;
}

}  // namespace

ThirdReading read_third_generation(ByteRange& file, const ReadingLimits& limits) {
    Reading r(file, limits.kept_findings);
    r.file_size = file.size();
    r.image_size = r.summary_size = r.file_size;
    // Stays all zero when the file has fewer than eight bytes, which then reads as version 0. Only
    // the fully compressed form is told apart here, so a caller has to rule out the other
    // generations beforehand.
    unsigned char first[8] = {};
    Cursor start(file, 0, r.file_size);
    if (const unsigned char* bytes = start.take(sizeof first)) std::copy(bytes, bytes + sizeof first, first);
    if (generation_of(first) == Generation::fully_compressed) return read_whole_file_compressed(r, limits);
    take_version(r, u32_at(first + 4));
    read_summary(r);
    r.image_summary_end = r.summary.end;
    if (!r.summary.whole) return finish(r);
    const Summary& s = r.summary;
    r.compressed = s.present(Field::compression_flags) && s.get(Field::compression_flags) != 0 && s.chunk_count > 0;
    if (!r.compressed) {
        read_tables(r);
        return finish(r);
    }
    if (r.stops_at(Stage::chunks)) return finish(r);
    CompressedPackage package(r, limits);
    if (package.image() != nullptr) {
        r.image = package.image();
        r.image_size = r.image->size();
        // The chunk entries are not part of the image's summary, so it ends that much sooner: with
        // 3 chunks of 16 bytes each, a summary that ends at 500 in the file ends at 452 in the
        // image.
        r.image_summary_end = r.summary.end - chunk_entry_size * s.chunk_count;
        read_tables(r);
    }
    package.decode_remaining_blocks();
    return finish(r);
}

}  // namespace corvane::third
