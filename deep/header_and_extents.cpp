// The header, the generations or heritage table, where the tables lie and whether they overlap,
// and the reading of a package as a whole.
#include "deep/reading.h"

#include <algorithm>
#include <cstring>

#include "deep/deep_reading.h"

namespace corvane::deep {

void DeepReading::seek(std::int64_t position) {
    if (!stream_.seek(position)) throw package::IoFailure::of_positioning(stream_);
}

// Where entries of at most `longest` bytes can be read where they lie in the buffer: up to the
// last offset at which such an entry lies whole both in the file and in the buffer, with
// `margin` bytes after it that the word decoders read. None when not even one fits. The value
// lengths are noted for the buffer only when asked for: names have no use for them.
std::optional<DeepReading::BufferedSpan> DeepReading::buffered_span(std::size_t longest, std::size_t margin,
                                                                    bool with_lengths) {
    std::size_t available = 0;
    const unsigned char* bytes = stream_.buffered(available);
    const std::int64_t position = stream_.wide_position();
    const std::int64_t file_left = size_ - position;
    if (available < longest + margin || file_left < static_cast<std::int64_t>(longest)) return std::nullopt;
    const std::size_t last_start = std::min(available - longest - margin, static_cast<std::size_t>(file_left) - longest);
    return BufferedSpan{bytes, with_lengths ? stream_.buffered_value_lengths() : nullptr, position, last_start};
}

bool DeepReading::read_header(const unsigned char* bytes, std::size_t length) {
    const std::uint32_t version = package::little_endian_u32(bytes + header_field::version);
    header_.file_version = static_cast<std::uint16_t>(version & 0xFFFFu);
    header_.licensee = static_cast<std::uint16_t>(version >> 16);
    if (header_.file_version < first_covered_version || header_.file_version > last_covered_version) {
        const bool too_old = header_.file_version < first_covered_version;
        findings_.add_table_level(make_finding(too_old ? Cause::version_too_old : Cause::version_too_new,
                                               Table::header, header_field::version, header_.file_version,
                                               too_old ? first_covered_version : last_covered_version));
        return false;
    }
    if (static_cast<std::int64_t>(length) < header_.size()) {
        findings_.add_table_level(make_finding(Cause::header_cut_short, Table::header, 0, header_.size(), size_));
        return false;
    }
    auto field = [&](std::uint64_t at) { return as_int32(package::little_endian_u32(bytes + at)); };
    header_.name_count = field(header_field::name_count);
    header_.name_offset = field(header_field::name_offset);
    header_.export_count = field(header_field::export_count);
    header_.export_offset = field(header_field::export_offset);
    header_.import_count = field(header_field::import_count);
    header_.import_offset = field(header_field::import_offset);
    if (header_.heritage_layout()) {
        header_.heritage_count = field(header_field::heritage_count);
        header_.heritage_offset = field(header_field::heritage_offset);
    } else {
        header_.generation_count = field(header_field::generation_count);
    }
    header_extent_ = {0, header_.size(), true};
    name_bound_ = std::max(header_.name_count, 0);
    import_bound_ = std::max(header_.import_count, 0);
    export_bound_ = std::max(header_.export_count, 0);
    return true;
}

void DeepReading::check_generations() {
    const std::int32_t count = header_.generation_count;
    if (count < 0) {
        Finding finding = make_finding(Cause::count_negative, Table::generations, header_field::generation_count,
                                       count, size_);
        finding.header_field = "GenerationCount";
        findings_.add_table_level(finding);
        return;
    }
    const std::int64_t start = generation_layout_header_size;
    const std::int64_t fitting = (size_ - start) / generation_entry_size;
    generations_fit_ = count <= fitting;
    if (count == 0) {
        findings_.add_table_level(
            make_finding(Cause::no_generations, Table::generations, header_field::generation_count, 0, 1));
        return;
    }
    if (count > fitting) {
        const std::int64_t entry = start + fitting * generation_entry_size;
        const bool export_count_fits = size_ - entry >= 4;
        const std::int64_t at = entry + (export_count_fits ? 4 : 0);
        findings_.add_table_level(entry_finding(Cause::runs_past_end, Table::generations,
                                                static_cast<std::uint32_t>(fitting),
                                                export_count_fits ? "NameCount" : "ExportCount", at, at, size_));
        return;
    }
    const std::int64_t last = start + (count - 1) * generation_entry_size;
    header_extent_.end = start + count * generation_entry_size;
    seek(last);
    unsigned char bytes[generation_entry_size];
    StreamSource(stream_, size_).take(bytes, sizeof bytes);
    const auto index = static_cast<std::uint32_t>(count - 1);
    const std::int32_t exports = as_int32(package::little_endian_u32(bytes));
    const std::int32_t names = as_int32(package::little_endian_u32(bytes + 4));
    if (exports != header_.export_count)
        findings_.add_table_level(entry_finding(Cause::generation_count_differs, Table::generations, index,
                                                "ExportCount", last, exports, header_.export_count));
    if (names != header_.name_count)
        findings_.add_table_level(entry_finding(Cause::generation_count_differs, Table::generations, index,
                                                "NameCount", last + 4, names, header_.name_count));
}


void DeepReading::check_heritage() {
    const TablePlace place{Table::heritage,   header_.heritage_count,    header_.heritage_offset,
                           "HeritageCount",   header_field::heritage_count, "HeritageOffset",
                           header_field::heritage_offset};
    if (!table_can_be_read(place)) return;
    heritage_readable_ = true;
    const std::int64_t start = header_.heritage_offset;
    const std::int64_t fitting = (size_ - start) / heritage_entry_size;
    if (header_.heritage_count > fitting) {
        const std::int64_t at = start + fitting * heritage_entry_size;
        findings_.add_table_level(entry_finding(Cause::runs_past_end, Table::heritage,
                                                static_cast<std::uint32_t>(fitting), "GUID", at, at, size_));
        return;
    }
    heritage_ = {start, start + header_.heritage_count * heritage_entry_size, true};
}

// A table is read when it has entries, and its offset lies inside the file.
bool DeepReading::table_can_be_read(const TablePlace& place) {
    auto table_finding = [&](Cause cause, std::uint64_t at, std::int64_t value, std::string_view field) {
        Finding finding = make_finding(cause, place.table, at, value, size_);
        finding.header_field = field;
        findings_.add_table_level(finding);
    };
    if (place.count < 0) {
        table_finding(Cause::count_negative, place.count_at, place.count, place.count_field);
        return false;
    }
    if (place.count == 0) return false;
    if (place.offset < 0) {
        table_finding(Cause::offset_negative, place.offset_at, place.offset, place.offset_field);
        return false;
    }
    if (place.offset >= size_) {
        table_finding(Cause::starts_past_end, place.offset_at, place.offset, place.offset_field);
        return false;
    }
    return true;
}

// The tables whose extents are known before the export table is read: the header, the heritage
// table, the names and the imports. The export table's own takes its place once it is read.
void DeepReading::set_overlap_tables() {
    auto usable = [](const Extent& extent) { return extent.usable() ? extent : Extent{}; };
    overlap_tables_ = {{{Table::header, usable(header_extent_)},
                        {Table::heritage, usable(heritage_)},
                        {Table::names, usable(names_)},
                        {Table::imports, usable(imports_)},
                        {Table::exports, Extent{}}}};
}

// A table that starts inside the header, and two tables that share bytes (reported at the later
// one in table order).
void DeepReading::check_overlaps() {
    struct Placed {
        Table table;
        bool readable;
        const Extent* extent;
        std::int64_t start;
        std::uint64_t offset_at;
    };
    const std::array<Placed, 4> tables = {{
        {Table::heritage, heritage_readable_, &heritage_, header_.heritage_offset, header_field::heritage_offset},
        {Table::names, names_readable_, &names_, header_.name_offset, header_field::name_offset},
        {Table::imports, imports_readable_, &imports_, header_.import_offset, header_field::import_offset},
        {Table::exports, exports_readable_, &exports_, header_.export_offset, header_field::export_offset},
    }};
    for (std::size_t b = 0; b < tables.size(); ++b) {
        const Placed& later = tables[b];
        if (!later.readable) continue;
        if (later.start < header_extent_.end) {
            Finding finding =
                make_finding(Cause::starts_inside_header, later.table, later.offset_at, later.start, 0);
            finding.other_table = Table::header;
            findings_.add_table_level(finding);
        }
        if (!later.extent->usable()) continue;
        for (std::size_t a = 0; a < b; ++a) {
            const Placed& earlier = tables[a];
            if (!earlier.extent->usable() || !earlier.extent->shares_bytes_with(later.extent->start, later.extent->end))
                continue;
            Finding finding = make_finding(Cause::shares_bytes, later.table, later.offset_at, later.start,
                                           earlier.extent->start);
            finding.other_table = earlier.table;
            findings_.add_table_level(finding);
        }
    }
}

DeepReport DeepReading::read(const unsigned char* header_bytes, std::size_t header_length) {
    DeepReport report;
    report.version_known = true;
    if (read_header(header_bytes, header_length)) {
        if (header_.heritage_layout())
            check_heritage();
        else
            check_generations();
        read_names();
        names_read_ = static_cast<std::uint32_t>(class_names_.size());
        class_names_.push_back_zero();
        read_imports();
        imports_read_ = static_cast<std::uint32_t>(imports_maybe_class_.size());
        imports_maybe_class_.push_back_zero();
        set_overlap_tables();
        read_exports();
        check_overlaps();
    }
    report.file_version = header_.file_version;
    report.licensee = header_.licensee;
    report.check_passes = check_walk_passes();
    findings_.move_into(report);
    return report;
}

// The check walks the header, the generations or the heritage table, the names, the exports and
// the imports as this reading did, entry by entry over the same bytes; it passes exactly when
// it finds every table as this reading found it here: whole, with names it reads as sound.
// Anything else (a table cut short, a name of another kind, a licensee's early version, which
// the check tells apart by the whole version word) is left to the check itself.
bool DeepReading::check_walk_passes() const {
    const Header& h = header_;
    if (h.licensee != 0 && h.file_version <= last_heritage_layout) return false;
    // Zero offsets are the check's missing table; whole tables have counts above zero.
    if (h.name_offset == 0 || h.export_offset == 0 || h.import_offset == 0) return false;
    const bool layout_passes = h.heritage_layout() ? h.heritage_offset >= 0 : generations_fit_;
    return layout_passes && names_.whole && names_as_the_check_reads_them_ && imports_.whole && exports_.whole;
}

constexpr std::size_t version_end = 8;

// The first bytes of the file, as many as the largest header holds.
std::size_t read_header_bytes(package::PackageStream& stream, std::int64_t size, unsigned char* bytes, std::size_t capacity) {
    if (!stream.seek(0)) throw package::IoFailure::of_positioning(stream);
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(capacity)));
    StreamSource(stream, size).take(bytes, wanted);
    return wanted;
}

std::optional<package::PackageVersion> read_package_version(package::PackageStream& stream, std::uint64_t file_size) {
    unsigned char bytes[version_end] = {};
    const std::size_t length = read_header_bytes(stream, static_cast<std::int64_t>(file_size), bytes, sizeof bytes);
    if (length < version_end || package::little_endian_u32(bytes) != package::package_signature) return std::nullopt;
    const std::uint32_t version = package::little_endian_u32(bytes + 4);
    return package::split_version(version);
}

// Whether the header bytes that an earlier reading took are all that this one would read: the
// first bytes of the file, as many as its layout's header holds (or the file, if shorter).
bool holds_what_is_read(const package::HeaderBytes& known, std::int64_t size) {
    const auto largest = static_cast<std::int64_t>(package::largest_header_size());
    if (known.hold(static_cast<std::size_t>(std::min(size, largest)))) return true;
    const std::optional<package::PackageVersion> version = known.version();
    if (!version) return false;
    const package::GenerationLayout* layout = package::layout_of(version->file_version);
    return layout != nullptr && known.hold(layout->header_size);
}

std::optional<DeepReport> read_package_deeply(package::PackageStream& stream, std::uint64_t file_size,
                                              const package::HeaderBytes* known) {
    unsigned char bytes[generation_layout_header_size] = {};
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(file_size, INT64_MAX));
    std::size_t length = 0;
    if (known != nullptr && holds_what_is_read(*known, size)) {
        length = std::min(known->length, static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof bytes)));
        std::memcpy(bytes, known->bytes.data(), length);
    } else {
        length = read_header_bytes(stream, size, bytes, sizeof bytes);
    }
    if (length < 4 || package::little_endian_u32(bytes) != package::package_signature) return std::nullopt;
    if (length < version_end) {
        DeepReport report;
        report.finding_count = 1;
        report.findings.push_back(make_finding(Cause::header_cut_short, Table::header, 0,
                                               heritage_layout_header_size, size));
        return report;
    }
    return DeepReading(stream, static_cast<std::uint64_t>(size)).read(bytes, length);
}

}  // namespace corvane::deep
