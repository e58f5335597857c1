// The name table, the imports, the depends map, the import and export GUIDs and the thumbnails.
#include <algorithm>
#include <array>
#include <cstring>

#include "third/reading.h"

namespace corvane::third {

namespace {

// Takes the text without its final zero, so callers pass units - 1. Setting bit 0x20 folds a
// capital onto its small letter ('C' 0x43 becomes 0x63), and since every letter of the word
// already has that bit, just the two cases of each letter match. A two-byte unit must also have a
// zero high byte.
bool is_class(const unsigned char* text, std::int64_t units, int unit_size) {
    // The engine compares names without regard to case.
    static constexpr char class_name[] = "class";
    // Tested before any byte is read: read_name may pass a buffer that holds just the first 12
    // bytes of a longer name.
    if (units != 5) return false;
    for (std::int64_t i = 0; i < units; ++i) {
        const unsigned char low = text[i * unit_size];
        if (unit_size == 2 && text[i * 2 + 1] != 0) return false;
        if ((low | 0x20u) != static_cast<unsigned char>(class_name[i])) return false;
    }
    return true;
}

// Where a zero code unit first stands among the n bytes of a name read a piece at a time, in
// units of unit_size bytes; -1 when none does.
class FirstZero {
public:
    explicit FirstZero(int unit_size) : unit_(unit_size) {}
    // Keeps its place between calls, so a two-byte unit cut by the border of two pieces is still
    // judged as one. The byte at an even place is remembered and the odd one after it decides: for
    // 41 00 00 00 the zero is found at byte 3, which gives unit 1.
    void operator()(const unsigned char* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (found_ < 0) {
                if (unit_ == 1) {
                    if (bytes[i] == 0) found_ = seen_;
                } else if ((seen_ & 1) == 0) {
                    low_zero_ = bytes[i] == 0;
                } else if (low_zero_ && bytes[i] == 0) {
                    found_ = seen_ / 2;
                }
            }
            ++seen_;
        }
    }
    std::int64_t found() const { return found_; }

private:
    int unit_;
    std::int64_t seen_ = 0, found_ = -1;
    bool low_zero_ = false;
};

// Reads one name entry; false when the table cannot be read past it.
bool read_name(Reading& r, Cursor& cursor, std::int64_t index) {
    const std::int64_t at = cursor.position();
    const unsigned char* head = cursor.take(4);
    if (head == nullptr) {
        // A cursor can also stop for a reason other than the end of its range; such a stop ends
        // the table here without a finding.
        if (cursor.stop() == Cursor::Stop::past_end) r.runs_past_end(Table::names, index, "Name", at);
        return false;
    }
    const std::int64_t length = i32_at(head);
    // An entry of length 0 has no text but still has its flags, so after the finding control goes
    // on to the skip at the end and the next name can be read.
    if (length == 0) {
        r.findings.add(r.at_entry(Cause::name_length_not_positive, Table::names, index, "Name", at, length, {}));
    } else {
        // The sign of the length chooses the unit: 6 means six single bytes, -6 means six two-byte
        // units, or 12 bytes. Both counts include the final zero. The arithmetic is in 64 bits, so
        // even the lowest 32-bit length can be negated and doubled.
        const int unit = length < 0 ? 2 : 1;
        const std::int64_t units = length < 0 ? -length : length;
        const std::int64_t bytes = units * unit;
        // Compared with what is left rather than added to the position, and done before any text
        // is read, so a huge length ends the table at once.
        if (bytes > cursor.end() - cursor.position()) {
            r.runs_past_end(Table::names, index, "Name", at);
            return false;
        }
        // Most names are short single-byte ones that lie whole in the bytes at hand.
        if (unit == 1 && cursor.ensure(static_cast<std::size_t>(bytes))) {
            const unsigned char* text = cursor.here();
            cursor.advance(static_cast<std::size_t>(bytes));
            const bool ends_with_zero = text[bytes - 1] == 0;
            // The last byte is left out of the search, as a zero there is the proper end. The
            // length is not 0 here, so bytes - 1 is at least 0.
            const void* inner_zero = std::memchr(text, 0, static_cast<std::size_t>(bytes - 1));
            if (!ends_with_zero || inner_zero != nullptr) {
                // A zero inside wins over a missing final one, as in the piecewise path below:
                // "ab", a zero and "c" with length 4 is reported as a zero inside.
                const Cause cause = inner_zero != nullptr ? Cause::name_with_zero_inside : Cause::name_without_final_zero;
                r.findings.add(r.at_entry(cause, Table::names, index, "Name", at, bytes, {}));
            } else {
                if (units - 1 > longest_name)
                    r.findings.add(r.at_entry(Cause::name_too_long, Table::names, index, "Name", at, units - 1,
                                              longest_name));
                if (is_class(text, units - 1, 1)) r.note_class_name(index);
            }
            const std::int64_t flags_at = cursor.position();
            if (!cursor.skip(name_flags_size(r.version))) {
                r.runs_past_end(Table::names, index, "Flags", flags_at);
                return false;
            }
            return true;
        }
        // Twelve bytes are just enough for "class" and its final zero in two-byte units, the
        // longest text that is_class has to see.
        std::array<unsigned char, 12> first{};
        std::size_t first_length = 0;
        FirstZero zero(unit);
        const bool read = cursor.over_pieces(bytes, [&](const unsigned char* piece, std::size_t n) {
            // Copies only while there is room: pieces of 7 and 20 bytes give 7 and then 5, and
            // later ones give none, while the search for a zero still sees every byte.
            const std::size_t copied = std::min(n, first.size() - first_length);
            std::copy(piece, piece + copied, first.begin() + static_cast<std::ptrdiff_t>(first_length));
            first_length += copied;
            zero(piece, n);
        });
        // The length was already held against the cursor's end, so a failure here makes no
        // past-end finding.
        if (!read) return false;
        // The text is well formed only when its first zero is its last unit. With at least one
        // unit, units - 1 is never the -1 that stands for no zero.
        if (zero.found() != units - 1) {
            const Cause cause = zero.found() >= 0 ? Cause::name_with_zero_inside : Cause::name_without_final_zero;
            r.findings.add(r.at_entry(cause, Table::names, index, "Name", at, bytes, {}));
        } else {
            if (units - 1 > longest_name)
                r.findings.add(r.at_entry(Cause::name_too_long, Table::names, index, "Name", at, units - 1,
                                          longest_name));
            if (is_class(first.data(), units - 1, unit)) r.note_class_name(index);
        }
    }
    // Reached by names of length 0 and by those read in pieces; the short path above skips its own
    // flags and returns.
    const std::int64_t flags_at = cursor.position();
    if (!cursor.skip(name_flags_size(r.version))) {
        r.runs_past_end(Table::names, index, "Flags", flags_at);
        return false;
    }
    return true;
}

// Reads the count that starts a depends entry or the thumbnail table, whose place in the file
// is at; false when it runs past the end or is negative, each a finding. Inlined: the depends
// map reads one for every export.
[[gnu::always_inline]] inline bool read_count(Reading& r, Cursor& cursor, Table table, std::int64_t index,
                                              std::int64_t at, std::int64_t& count) {
    const unsigned char* bytes = cursor.take(4);
    if (bytes == nullptr) {
        // Callers stop on false without adding a finding, so the one for the end of the file has
        // to be made here.
        if (cursor.stop() == Cursor::Stop::past_end) r.runs_past_end(table, index, "Count", at);
        return false;
    }
    count = i32_at(bytes);
    if (count < 0) {
        Finding finding = r.at_entry(Cause::count_negative, table, index, "Count", at, count, r.image_size);
        finding.header_field = "Count";
        r.findings.add(finding);
        return false;
    }
    return true;
}

}  // namespace

// Walks the entries in order, since each one's size is known only once its length is read; the
// first that fails ends the table. This has to run before read_imports, which relies on the class
// names noted here.
void read_names(Reading& r) {
    const Summary& s = r.summary;
    const std::int64_t count = s.get(Field::name_count);
    if (!table_can_be_read(r, Table::names, Field::name_count, count, Field::name_offset)) return;
    const std::int64_t offset = s.get(Field::name_offset);
    // The count comes from the file, so the size is worked out together with the image's size and
    // the smallest entry, a 4-byte length and its flags, instead of from the count alone.
    r.class_names.resize(entries_that_fit(count, offset, r.image_size, 4 + name_flags_size(r.version)));
    Cursor cursor(*r.image, offset, r.image_size);
    bool reported_past_header = false;
    std::int64_t i = 0;
    for (; i < count; ++i) {
        const std::int64_t at = cursor.position();
        if (!read_name(r, cursor, i)) break;
        // Once this turns true the test is not made again, so later entries do not repeat the
        // finding.
        if (!reported_past_header) reported_past_header = r.past_header_end(Table::names, i, at, cursor.position());
    }
    // After a break i is the index of the entry that failed, which is also the number of entries
    // read whole.
    r.names_read = i;
    r.extents.push_back({Table::names, offset, cursor.position(), s.place(Field::name_offset), i == count});
}

// Entries have one fixed size, so they are tested in runs straight from the bytes at hand. The
// check lambda handles what the quick loop cannot: an entry with a bad reference, one past the
// header, one that lies across two views, or a file with many class names. Both ways must come to
// the same bits in imports_not_class.
void read_imports(Reading& r) {
    const Summary& s = r.summary;
    const std::int64_t count = s.get(Field::import_count);
    if (!table_can_be_read(r, Table::imports, Field::import_count, count, Field::import_offset)) return;
    const std::int64_t offset = s.get(Field::import_offset);
    const std::int64_t entry = import_entry_size(r.version);
    const std::int64_t name_size = name_reference_size(r.version);
    r.imports_not_class.resize(entries_that_fit(count, offset, r.image_size, entry));
    Cursor cursor(*r.image, offset, r.image_size);
    static constexpr std::array<std::string_view, 4> fields = {"ClassPackage", "ClassName", "Outer", "ObjectName"};
    // Outer is a 4-byte object reference and the other three are name references. With 8-byte
    // names the fields start at 0, 8, 16 and 20; with 4-byte names at 0, 4, 8 and 12.
    const std::array<std::int64_t, 4> field_at = {0, name_size, 2 * name_size, 2 * name_size + 4};
    bool reported_past_header = false;
    // An 8-byte name reference is a 4-byte index and then a 4-byte number; the shorter form has no
    // number to test.
    const bool numbered = name_size == 8;
    // One import's tests: the references' at once, then, only where one fails, which.
    // The bounds in locals: a finding's report could change anything the reading holds, so the
    // compiler would load them again for every import.
    const auto names = static_cast<std::uint64_t>(r.name_bound);
    // Negative references point to imports and positive ones to exports, and 0 passes too. With
    // bounds of 10 imports and 20 exports, -10 to 20 is accepted and -11 or 21 is not.
    const std::int64_t lowest = -r.import_bound, highest = r.export_bound;
    const std::array<std::size_t, 4> place = {0, static_cast<std::size_t>(field_at[1]),
                                              static_cast<std::size_t>(field_at[2]), static_cast<std::size_t>(field_at[3])};
    // A negative index turns into a huge unsigned value, so one comparison catches both an index
    // below 0 and one at or above the bound.
    auto name_outside = [names](std::int32_t name) { return static_cast<std::uint64_t>(std::int64_t{name}) >= names; };
    auto check = [&](std::int64_t i, std::int64_t at, const unsigned char* e) {
        const std::int32_t class_name = i32_at(e + place[1]);
        const std::int32_t outer = i32_at(e + place[2]);
        // Tested together without a branch between them: an int of the tests' bits.
        int outside = int{name_outside(i32_at(e))} | int{name_outside(class_name)} | int{outer < lowest} |
                      int{outer > highest} | int{name_outside(i32_at(e + place[3]))};
        // The OR of the three numbers is negative exactly when at least one of them has its sign
        // bit set, so one comparison tests them all.
        if (numbered) outside |= int{(i32_at(e + 4) | i32_at(e + field_at[1] + 4) | i32_at(e + field_at[3] + 4)) < 0};
        if (outside != 0) [[unlikely]] {
            r.name_reference(Table::imports, i, fields[0], e, at);
            r.name_reference(Table::imports, i, fields[1], e + field_at[1], at + field_at[1]);
            r.object_reference(Table::imports, i, fields[2], i32_at(e + field_at[2]), at + field_at[2]);
            r.name_reference(Table::imports, i, fields[3], e + field_at[3], at + field_at[3]);
        }
        // A name with a number other than 0 is a different name, so the index of "class" with
        // number 3 does not count as "class".
        const bool number_zero = !numbered || i32_at(e + field_at[1] + 4) == 0;
        const bool names_class = r.names_class(class_name) && number_zero;
        if (!names_class) r.imports_not_class.set(static_cast<std::size_t>(i));
        if (!reported_past_header) reported_past_header = r.past_header_end(Table::imports, i, at, at + entry);
    };
    // What the loop over the bytes at hand tests, in locals: its stores to the bits could
    // otherwise change, for the compiler, anything the reading holds.
    std::uint64_t* const not_class = r.imports_not_class.words();
    // The quick loop compares against a fixed set of slots. When the file has more class names
    // than that, every import goes through check, which asks the reading itself.
    const bool few_class_names = r.class_name_count <= Reading::few_class_names;
    const std::array<std::int64_t, Reading::few_class_names> class_indexes = r.class_name_indexes;
    // Without a known header end the limit is the largest value, so the test in the loop never
    // holds.
    std::int64_t past_header_at = r.header_end ? *r.header_end : INT64_MAX;
    std::int64_t i = 0;
    while (i < count) {
        // The entries that lie whole in the bytes at hand, one after another.
        if (cursor.ensure(static_cast<std::size_t>(entry))) {
            // Since ensure succeeded, at least one entry is at hand and the outer loop moves on.
            // With entries of 28 bytes and 100 bytes at hand, three are handled here and the 16
            // bytes left over begin an entry for the take below.
            const auto at_hand = std::min<std::int64_t>(static_cast<std::int64_t>(cursor.available()) / entry, count - i);
            const unsigned char* e = cursor.here();
            const std::int64_t start = cursor.position();
            for (std::int64_t k = 0; k < at_hand; ++k, e += entry) {
                const std::int64_t at = start + k * entry;
                const std::int32_t class_name = i32_at(e + place[1]);
                const std::int32_t outer = i32_at(e + place[2]);
                int outside = int{name_outside(i32_at(e))} | int{name_outside(class_name)} | int{outer < lowest} |
                              int{outer > highest} | int{name_outside(i32_at(e + place[3]))};
                if (numbered) outside |= int{(i32_at(e + 4) | i32_at(e + place[1] + 4) | i32_at(e + place[3] + 4)) < 0};
                // An import with a finding, or the first past the header, takes the careful path.
                if ((outside | int{at + entry > past_header_at}) != 0 || !few_class_names) [[unlikely]] {
                    check(i + k, at, e);
                    // With the finding made, the limit is lifted so that the imports after it can
                    // use the quick path again.
                    if (reported_past_header) past_header_at = INT64_MAX;
                    continue;
                }
                const std::int64_t n = class_name;
                // All the slots are compared, filled or not, so an unfilled one must hold a value
                // that no valid name index takes. By this point class_name is known to lie inside
                // the name table.
                const int class_match = int{n == class_indexes[0]} | int{n == class_indexes[1]} |
                                        int{n == class_indexes[2]} | int{n == class_indexes[3]};
                const bool names_class = class_match != 0 && (!numbered || i32_at(e + place[1] + 4) == 0);
                const auto index = static_cast<std::uint64_t>(i + k);
                // Import 70 is bit 6 of word 1. The line can set a bit but not clear one, so the
                // bits have to start at zero.
                not_class[index / 64] |= std::uint64_t{!names_class} << (index % 64);
            }
            cursor.advance(static_cast<std::size_t>(at_hand * entry));
            i += at_hand;
            continue;
        }
        // One that lies across two views, or runs past the end.
        const std::int64_t at = cursor.position();
        // Handles a single entry, after which the outer loop tries the bytes at hand again.
        if (const unsigned char* e = cursor.take(static_cast<std::size_t>(entry))) {
            check(i++, at, e);
            continue;
        }
        if (cursor.stop() == Cursor::Stop::past_end) {
            const std::int64_t left = r.image_size - at;
            // Finds the field in which the file ends by passing each one that fits whole. With
            // 8-byte names and 18 bytes left, ClassPackage ends at 8 and ClassName at 16, but
            // Outer would end at 20, so Outer is reported.
            std::size_t k = 0;
            while (k + 1 < fields.size() && field_at[k] + (k == 2 ? 4 : name_size) <= left) ++k;
            r.runs_past_end(Table::imports, i, fields[k], at + field_at[k]);
        }
        break;
    }
    r.imports_read = i;
    r.extents.push_back({Table::imports, offset, cursor.position(), s.place(Field::import_offset), i == count});
}

// The depends map: an array of object references for each export.
void read_depends(Reading& r) {
    const Summary& s = r.summary;
    // The table has no count of its own: it has one entry for each export, so a file without
    // exports has nothing to read here, whatever the offset says.
    if (!s.present(Field::depends_offset)) return;
    const std::int64_t count = s.get(Field::export_count);
    if (count <= 0) return;
    const std::int64_t offset = s.get(Field::depends_offset);
    if (offset < 0 || offset >= r.image_size) {
        r.findings.add(r.at_header(offset < 0 ? Cause::offset_negative : Cause::starts_past_end, Table::depends,
                                   "DependsOffset", s.place(Field::depends_offset), offset, r.image_size));
        return;
    }
    Cursor cursor(*r.image, offset, r.image_size);
    bool reported_past_header = false;
    std::int64_t i = 0;
    for (; i < count; ++i) {
        const std::int64_t at = cursor.position();
        std::int64_t n = 0;
        if (!read_count(r, cursor, Table::depends, i, at, n)) break;
        bool whole = true;
        // The count n is not held against the file's size first; a count too large ends at the
        // first reference that cannot be taken.
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t ref_at = cursor.position();
            const unsigned char* ref = cursor.take(4);
            if (ref == nullptr) {
                if (cursor.stop() == Cursor::Stop::past_end) r.runs_past_end(Table::depends, i, "Reference", ref_at);
                // The break leaves only the loop over references, so this flag carries the failure
                // to the loop over exports and keeps i at the broken entry.
                whole = false;
                break;
            }
            r.object_reference(Table::depends, i, "Reference", i32_at(ref), ref_at);
        }
        if (!whole) break;
        if (!reported_past_header)
            reported_past_header = r.past_header_end(Table::depends, i, at, cursor.position());
    }
    r.extents.push_back({Table::depends, offset, cursor.position(), s.place(Field::depends_offset), i == count});
}

// ImportGuidsCount entries of a level name and its GUIDs, then ExportGuidsCount entries of a
// GUID and an export's index.
void read_guid_tables(Reading& r) {
    const Summary& s = r.summary;
    if (!s.present(Field::guids_offset)) return;
    const std::int64_t imports = s.get(Field::import_guids_count), exports = s.get(Field::export_guids_count);
    if (imports < 0 || exports < 0) {
        // When both counts are negative, only the import count is reported.
        const bool of_imports = imports < 0;
        const Field field = of_imports ? Field::import_guids_count : Field::export_guids_count;
        r.findings.add(r.at_header(Cause::count_negative, of_imports ? Table::import_guids : Table::export_guids,
                                   summary_field(field).name, s.place(field), of_imports ? imports : exports,
                                   r.image_size));
        return;
    }
    if (imports == 0 && exports == 0) return;
    // Both tables share one offset, so the check is made once, in the name of the first table that
    // has entries.
    if (!table_can_be_read(r, imports > 0 ? Table::import_guids : Table::export_guids,
                           imports > 0 ? Field::import_guids_count : Field::export_guids_count,
                           imports > 0 ? imports : exports, Field::guids_offset))
        return;
    const std::int64_t offset = s.get(Field::guids_offset);
    Cursor cursor(*r.image, offset, r.image_size);
    bool reported_past_header = false;
    std::int64_t i = 0;
    for (; i < imports; ++i) {
        const std::int64_t at = cursor.position();
        const unsigned char* head = cursor.take(4);
        const std::int64_t length = head == nullptr ? 0 : i32_at(head);
        const std::int64_t name_bytes = length < 0 ? -2 * length : length;
        // Each step runs only if the one before it succeeded, so a null count means that the
        // length, the name or the count itself could not be read.
        const unsigned char* count = head != nullptr && cursor.skip(name_bytes) ? cursor.take(4) : nullptr;
        const std::int64_t n = count == nullptr ? 0 : i32_at(count);
        if (count == nullptr || n < 0 || !cursor.skip(n * guid_size)) {
            if (count != nullptr && n < 0) {
                // A negative n ends the condition above before its skip, so the cursor still
                // stands just after the count, which therefore starts 4 bytes back.
                Finding finding = r.at_entry(Cause::count_negative, Table::import_guids, i, "Guids",
                                             cursor.position() - 4, n, r.image_size);
                finding.header_field = "Guids";
                r.findings.add(finding);
            } else if (cursor.stop() == Cursor::Stop::past_end) {
                r.runs_past_end(Table::import_guids, i, "LevelName", at);
            }
            // The export GUIDs start where the import GUIDs end. If these cannot be read whole
            // that place is unknown, so the export table is neither read nor given an extent.
            r.extents.push_back({Table::import_guids, offset, cursor.position(), s.place(Field::guids_offset), false});
            return;
        }
        if (!reported_past_header)
            reported_past_header = r.past_header_end(Table::import_guids, i, at, cursor.position());
    }
    const std::int64_t exports_start = cursor.position();
    if (imports > 0)
        r.extents.push_back({Table::import_guids, offset, exports_start, s.place(Field::guids_offset), true});
    if (exports == 0) return;
    // The two tables are reported separately, so an import entry past the header does not hide the
    // finding for an export entry.
    reported_past_header = false;
    for (i = 0; i < exports; ++i) {
        const std::int64_t at = cursor.position();
        // Only the place of these entries is checked; the GUID and the index are passed over
        // unread.
        if (cursor.take(static_cast<std::size_t>(guid_size + 4)) == nullptr) {
            if (cursor.stop() == Cursor::Stop::past_end) r.runs_past_end(Table::export_guids, i, "Guid", at);
            break;
        }
        if (!reported_past_header)
            reported_past_header = r.past_header_end(Table::export_guids, i, at, at + guid_size + 4);
    }
    r.extents.push_back({Table::export_guids, exports_start, cursor.position(), s.place(Field::guids_offset),
                         i == exports});
}

// A count, then entries of a class name, an object's path and the offset of its image; each
// image is a width, a height and an array of bytes.
void read_thumbnails(Reading& r) {
    const Summary& s = r.summary;
    if (!s.present(Field::thumbnail_offset)) return;
    const std::int64_t offset = s.get(Field::thumbnail_offset);
    if (offset == 0) return;  // no thumbnails
    if (offset < 0 || offset >= r.image_size) {
        r.findings.add(r.at_header(offset < 0 ? Cause::offset_negative : Cause::starts_past_end, Table::thumbnails,
                                   "ThumbnailTableOffset", s.place(Field::thumbnail_offset), offset, r.image_size));
        return;
    }
    Cursor cursor(*r.image, offset, r.image_size);
    std::int64_t count = 0;
    if (!read_count(r, cursor, Table::thumbnails, 0, offset, count)) return;
    bool reported_past_header = false;
    std::int64_t i = 0;
    for (; i < count; ++i) {
        const std::int64_t at = cursor.position();
        bool read = true;
        // Both strings are stored alike, a length and then the text, and the text is skipped,
        // since just the offset after them is needed.
        for (std::string_view field : {std::string_view("ClassName"), std::string_view("ObjectPath")}) {
            const std::int64_t field_at = cursor.position();
            const unsigned char* length_bytes = cursor.take(4);
            const std::int64_t length = length_bytes == nullptr ? 0 : i32_at(length_bytes);
            if (length_bytes == nullptr || !cursor.skip(length < 0 ? -2 * length : length)) {
                if (cursor.stop() == Cursor::Stop::past_end) r.runs_past_end(Table::thumbnails, i, field, field_at);
                read = false;
                break;
            }
        }
        if (!read) break;
        const std::int64_t image_at = cursor.position();
        const unsigned char* image = cursor.take(4);
        if (image == nullptr) {
            if (cursor.stop() == Cursor::Stop::past_end) r.runs_past_end(Table::thumbnails, i, "Offset", image_at);
            break;
        }
        const std::int64_t image_offset = i32_at(image);
        // The image's size is read where the image is, beside the table.
        bool image_inside = image_offset >= 0 && image_offset + thumbnail_image_head <= r.image_size;
        if (image_inside) {
            // A cursor of its own leaves the table's cursor at the next entry. The 8 bytes passed
            // over are the width and the height.
            Cursor at_image(*r.image, image_offset + 8, r.image_size);
            const unsigned char* size = at_image.take(4);
            // The byte count must fit in what follows the image's head: with a file of 1000 bytes,
            // an offset of 900 and a head of 12, up to 88 passes. If the count cannot be read for
            // a reason other than the file's end, the image is taken as inside and no finding is
            // made.
            image_inside = size != nullptr ? i32_at(size) >= 0 && i32_at(size) <= r.image_size - image_offset -
                                                                                      thumbnail_image_head
                                           : at_image.stop() != Cursor::Stop::past_end;
        }
        // A misplaced image does not end the table, because the entry itself was read whole and
        // the next one starts right after it.
        if (!image_inside)
            r.findings.add(r.at_entry(Cause::thumbnail_outside_file, Table::thumbnails, i, "Offset", image_at,
                                      image_offset, r.image_size));
        if (!reported_past_header)
            reported_past_header = r.past_header_end(Table::thumbnails, i, at, cursor.position());
    }
    r.extents.push_back({Table::thumbnails, offset, cursor.position(), s.place(Field::thumbnail_offset), i == count});
}

}  // namespace corvane::third
