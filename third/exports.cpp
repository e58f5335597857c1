// The export table: each entry's references and data checked as it is read, then what only the
// whole table tells: a Class that names a later export, the outer cycles, and (before file
// version 249, which has no TotalHeaderSize) data that shares bytes with the export table.
#include <algorithm>
#include <array>
#include <climits>

#include "third/reading.h"

namespace corvane::third {

namespace {

enum ExportField : std::uint8_t {
    class_field,
    super_field,
    outer_field,
    object_name,
    archetype,
    object_flags,
    serial_size,
    serial_offset,
    component_map,
    export_flags,
    net_object_counts,
    package_guid,
    package_flags,
};
constexpr std::array<std::string_view, 13> field_names = {
    "Class",       "Super",        "Outer",        "ObjectName",  "Archetype",       "ObjectFlags", "SerialSize",
    "SerialOffset", "ComponentMap", "ExportFlags", "NetObjectCounts", "PackageGuid", "PackageFlags"};

// Where each field of the entry's fixed head lies, from the entry's start, in this version.
struct HeadLayout {
    std::array<std::int64_t, 8> at{};
    std::int64_t size = 0;  // up to and including SerialSize

    explicit HeadLayout(std::uint16_t version) {
        std::int64_t p = 0;
        auto place = [&](ExportField f, std::int64_t n, bool present = true) {
            at[f] = p;
            if (present) p += n;
        };
        place(class_field, 4);
        place(super_field, 4);
        place(outer_field, 4);
        place(object_name, name_reference_size(version));
        place(archetype, 4, version >= since::archetype);
        place(object_flags, version >= since::export_flags_two_words ? 8 : 4);
        place(serial_size, 4);
        size = p;
        at[serial_offset] = p;
    }
};

struct ExportValues {
    std::int32_t class_ref = 0, super_ref = 0, outer = 0, archetype = 0, serial_size = 0, serial_offset = 0;
    bool has_offset = false;
};

// One entry through the cursor, its findings added as it goes (or, with `quiet`, none: for the
// second walk that only finds where entries start). False when the table cannot be read past it.
class ExportReader {
public:
    ExportReader(Reading& reading, Cursor& cursor) : r_(reading), cursor_(cursor), head_(reading.version) {
        if (reading.version >= since::no_component_map) {
            // SerialOffset, ExportFlags, the NetObjectCounts' count, PackageGuid, PackageFlags.
            net_counts_at_ = static_cast<std::size_t>(head_.size) + 8;
            fast_size_ = static_cast<std::size_t>(head_.size) + 4 + 4 + 4 + guid_size + 4;
        }
    }

    bool read(std::int64_t index, ExportValues& v, bool quiet) {
        index_ = index;
        quiet_ = quiet;
        start_ = cursor_.position();
        if (fast_size_ > 0 && cursor_.ensure(fast_size_) && i32_at(cursor_.here() + net_counts_at_) == 0) {
            read_at_hand(v);
            return true;
        }
        const unsigned char* head = field(class_field, static_cast<std::size_t>(head_.size));
        if (head == nullptr) return false;
        v.class_ref = i32_at(head);
        v.super_ref = i32_at(head + head_.at[super_field]);
        v.outer = i32_at(head + head_.at[outer_field]);
        v.archetype = r_.version >= since::archetype ? i32_at(head + head_.at[archetype]) : 0;
        v.serial_size = i32_at(head + head_.at[serial_size]);
        if (!quiet) check_head(head, v);
        v.has_offset = v.serial_size != 0 || r_.version >= since::total_header_size;
        v.serial_offset = 0;
        if (v.has_offset) {
            const unsigned char* offset = field(serial_offset, 4);
            if (offset == nullptr) return false;
            v.serial_offset = i32_at(offset);
        }
        if (r_.version < since::no_component_map && !read_component_map()) return false;
        if (r_.version >= since::export_flags_field && field(export_flags, 4) == nullptr) return false;
        if (r_.version >= since::net_objects) {
            if (!read_net_object_counts()) return false;
            if (field(package_guid, guid_size) == nullptr) return false;
        }
        if (r_.version >= since::export_package_flags && field(package_flags, 4) == nullptr) return false;
        return true;
    }
    std::int64_t start() const { return start_; }

    // From file version 543 an entry has no ComponentMap, and most have an empty NetObjectCounts:
    // such an entry is of one size, read at once from the bytes at hand.
    void read_at_hand(ExportValues& v) {
        const unsigned char* head = cursor_.here();
        cursor_.advance(fast_size_);
        v.class_ref = i32_at(head);
        v.super_ref = i32_at(head + head_.at[super_field]);
        v.outer = i32_at(head + head_.at[outer_field]);
        v.archetype = i32_at(head + head_.at[archetype]);
        v.serial_size = i32_at(head + head_.at[serial_size]);
        v.has_offset = true;
        v.serial_offset = i32_at(head + head_.at[serial_offset]);
        if (!quiet_) check_head(head, v);
    }
    std::int64_t field_at(ExportField f) const { return start_ + head_.at[f]; }

private:
    // A field of n bytes (the whole head for Class), or nullptr where it runs past the end; the
    // field that runs past is the first that does not fit.
    const unsigned char* field(ExportField f, std::size_t n) {
        const std::int64_t at = cursor_.position();
        const unsigned char* bytes = cursor_.take(n);
        if (bytes != nullptr || quiet_ || cursor_.stop() != Cursor::Stop::past_end) return bytes;
        ExportField failing = f;
        std::int64_t failing_at = at;
        if (f == class_field) {
            const std::int64_t left = cursor_.end() - at;
            std::size_t k = 0;
            static constexpr std::array<ExportField, 7> head_fields = {class_field, super_field, outer_field,
                                                                        object_name, archetype, object_flags,
                                                                        serial_size};
            // The first field whose end passes the file's.
            for (k = 0; k < head_fields.size(); ++k) {
                const std::int64_t field_start = head_.at[head_fields[k]];
                const std::int64_t field_end = k + 1 < head_fields.size() ? head_.at[head_fields[k + 1]] : head_.size;
                if (field_end > field_start && field_end > left) break;
            }
            failing = head_fields[std::min<std::size_t>(k, head_fields.size() - 1)];
            failing_at = start_ + head_.at[failing];
        }
        r_.runs_past_end(Table::exports, index_, field_names[failing], failing_at);
        return nullptr;
    }

    // The head's tests at once, then, only where one fails, which.
    void check_head(const unsigned char* head, const ExportValues& v) {
        const unsigned char* name = head + head_.at[object_name];
        int odd = int{r_.object_outside(v.class_ref)} | int{r_.object_outside(v.super_ref)} |
                  int{r_.object_outside(v.outer)} | int{r_.object_outside(v.archetype)} |
                  int{r_.name_outside(i32_at(name))} | int{v.serial_size < 0};
        if (r_.version >= since::name_number) odd |= int{i32_at(name + 4) < 0};
        if (odd != 0) [[unlikely]] report_head(head, v);
        check_class(v.class_ref);
    }

    [[gnu::noinline]] void report_head(const unsigned char* head, const ExportValues& v) {
        r_.object_reference(Table::exports, index_, field_names[class_field], v.class_ref, start_);
        r_.object_reference(Table::exports, index_, field_names[super_field], v.super_ref, field_at(super_field));
        r_.object_reference(Table::exports, index_, field_names[outer_field], v.outer, field_at(outer_field));
        r_.name_reference(Table::exports, index_, field_names[object_name], head + head_.at[object_name],
                          field_at(object_name));
        if (r_.version >= since::archetype)
            r_.object_reference(Table::exports, index_, field_names[archetype], v.archetype, field_at(archetype));
        if (v.serial_size < 0)
            r_.findings.add(r_.at_entry(Cause::serial_size_negative, Table::exports, index_, field_names[serial_size],
                                        field_at(serial_size), v.serial_size, r_.image_size));
    }

    void check_class(std::int32_t class_ref) {
        if (class_ref < 0 && -std::int64_t{class_ref} <= r_.imports_read) {
            if (r_.imports_not_class[static_cast<std::size_t>(-std::int64_t{class_ref} - 1)])
                r_.findings.add(r_.at_entry(Cause::class_import_not_class, Table::exports, index_,
                                            field_names[class_field], start_, class_ref, {}));
        }
        // A Class that names an export is looked at once the table is read.
    }

    bool read_component_map() {
        const unsigned char* head = field(component_map, 4);
        if (head == nullptr) return false;
        const std::int64_t n = i32_at(head);
        if (n < 0) {
            if (!quiet_) negative_count(component_map, cursor_.position() - 4, n);
            return false;
        }
        const std::int64_t name_size = name_reference_size(r_.version);
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t at = cursor_.position();
            const unsigned char* entry = field(component_map, static_cast<std::size_t>(name_size + 4));
            if (entry == nullptr) return false;
            if (quiet_) continue;
            r_.name_reference(Table::exports, index_, field_names[component_map], entry, at);
            r_.object_reference(Table::exports, index_, field_names[component_map], i32_at(entry + name_size),
                                at + name_size);
        }
        return true;
    }

    bool read_net_object_counts() {
        const unsigned char* head = field(net_object_counts, 4);
        if (head == nullptr) return false;
        const std::int64_t n = i32_at(head);
        const std::int64_t at = cursor_.position() - 4;
        if (n < 0) {
            if (!quiet_) negative_count(net_object_counts, at, n);
            return false;
        }
        const std::int64_t generations = r_.summary.get(Field::generations);
        if (!quiet_ && n > generations)
            r_.findings.add(r_.at_entry(Cause::net_counts_over_generations, Table::exports, index_,
                                        field_names[net_object_counts], at, n, generations));
        if (cursor_.skip(4 * n)) return true;
        if (!quiet_ && cursor_.stop() == Cursor::Stop::past_end)
            r_.runs_past_end(Table::exports, index_, field_names[net_object_counts], at);
        return false;
    }

    void negative_count(ExportField f, std::int64_t at, std::int64_t n) {
        Finding finding = r_.at_entry(Cause::count_negative, Table::exports, index_, field_names[f], at, n,
                                      r_.image_size);
        finding.header_field = field_names[f];
        r_.findings.add(finding);
    }

    Reading& r_;
    Cursor& cursor_;
    HeadLayout head_;
    std::size_t fast_size_ = 0, net_counts_at_ = 0;  // 0: no entry is read at once
    std::int64_t index_ = 0, start_ = 0;
    bool quiet_ = false;
};

// The tests of an export of one size (file version 543 on, an empty NetObjectCounts) from the
// bounds in locals: whether it has no finding, so that nothing but its bits and notes is kept.
struct PlainExports {
    std::size_t size = 0;  // 0: entries are not of one size in this version
    std::size_t net_counts_at = 0, super_at = 0, outer_at = 0, name_at = 0, archetype_at = 0, serial_size_at = 0,
                serial_offset_at = 0;
    std::uint64_t names = 0;
    std::int64_t lowest = 0, highest = 0, imports_read = 0, image_size = 0, header_end = 0;
    const std::uint64_t* imports_not_class = nullptr;

    PlainExports(const Reading& r, const HeadLayout& head) {
        if (r.version < since::no_component_map) return;
        size = static_cast<std::size_t>(head.size) + 4 + 4 + 4 + guid_size + 4;
        net_counts_at = static_cast<std::size_t>(head.size) + 8;
        super_at = static_cast<std::size_t>(head.at[super_field]);
        outer_at = static_cast<std::size_t>(head.at[outer_field]);
        name_at = static_cast<std::size_t>(head.at[object_name]);
        archetype_at = static_cast<std::size_t>(head.at[archetype]);
        serial_size_at = static_cast<std::size_t>(head.at[serial_size]);
        serial_offset_at = static_cast<std::size_t>(head.at[serial_offset]);
        names = static_cast<std::uint64_t>(r.name_bound);
        lowest = -r.import_bound;
        highest = r.export_bound;
        imports_read = r.imports_read;
        image_size = r.image_size;
        header_end = r.header_end ? *r.header_end : INT64_MIN;
        imports_not_class = r.imports_not_class.words();
    }
    std::int32_t class_ref(const unsigned char* e) const { return i32_at(e); }
    std::int32_t outer(const unsigned char* e) const { return i32_at(e + outer_at); }

    // What read_one would find nothing in and note only as own_class_zero, later_classes and
    // the outers: the head's references, the Class (an import that is a class, no export or an
    // earlier one that is a class, or a later one), the data inside the image and past the header.
    bool without_finding(const unsigned char* e, std::int64_t index, const std::uint64_t* class_zero) const {
        auto outside = [this](std::int32_t value) { return int{value < lowest} | int{value > highest}; };
        const std::int32_t class_value = i32_at(e);
        const std::int32_t size_value = i32_at(e + serial_size_at), offset_value = i32_at(e + serial_offset_at);
        const int odd = int{i32_at(e + net_counts_at) != 0} | outside(class_value) | outside(i32_at(e + super_at)) |
                        outside(i32_at(e + outer_at)) | outside(i32_at(e + archetype_at)) |
                        int{static_cast<std::uint64_t>(std::int64_t{i32_at(e + name_at)}) >= names} |
                        int{i32_at(e + name_at + 4) < 0} | int{size_value < 0};
        if (odd != 0) return false;
        if (size_value > 0 && (offset_value < 0 || std::int64_t{offset_value} + size_value > image_size ||
                               offset_value < header_end))
            return false;
        const std::int64_t c = class_value;
        if (c < 0 && -c <= imports_read) {
            const auto import = static_cast<std::uint64_t>(-c - 1);
            if ((imports_not_class[import / 64] >> (import % 64) & 1u) != 0) return false;
        }
        if (c > 0 && c - 1 < index) {
            const auto earlier = static_cast<std::uint64_t>(c - 1);
            if ((class_zero[earlier / 64] >> (earlier % 64) & 1u) == 0) return false;
        }
        return true;
    }
};

struct Deferred {
    std::uint32_t index;
    std::int32_t value;
};

// The export table's data tests: inside the image, outside the header (from 249), or not
// sharing bytes with the other tables (before 249).
void check_data(Reading& r, const ExportReader& reader, std::int64_t index, const ExportValues& v,
                std::vector<Deferred>& in_export_table, std::int64_t entry_end) {
    if (v.serial_size <= 0) return;
    const std::int64_t at = reader.field_at(serial_offset);
    const std::string_view name = field_names[serial_offset];
    if (v.serial_offset < 0) {
        r.findings.add(r.at_entry(Cause::serial_offset_negative, Table::exports, index, name, at, v.serial_offset,
                                  r.image_size));
        return;
    }
    const std::int64_t end = std::int64_t{v.serial_offset} + v.serial_size;
    if (end > r.image_size)
        r.findings.add(r.at_entry(Cause::serial_past_end, Table::exports, index, name, at, end, r.image_size));
    if (r.version >= since::total_header_size) {
        if (r.header_end && v.serial_offset < *r.header_end)
            r.findings.add(r.at_entry(Cause::serial_inside_header, Table::exports, index, name, at, v.serial_offset,
                                      *r.header_end));
        return;
    }
    if (v.serial_offset < r.image_summary_end) {
        Finding finding = r.at_entry(Cause::serial_overlaps, Table::exports, index, name, at, v.serial_offset, 0);
        finding.other_table = Table::header;
        r.findings.add(finding);
    }
    for (const Extent& table : r.extents) {
        if (!table.whole || !(v.serial_offset < table.end && table.start < end)) continue;
        Finding finding =
            r.at_entry(Cause::serial_overlaps, Table::exports, index, name, at, v.serial_offset, table.start);
        finding.other_table = table.table;
        r.findings.add(finding);
    }
    if (end > r.summary.get(Field::export_offset) && v.serial_offset >= entry_end)
        in_export_table.push_back({static_cast<std::uint32_t>(index), v.serial_offset});
    else if (end > r.summary.get(Field::export_offset) && v.serial_offset < entry_end) {
        Finding finding = r.at_entry(Cause::serial_overlaps, Table::exports, index, name, at, v.serial_offset,
                                     r.summary.get(Field::export_offset));
        finding.other_table = Table::exports;
        r.findings.add(finding);
    }
}

struct KeptOuters {
    std::int64_t from = -1;  // none kept yet
    std::vector<std::int32_t> outers;

    void keep(std::int64_t index, std::int32_t outer) {
        if (from < 0) {
            if (std::int64_t{outer} - 1 < index) return;
            from = index;
        }
        outers.push_back(outer);
    }
    std::int32_t of(std::int64_t index) const { return outers[static_cast<std::size_t>(index - from)]; }
};

// Each export has one outer, so the Outer references form chains that end at 0, at an import or
// in a cycle. A cycle's lowest export has its outer at or after itself, so chains start only
// there; each export passed is marked with its chain's start, and a chain that comes back to an
// export of its own mark has closed a cycle. Returns the lowest export of each cycle with the
// cycle's length.
// The outers are kept from the first export whose outer is itself or a later export (`from`):
// every export before it has an earlier outer, so a chain that reaches one goes down to its end.
std::vector<std::pair<std::uint32_t, std::int64_t>> outer_cycles(const KeptOuters& kept) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> cycles;
    const std::vector<std::int32_t>& outers = kept.outers;
    const std::int64_t from = kept.from;
    const std::int64_t n = from + static_cast<std::int64_t>(outers.size());
    auto outer_of = [&](std::int64_t j) { return std::int64_t{outers[static_cast<std::size_t>(j - from)]} - 1; };
    std::vector<std::uint32_t> mark;
    for (std::int64_t s = from; s < n; ++s) {
        if (outer_of(s) < s) continue;
        if (mark.empty()) mark.assign(outers.size(), 0);
        if (mark[static_cast<std::size_t>(s - from)] != 0) continue;
        const auto stamp = static_cast<std::uint32_t>(s + 1);
        std::int64_t j = s;
        while (true) {
            mark[static_cast<std::size_t>(j - from)] = stamp;
            const std::int64_t next = outer_of(j);
            if (next < from || next >= n) break;
            const std::uint32_t seen = mark[static_cast<std::size_t>(next - from)];
            if (seen == 0) {
                j = next;
                continue;
            }
            if (seen == stamp) {
                std::int64_t lowest = next, steps = 1;
                for (std::int64_t k = outer_of(next); k != next; k = outer_of(k)) {
                    lowest = std::min(lowest, k);
                    ++steps;
                }
                cycles.emplace_back(static_cast<std::uint32_t>(lowest), steps);
            }
            break;
        }
    }
    return cycles;
}

}  // namespace

void read_exports(Reading& r) {
    const Summary& s = r.summary;
    const std::int64_t count = s.get(Field::export_count);
    if (!table_can_be_read(r, Table::exports, Field::export_count, count, Field::export_offset)) return;
    const std::int64_t offset = s.get(Field::export_offset);
    const HeadLayout head(r.version);
    const std::size_t fitting = entries_that_fit(count, offset, r.image_size, head.size);
    Bits own_class_zero;
    own_class_zero.resize(fitting);
    KeptOuters outers;
    std::vector<Deferred> later_classes, in_export_table;
    Cursor cursor(*r.image, offset, r.image_size);
    ExportReader reader(r, cursor);
    bool reported_past_header = false;
    ExportValues v;
    // One export through the reader, its findings and what waits on the whole table noted.
    auto read_one = [&](std::int64_t i) {
        if (!reader.read(i, v, false)) return false;
        if (v.class_ref == 0) own_class_zero.set(static_cast<std::size_t>(i));
        if (v.class_ref > 0 && v.class_ref <= r.export_bound) {
            if (v.class_ref - 1 < i) {
                if (!own_class_zero[static_cast<std::size_t>(v.class_ref - 1)])
                    r.findings.add(r.at_entry(Cause::class_export_not_class, Table::exports, i, field_names[class_field],
                                              reader.start(), v.class_ref, {}));
            } else {
                later_classes.push_back({static_cast<std::uint32_t>(i), v.class_ref});
            }
        }
        outers.keep(i, v.outer);
        check_data(r, reader, i, v, in_export_table, cursor.position());
        if (!reported_past_header) reported_past_header = r.past_header_end(Table::exports, i, reader.start(), cursor.position());
        return true;
    };
    // From file version 543 most entries are of one size (no ComponentMap, no NetObjectCounts):
    // those at hand without a finding are tested here, from locals; any other takes read_one.
    const PlainExports plain(r, head);
    std::int64_t past_header_at = r.header_end ? *r.header_end : INT64_MAX;
    std::uint64_t* const class_zero = own_class_zero.words();
    std::int64_t i = 0;
    while (i < count) {
        if (plain.size > 0 && cursor.ensure(plain.size)) {
            const auto at_hand = std::min<std::int64_t>(static_cast<std::int64_t>(cursor.available() / plain.size), count - i);
            const unsigned char* e = cursor.here();
            const std::int64_t start = cursor.position();
            std::int64_t k = 0;
            for (; k < at_hand; ++k, e += plain.size) {
                const std::int64_t index = i + k;
                if (start + (k + 1) * static_cast<std::int64_t>(plain.size) > past_header_at) break;
                const std::int32_t class_ref = plain.class_ref(e);
                if (!plain.without_finding(e, index, class_zero)) break;
                if (class_ref == 0) class_zero[index / 64] |= std::uint64_t{1} << (index % 64);
                if (class_ref - 1 >= index) later_classes.push_back({static_cast<std::uint32_t>(index), class_ref});
                outers.keep(index, plain.outer(e));
            }
            cursor.advance(static_cast<std::size_t>(k) * plain.size);
            i += k;
            if (k == at_hand) continue;
        }
        if (!read_one(i)) break;
        ++i;
        if (reported_past_header) past_header_at = INT64_MAX;
    }
    const std::int64_t read = i;
    const Extent table{Table::exports, offset, cursor.position(), s.place(Field::export_offset), read == count};
    r.extents.push_back(table);

    // What the whole table tells, at the entries it concerns: their places from a second walk,
    // which only the few packages that have such findings take.
    std::vector<Finding> later;
    for (const Deferred& d : later_classes)
        if (d.value - 1 < read && !own_class_zero[static_cast<std::size_t>(d.value - 1)])
            later.push_back(r.at_entry(Cause::class_export_not_class, Table::exports, d.index,
                                           field_names[class_field], 0, d.value, {}));
    for (const auto& [lowest, steps] : outer_cycles(outers)) {
        Finding finding = r.at_entry(Cause::outer_cycle, Table::exports, lowest, field_names[outer_field],
                                     head.at[outer_field], outers.of(lowest), {});
        finding.steps = steps;
        later.push_back(finding);
    }
    if (table.whole)
        for (const Deferred& d : in_export_table)
            if (d.value < table.end) {
                Finding finding = r.at_entry(Cause::serial_overlaps, Table::exports, d.index,
                                             field_names[serial_offset], head.at[serial_offset], d.value, offset);
                finding.other_table = Table::exports;
                later.push_back(finding);
            }
    if (later.empty()) return;
    // The offsets above are within the entry; the walk adds each entry's start.
    std::sort(later.begin(), later.end(), [](const Finding& a, const Finding& b) { return *a.index < *b.index; });
    Cursor again(*r.image, offset, r.image_size);
    ExportReader walker(r, again);
    std::size_t next = 0;
    for (std::int64_t k = 0; k < read && next < later.size(); ++k) {
        const std::int64_t start = again.position();
        if (!walker.read(k, v, true)) break;
        for (; next < later.size() && *later[next].index == k; ++next) {
            later[next].offset += static_cast<std::uint64_t>(start);
            r.findings.add(later[next]);
        }
    }
}

}  // namespace corvane::third
