// The summary at the start of the file, field by field as its version has them, and the bounds
// that its values must keep.
#include <algorithm>

#include "third/reading.h"

namespace corvane::third {

namespace {

// Walks the summary with one cursor that each field moves forward, so the fields must be read in
// file order with none left out. Every shape's method returns false once the position of the next
// field is no longer known, which ends the walk.
class SummaryReader {
public:
    explicit SummaryReader(Reading& reading)
        : r_(reading), s_(reading.summary), cursor_(*reading.summary_range, 0, reading.summary_size) {}

    // False where the summary cannot be read further.
    bool read(const SummaryField& field) {
        const auto i = static_cast<std::size_t>(field.id);
        // Stored before the field is read, because past_end and negative take the place of their
        // finding from here.
        s_.at[i] = cursor_.position();
        s_.has.set(i);
        switch (field.shape) {
        case Shape::word: return word(field, s_.value[i]);
        case Shape::string: return string(field.name, Table::header, {}, s_.at[i]);
        case Shape::guid: return cursor_.skip(guid_size) || past_end(field);
        case Shape::generations: return generations(field);
        case Shape::chunks: return chunks(field);
        case Shape::strings: return strings(field);
        case Shape::texture_allocations: return texture_allocations(field);
        }
        // Reached only by a shape outside the cases above; it ends the walk without a finding.
        return false;
    }
    std::int64_t position() const { return cursor_.position(); }

private:
    bool past_end(const SummaryField& field) { return past_end(field.name, s_.at[static_cast<std::size_t>(field.id)]); }
    // Returns false in every case, so that callers can write it after a failed step and return
    // both as one expression.
    bool past_end(std::string_view name, std::int64_t at) {
        Finding finding = r_.at_header(Cause::runs_past_end, Table::header, {}, static_cast<std::uint64_t>(at), at,
                                       r_.summary_size);
        // The name goes into field, while header_field was left empty in the call above.
        finding.field = name;
        // at_header also sets in_image when only the tables are in an image; the summary itself
        // lies in one only for a package compressed whole.
        finding.in_image = r_.fully_compressed;
        r_.findings.add(finding);
        return false;
    }
    bool negative(Table table, const SummaryField& field, std::int64_t count) {
        Finding finding = r_.at_header(Cause::count_negative, table, field.name, s_.place(field.id), count,
                                       r_.summary_size);
        finding.in_image = r_.fully_compressed;
        r_.findings.add(finding);
        return false;
    }

    bool word(const SummaryField& field, std::int64_t& value) {
        const unsigned char* bytes = cursor_.take(4);
        if (bytes == nullptr) return past_end(field);
        // The flags are unsigned; every other field a signed 32-bit number.
        value = field.id == Field::package_flags || field.id == Field::compression_flags ||
                        field.id == Field::tag || field.id == Field::version || field.id == Field::package_source
                    ? std::int64_t{u32_at(bytes)}
                    : std::int64_t{i32_at(bytes)};
        return true;
    }

    // An FString: a length that counts the terminator, bytes when positive, UTF-16 units when
    // negative. Only its extent matters here.
    bool string(std::string_view name, Table, std::optional<std::int64_t>, std::int64_t at) {
        const unsigned char* bytes = cursor_.take(4);
        if (bytes == nullptr) return past_end(name, at);
        const std::int64_t length = i32_at(bytes);
        // A length of 5 skips 5 bytes, -5 skips 10 and 0 skips none. The 64-bit arithmetic matters
        // for the lowest 32-bit length, whose size of 4294967296 would not fit in 32 bits.
        const std::int64_t size = length < 0 ? -2 * length : length;
        return cursor_.skip(size) || past_end(name, at);
    }

    bool count(const SummaryField& field, std::int64_t& value) {
        const unsigned char* bytes = cursor_.take(4);
        if (bytes == nullptr) return past_end(field);
        value = i32_at(bytes);
        // Stored before the caller looks at the sign, so the summary can hold a negative count.
        s_.value[static_cast<std::size_t>(field.id)] = value;
        return true;
    }

    // Checks that the whole list fits, then decodes only its last entry, which
    // check_last_generation compares with the summary's own counts.
    bool generations(const SummaryField& field) {
        std::int64_t n = 0;
        if (!count(field, n)) return false;
        const std::uint64_t count_at = s_.place(field.id);
        if (n < 0) return negative(Table::generations, field, n);
        if (n == 0) {
            Finding finding = r_.at_header(Cause::no_generations, Table::generations, {}, count_at, 0, 1);
            finding.in_image = r_.fully_compressed;
            r_.findings.add(finding);
            // An empty list is reported but does not stop the walk; last_generation_ keeps its
            // index of -1, which turns the later comparison off.
            return true;
        }
        const std::int64_t entry = generation_entry_size(r_.version);
        const std::int64_t start = cursor_.position();
        // Dividing what is left avoids trusting n in a product, and gives the index of the first
        // entry that is not whole.
        const std::int64_t fitting = (r_.summary_size - start) / entry;
        if (n > fitting) {
            const std::int64_t at = start + fitting * entry;
            const std::int64_t left = r_.summary_size - at;
            // Finds the 4-byte field that the end cuts off. With 12-byte entries, a size of 1000
            // and a start of 970, two entries fit and the third begins at 994; 6 bytes are left,
            // so ExportCount is whole and NameCount, at 998, runs past the end.
            const std::string_view which = left >= 8 ? "NetObjectCount" : left >= 4 ? "NameCount" : "ExportCount";
            const std::int64_t field_at = at + (left >= 8 ? 8 : left >= 4 ? 4 : 0);
            Finding finding = r_.at_entry(Cause::runs_past_end, Table::generations, fitting, which, field_at,
                                          field_at, r_.summary_size);
            finding.in_image = r_.fully_compressed;
            r_.findings.add(finding);
            return false;
        }
        cursor_.skip((n - 1) * entry);
        const std::int64_t last = cursor_.position();
        // The fit test above guarantees these bytes, which is why the pointer is used without a
        // null test.
        const unsigned char* bytes = cursor_.take(static_cast<std::size_t>(entry));
        last_generation_ = {n - 1, last, i32_at(bytes), i32_at(bytes + 4)};
        return true;
    }

    bool chunks(const SummaryField& field) {
        std::int64_t n = 0;
        if (!count(field, n)) return false;
        if (n < 0) return negative(Table::chunks, field, n);
        // Set before the fit test, so after a failure chunk_count still holds the claimed number,
        // which can be more than the summary has room for.
        s_.chunk_count = n;
        s_.chunks_at = cursor_.position();
        const std::int64_t fitting = (r_.summary_size - s_.chunks_at) / chunk_entry_size;
        if (n > fitting) {
            const std::int64_t at = s_.chunks_at + fitting * chunk_entry_size;
            // The index is that of the first entry not wholly inside, and the place is where that
            // entry starts.
            Finding finding = r_.at_entry(Cause::runs_past_end, Table::chunks, fitting, "UncompressedOffset", at, at,
                                          r_.summary_size);
            finding.in_image = r_.fully_compressed;
            r_.findings.add(finding);
            return false;
        }
        return cursor_.skip(n * chunk_entry_size);
    }

    bool strings(const SummaryField& field) {
        std::int64_t n = 0;
        if (!count(field, n)) return false;
        if (n < 0) return negative(Table::header, field, n);
        // Each string takes at least its length: the file bounds how many are read.
        for (std::int64_t i = 0; i < n; ++i)
            if (!string(field.name, Table::header, i, cursor_.position())) return false;
        return true;
    }

    // Each entry is a fixed head, a 4-byte count of exports and 4 bytes for each of them, so the
    // entries differ in size and must be walked one by one. A failure ends the walk at once, which
    // bounds the loop by the file even for a huge n.
    bool texture_allocations(const SummaryField& field) {
        std::int64_t n = 0;
        if (!count(field, n)) return false;
        if (n < 0) return negative(Table::header, field, n);
        for (std::int64_t i = 0; i < n; ++i) {
            // Kept so that a cut anywhere in the entry is reported at the entry's start.
            const std::int64_t at = cursor_.position();
            if (!cursor_.skip(texture_allocation_head)) return past_end(field.name, at);
            const unsigned char* bytes = cursor_.take(4);
            if (bytes == nullptr) return past_end(field.name, at);
            const std::int64_t exports = i32_at(bytes);
            if (exports < 0) return negative(Table::header, field, exports);
            // exports is 64 bits wide, so four times the largest 32-bit count does not overflow.
            if (!cursor_.skip(4 * exports)) return past_end(field.name, at);
        }
        return true;
    }

public:
    // The index stays -1 until generations has read a last entry; at is where that entry starts,
    // in the same bytes as the summary.
    struct LastGeneration {
        std::int64_t index = -1, at = 0;
        std::int32_t exports = 0, names = 0;
    } last_generation_;

private:
    Reading& r_;
    Summary& s_;
    Cursor cursor_;
};

// The last generation should repeat the summary's export and name counts. If it says 40 exports
// and the summary 42, the finding has value 40 and bound 42. This runs after the walk, when both
// summary counts have had their turn to be read.
void check_last_generation(Reading& r, const SummaryReader::LastGeneration& last) {
    if (last.index < 0) return;
    auto differs = [&](std::string_view field, std::int64_t at, std::int32_t value, Field summary_count) {
        const std::int64_t expected = r.summary.get(summary_count);
        if (value == expected) return;
        Finding finding = r.at_entry(Cause::generation_count_differs, Table::generations, last.index, field, at, value,
                                     expected);
        finding.in_image = r.fully_compressed;
        r.findings.add(finding);
    };
    differs("ExportCount", last.at, last.exports, Field::export_count);
    differs("NameCount", last.at + 4, last.names, Field::name_count);
}

}  // namespace

void read_summary(Reading& r) {
    SummaryReader reader(r);
    for (const SummaryField& field : summary_fields) {
        // A field introduced after this version takes no bytes, so it is passed over without
        // moving the cursor and stays marked as absent.
        if (field.from > r.version) continue;
        if (!reader.read(field)) {
            r.summary.end = reader.position();
            // The generations may have been read before the field that failed, so their comparison
            // is still made.
            check_last_generation(r, reader.last_generation_);
            return;
        }
        // The variant's field is itself read before the stop, so end lies just behind it; whole
        // stays false and the generations are not compared.
        if (r.variant && r.variant->stage == Stage::summary_field && r.variant->field == field.id) {
            r.summary.end = reader.position();
            return;
        }
    }
    r.summary.end = reader.position();
    r.summary.whole = true;
    check_last_generation(r, reader.last_generation_);
}

// TotalHeaderSize against the summary's end and the package's; the counts that bound references.
void check_summary_bounds(Reading& r) {
    const Summary& s = r.summary;
    // These bounds are set before any return below, as the reference tests need them even when
    // TotalHeaderSize is absent or unusable. With a bound of 0, name_outside holds for every name.
    r.name_bound = std::max<std::int64_t>(s.get(Field::name_count), 0);
    r.import_bound = std::max<std::int64_t>(s.get(Field::import_count), 0);
    r.export_bound = std::max<std::int64_t>(s.get(Field::export_count), 0);
    if (!s.present(Field::total_header_size)) return;
    const std::int64_t total = s.get(Field::total_header_size);
    const std::uint64_t at = s.place(Field::total_header_size);
    // Needs image_summary_end to be set beforehand. A total equal to the summary's end passes, as
    // does one equal to the image's size in the next test.
    if (total < r.image_summary_end) {
        Finding finding = r.at_header(Cause::header_size_below_summary, Table::header, {}, at, total,
                                      r.image_summary_end);
        finding.field = "TotalHeaderSize";
        r.findings.add(finding);
        // Leaving header_end empty makes past_header_end false for every entry, so one bad total
        // does not bring a finding for each table.
        return;
    }
    if (total > r.image_size) {
        Finding finding = r.at_header(Cause::header_size_past_end, Table::header, {}, at, total, r.image_size);
        finding.field = "TotalHeaderSize";
        r.findings.add(finding);
        return;
    }
    // Only a TotalHeaderSize inside the package bounds the tables and the objects' data.
    r.header_end = total;
}

}  // namespace corvane::third
