// The parts of the fourth generation's reading: the cursor over the package, the layout that its
// versions select, the summary's fields and the collection of findings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "package/io_failure.h"
#include "package/package_stream.h"
#include "deep/deep_report.h"
#include "fourth/engine_versions.h"

namespace corvane::fourth {

using deep::Cause;
using deep::DeepReport;
using deep::Finding;
using deep::kind_of;
using deep::Table;

// Thrown by the cursor when a field runs past the end of the file: where the field would end.
struct PastEnd {
    std::int64_t needed;
};

// Thrown when the reading is only asked whether the layout fits, at its first fault.
struct FirstFault {};

// Reads little-endian fields from the package, within its size.
class Cursor {
public:
    Cursor(package::PackageStream& stream, std::int64_t size) : stream_(stream), size_(size) {}

    std::int64_t at() const { return at_; }
    std::int64_t size() const { return size_; }
    std::int64_t left() const { return size_ - at_; }
    void seek(std::int64_t position) {
        if (!stream_.seek(position)) throw package::IoFailure::of_positioning(stream_);
        at_ = position;
    }
    void bytes(unsigned char* to, std::size_t n) {
        if (static_cast<std::int64_t>(n) > left()) throw PastEnd{at_ + static_cast<std::int64_t>(n)};
        if (stream_.read(to, n) != n) throw package::IoFailure::of_read(stream_);
        at_ += static_cast<std::int64_t>(n);
    }
    // n bytes at the position: in the stream's buffer where it holds them whole, else copied
    // into spare, which has room for n.
    const unsigned char* take(std::size_t n, unsigned char* spare) {
        if (static_cast<std::int64_t>(n) > left()) throw PastEnd{at_ + static_cast<std::int64_t>(n)};
        std::size_t available = 0;
        const unsigned char* buffered = stream_.buffered(available);
        if (available < n) {
            bytes(spare, n);
            return spare;
        }
        stream_.advance_within_buffer(n);
        at_ += static_cast<std::int64_t>(n);
        return buffered;
    }
    // The bytes in the stream's buffer from the position on, within the file: entries that lie
    // whole in them are read from there, the cursor moved past them at once.
    const unsigned char* at_hand(std::size_t& available) const {
        const unsigned char* buffered = stream_.buffered(available);
        available = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(available), left()));
        return buffered;
    }
    void advance(std::size_t n) {
        stream_.advance_within_buffer(n);
        at_ += static_cast<std::int64_t>(n);
    }
    void skip(std::int64_t n) {
        if (n > left()) throw PastEnd{at_ + n};
        seek(at_ + n);
    }
    std::uint32_t u32() {
        unsigned char spare[4];
        const unsigned char* b = take(4, spare);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint16_t u16() {
        unsigned char b[2];
        bytes(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::int64_t i64() {
        const std::uint64_t low = u32();
        const std::uint64_t high = u32();
        return static_cast<std::int64_t>(high << 32 | low);
    }

private:
    package::PackageStream& stream_;
    std::int64_t size_;
    std::int64_t at_ = 0;
};

inline std::int32_t int32_at(const unsigned char* b) {
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                     std::uint32_t{b[3]} << 24);
}
inline std::int64_t int64_at(const unsigned char* b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(int32_at(b))) |
                                     static_cast<std::uint64_t>(static_cast<std::uint32_t>(int32_at(b + 4))) << 32);
}

// Findings that every layout makes alike, since they follow from the .uexp's size.
inline bool about_the_uexp(Cause cause) {
    return cause == Cause::uexp_missing || cause == Cause::uexp_short || cause == Cause::serial_past_pair_end;
}

// The findings of one reading, the first ones kept. When only the fit of a layout is asked, the
// first fault ends the reading, except for those that no layout changes (the .uexp's).
class Collector {
public:
    Collector(std::size_t kept, bool stop_at_first_fault) : kept_(kept), stop_(stop_at_first_fault) {}

    void add(const Finding& finding) {
        ++count_;
        if (findings_.size() < kept_) findings_.push_back(finding);
        if (stop_ && !about_the_uexp(finding.cause)) throw FirstFault{};
    }
    // A finding that says more than those before it, and is listed first.
    void add_first(const Finding& finding) {
        add(finding);
        if (findings_.empty() || findings_.back().cause != finding.cause) return;
        findings_.pop_back();
        findings_.insert(findings_.begin(), finding);
    }
    std::uint64_t count() const { return count_; }
    const std::vector<Finding>& findings() const { return findings_; }
    std::vector<Finding>& findings() { return findings_; }

private:
    std::vector<Finding> findings_;
    std::uint64_t count_ = 0;
    std::size_t kept_;
    bool stop_;
};

// Which fields the package has, from its versions and its package flags.
struct Layout {
    FileVersions versions;
    bool editor_data = true;             // PackageFlags lacks "editor data filtered out"
    bool unversioned_properties = false;  // PackageFlags says so: no script offsets in exports

    bool has(std::int32_t ue4) const { return versions.ue4 >= ue4; }
    bool has_ue5(std::int32_t ue5) const { return versions.ue5 >= ue5; }

    bool name_hashes() const;
    std::int64_t import_size() const;
    std::int64_t export_size() const;  // without net counts, which only pre-release versions have
    std::string export_signature() const;  // where each field lies
    bool export_net_counts() const;
    bool soft_references_as_names() const;
};

// A table's count and offset as the summary holds them, and where.
struct TablePlace {
    std::int32_t count = 0;
    std::int64_t offset = 0;
    std::int64_t count_at = 0;
    std::int64_t offset_at = 0;
    std::string_view count_field;
    std::string_view offset_field;
    bool present = false;
};

struct OffsetField {
    std::int64_t value = 0;
    std::int64_t at = 0;
    std::string_view field;
    bool present = false;
};

struct Summary {
    std::int64_t end = 0;  // where the summary ends
    std::int32_t total_header_size = 0;
    std::int64_t total_header_size_at = 0;
    std::uint32_t package_flags = 0;
    bool package_flags_read = false;
    TablePlace names, exports, imports, soft_package_references, preload_dependencies;
    OffsetField depends;
    std::vector<OffsetField> other_offsets;  // thumbnails, searchable names and the like
    std::string saved_by;
    // The fields read, one character per condition that chose them: two layouts with the same
    // signature read the package alike.
    std::string signature;
};

// A finding about a whole table, at the summary field that places it ("NameCount -5 is negative").
Finding table_finding(Cause cause, Table table, std::int64_t at, std::int64_t value, std::optional<std::int64_t> bound,
                      std::string_view header_field = {});
// A finding about one field of the summary ("header.FolderName at ...").
Finding field_finding(Cause cause, std::string_view field, std::int64_t at, std::int64_t value,
                      std::optional<std::int64_t> bound);
Finding entry_finding(Cause cause, Table table, std::uint32_t index, std::string_view field, std::int64_t at,
                      std::int64_t value, std::optional<std::int64_t> bound);

// Reads the summary from the start of the file; false when it could not be read to its end
// (which is a finding).
bool read_summary(Cursor& cursor, Layout& layout, Summary& summary, Collector& findings);

// Reads and checks the tables the summary points at. object_data_end is where the package's
// object data may end (the .uasset's size, or with its .uexp both sizes), or -1 when unknown.
// With fit_order (when only the fit of a layout is asked), the least extent of every table is
// checked before any is read, and the exports, whose fields a wrong layout soon misreads, are
// read before the names: a layout that cannot hold fails at once. The findings are the same in
// either order, but listed otherwise. Returns where the furthest export's data ends.
std::int64_t read_tables(Cursor& cursor, const Layout& layout, const Summary& summary, std::int64_t object_data_end,
                         bool split, bool fit_order, Collector& findings);

}  // namespace corvane::fourth
