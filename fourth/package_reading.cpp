/*
 * Reads the leading version words of a package, settles which layout to read it under, and turns
 * that reading into a report with facts about the package. A package that states versions is read
 * once under them, and one that states none is read as the release the settings name or goes
 * through a search over the known releases. An Attempt carries one layout with its summary and
 * findings through the summary reader and then the table reader, whose findings may end the
 * attempt early by throwing. All attempts share one cursor, so each starts again from the
 * beginning of the file. The version words must be read first, because the choice of path and the
 * legacy version given to every candidate layout come from them.
 */
#include "fourth/package_reading.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "fourth/reading_parts.h"

namespace corvane::fourth {

// The kind is derived from the cause, so callers cannot pass a pair that disagrees. The other two
// builders start from this one and add to its result.
Finding table_finding(Cause cause, Table table, std::int64_t at, std::int64_t value, std::optional<std::int64_t> bound,
                      std::string_view header_field) {
    Finding finding{};
    finding.kind = kind_of(cause);
    finding.cause = cause;
    finding.table = table;
    finding.offset = static_cast<std::uint64_t>(at);
    finding.value = value;
    finding.bound = bound;
    finding.header_field = header_field;
    return finding;
}

Finding field_finding(Cause cause, std::string_view field, std::int64_t at, std::int64_t value,
                      std::optional<std::int64_t> bound) {
    Finding finding = table_finding(cause, Table::header, at, value, bound);
    finding.field = field;
    return finding;
}

Finding entry_finding(Cause cause, Table table, std::uint32_t index, std::string_view field, std::int64_t at,
                      std::int64_t value, std::optional<std::int64_t> bound) {
    Finding finding = table_finding(cause, table, at, value, bound);
    finding.index = index;
    finding.field = field;
    return finding;
}

// Uses the layout's UE5 version once a layout is chosen and the stated one before that. A legacy
// version of -8 or lower gives 5 even when the UE5 version is 0.
int PackageFacts::generation() const {
    const std::int32_t ue5 = layout ? layout->ue5 : stated.ue5;
    return ue5 > 0 || stated.legacy <= -8 ? 5 : 4;
}

namespace {

constexpr std::int32_t legacy_without_ue3_version = -4;
constexpr std::int32_t first_legacy_with_ue5 = -8;

// The versions the file states, from the words after the tag; false when the file ends first.
bool read_stated_versions(Cursor& cursor, FileVersions& versions) {
    try {
        cursor.seek(4);
        versions.legacy = cursor.i32();
        // With legacy -7 the words lie at 4 (legacy), 8 (skipped), 12 (UE4) and 16 (licensee).
        // With -8 the UE5 version takes 16 and the licensee moves to 20, while with -4 nothing is
        // skipped and UE4 lies at 8.
        if (versions.legacy != legacy_without_ue3_version) cursor.skip(4);
        versions.ue4 = cursor.i32();
        if (versions.legacy <= first_legacy_with_ue5) versions.ue5 = cursor.i32();
        versions.licensee = cursor.i32();
        return true;
    } catch (const PastEnd&) {
        // The fields read before the end keep their values, so versions may be partly filled here.
        return false;
    }
}

// One reading under one layout.
struct Attempt {
    Layout layout;
    Summary summary;
    Collector findings;
    bool fits = false;

    Attempt(const FileVersions& versions, std::size_t kept, bool fit_only) : findings(kept, fit_only) {
        layout.versions = versions;
    }
};

class Reading {
public:
    // The size is clamped before the cast, since a larger unsigned value would turn negative in
    // the cursor's signed arithmetic.
    Reading(package::PackageStream& stream, std::uint64_t file_size, const ReadSettings& settings)
        : cursor_(stream, static_cast<std::int64_t>(std::min<std::uint64_t>(file_size, INT64_MAX))),
          settings_(settings) {}

    FourthReading read() {
        FourthReading out;
        PackageFacts& facts = out.facts;
        if (!read_stated_versions(cursor_, facts.stated)) {
            // How many bytes are lacking is not known here, so the needed size is given as one
            // more than the file has.
            out.report = only(table_finding(Cause::header_cut_short, Table::header, 0, cursor_.size() + 1, cursor_.size()));
            return out;
        }
        // Legacy versions count downwards, so a smaller number is a newer format. Nothing after
        // the version words is read in that case.
        if (facts.stated.legacy < newest_legacy_version) {
            out.report = only(field_finding(Cause::legacy_version_not_covered, "LegacyFileVersion", 4,
                                            facts.stated.legacy, std::nullopt));
            return out;
        }
        const FileVersions& v = facts.stated;
        legacy_ = v.legacy;
        // All three must be zero: a package with only a licensee version still counts as versioned
        // and is read under its stated words.
        facts.unversioned = v.ue4 == 0 && v.ue5 == 0 && v.licensee == 0;
        std::optional<Attempt> chosen;
        if (!facts.unversioned) {
            chosen.emplace(v, settings_.findings_kept, false);
            read_under(*chosen, false);
            facts.layout = v;
        } else if (settings_.engine_version) {
            const EngineRelease& release = *settings_.engine_version;
            chosen.emplace(versions_of(release), settings_.findings_kept, false);
            read_under(*chosen, false);
            facts.layout = chosen->layout.versions;
            facts.layout_note = "read as " + std::string(release.name) + ", as --engine-version says";
        } else {
            // When no layout fits, search has already filled the report and the note, and the
            // empty result makes this return before report_of could overwrite them.
            chosen = search(facts, out.report);
            if (!chosen) return out;
        }
        report_of(*chosen, out);
        return out;
    }

private:
    static DeepReport only(const Finding& finding) {
        DeepReport report;
        report.findings.push_back(finding);
        report.finding_count = 1;
        return report;
    }

    // A release has no legacy version of its own here, so the file's is used. For that reason
    // legacy_ must be set before this is called. The licensee version keeps its default.
    FileVersions versions_of(const EngineRelease& release) const {
        FileVersions versions;
        versions.legacy = legacy_;
        versions.ue4 = release.ue4;
        versions.ue5 = release.ue5;
        return versions;
    }

    void report_of(Attempt& attempt, FourthReading& out) {
        // The findings are moved out, which leaves the attempt without them; the count is kept
        // separately and may exceed the number listed.
        out.report.findings = std::move(attempt.findings.findings());
        out.report.finding_count = attempt.findings.count();
        out.report.version_known = true;
        out.report.file_version = static_cast<std::uint16_t>(out.facts.stated.ue4);
        out.report.licensee = 0;  // a licensee's variant of this generation is not read as another layout
        // The flags stay unset when the summary broke off before them, so that a value of 0 is not
        // mistaken for one that was read.
        if (attempt.summary.package_flags_read) out.facts.package_flags = attempt.summary.package_flags;
        out.facts.saved_by = attempt.summary.saved_by;
        out.facts.split = split(attempt.summary);
    }

    bool split(const Summary& summary) const {
        // The file is taken as a header alone when the stated header size equals the whole file:
        // 1000 stated in a file of 1000 bytes is split, 1000 in one of 6000 is not.
        return summary.total_header_size > 0 && summary.total_header_size == cursor_.size();
    }

    // Reads the summary and the tables under the attempt's layout; with fit_only, until the
    // first fault.
    void read_under(Attempt& attempt, bool fit_only) {
        try {
            if (!read_summary(cursor_, attempt.layout, attempt.summary, attempt.findings)) return;
            const bool is_split = split(attempt.summary);
            const Companion& uexp = settings_.uexp;
            // Positions of object data run on from the package into the .uexp. A header of 1000
            // bytes with a .uexp of 5000 gives 6000, and -1 tells read_tables that the end is
            // unknown.
            std::int64_t data_end = cursor_.size();
            if (is_split) {
                data_end = uexp.state == Companion::State::present
                               ? cursor_.size() + static_cast<std::int64_t>(std::min<std::uint64_t>(uexp.size, INT64_MAX / 2))
                               : -1;
                if (uexp.state == Companion::State::missing)
                    attempt.findings.add(field_finding(Cause::uexp_missing, "TotalHeaderSize",
                                                       attempt.summary.total_header_size_at,
                                                       attempt.summary.total_header_size, std::nullopt));
            }
            const std::int64_t furthest =
                read_tables(cursor_, attempt.layout, attempt.summary, data_end, is_split, fit_only, attempt.findings);
            // A .uexp cut short is what the other findings of the data follow from.
            if (is_split && uexp.state == Companion::State::present && furthest > data_end)
                attempt.findings.add_first(field_finding(Cause::uexp_short, "TotalHeaderSize",
                                                   attempt.summary.total_header_size_at,
                                                   static_cast<std::int64_t>(uexp.size), furthest - cursor_.size()));
            // Reached after a full reading too, even one with findings, so fits tells something
            // only when fit_only was set. An IoFailure is not caught here and ends the whole
            // reading.
            attempt.fits = true;
        } catch (const FirstFault&) {
            attempt.fits = false;
        }
    }

    // An unversioned package: every known layout, newest first, until the tables hold together.
    // Releases whose layouts read this package alike.
    struct Group {
        // Taken from Summary::signature; equal strings mean the same fields were chosen, so the
        // tables are read once per group and not once per release.
        std::string signature;
        std::vector<std::string_view> releases;
        bool fits = false;
        // The engine writes the name table right after the summary: among layouts that fit, those
        // whose summary ends there are taken before those that leave a gap.
        bool tight = false;
    };

    std::optional<Attempt> search(PackageFacts& facts, DeepReport& report) {
        std::vector<Group> groups;
        std::vector<FileVersions> tried;  // one per group, and each whose summary did not hold
        std::optional<Attempt> first_fit, first_loose_fit;
        for (const EngineRelease& release : known_releases()) {
            if (!release_fits_legacy_version(release, facts.stated.legacy)) continue;
            Attempt attempt(versions_of(release), settings_.findings_kept, true);
            bool summary_held = false;
            try {
                cursor_.seek(0);
                // A fault in the summary arrives either as false or as a FirstFault from the
                // collector; both leave summary_held false.
                summary_held = read_summary(cursor_, attempt.layout, attempt.summary, attempt.findings);
            } catch (const FirstFault&) {
            }
            if (!summary_held) {
                tried.push_back(attempt.layout.versions);
                continue;
            }
            const auto same = std::find_if(groups.begin(), groups.end(),
                                           [&](const Group& g) { return g.signature == attempt.summary.signature; });
            if (same != groups.end()) {
                same->releases.push_back(release.name);
                continue;
            }
            tried.push_back(attempt.layout.versions);
            // A fresh attempt is needed because read_summary appends to the signature and the list
            // of offsets; reading again into the same summary would double them.
            Attempt full(attempt.layout.versions, settings_.findings_kept, true);
            read_under(full, true);
            // With no names there is no name table to leave a gap before, so such a layout counts
            // as tight.
            const bool tight = full.summary.names.count <= 0 || full.summary.names.offset == full.summary.end;
            groups.push_back({attempt.summary.signature, {release.name}, full.fits, tight});
            if (full.fits && tight && !first_fit) first_fit.emplace(std::move(full));
            else if (full.fits && !tight && !first_loose_fit) first_loose_fit.emplace(std::move(full));
        }
        // Must be taken before the next line moves a loose fit into first_fit, or the filter below
        // would look for tight groups where there are none.
        const bool any_tight = first_fit.has_value();
        if (!first_fit && first_loose_fit) first_fit.emplace(std::move(*first_loose_fit));
        std::vector<const Group*> fitting;
        for (const Group& group : groups)
            if (group.fits && group.tight == any_tight) fitting.push_back(&group);
        if (first_fit) {
            facts.layout = first_fit->layout.versions;
            // Read in the fit's order, its findings (the .uexp's) are listed as in any reading.
            if (first_fit->findings.count() > 0) {
                // Copied out first, since emplace destroys the attempt that holds these versions
                // before it builds the new one.
                const FileVersions versions = first_fit->layout.versions;
                first_fit.emplace(versions, settings_.findings_kept, false);
                read_under(*first_fit, false);
            }
            facts.layout_note = fit_note(fitting);
            return first_fit;
        }
        facts.layout_note = "its tables fit none of the layouts known: only what every one of them finds is reported";
        report = common_findings(tried);
        report.version_known = true;
        report.file_version = 0;
        return std::nullopt;
    }

    static std::string fit_note(const std::vector<const Group*>& fitting) {
        const auto joined = [](auto first, auto last) {
            std::string text;
            for (auto name = first; name != last; ++name) text += (text.empty() ? "" : ", ") + std::string(*name);
            return text;
        };
        // Fitting is never empty here: it is built only from groups that fit, and the caller has a
        // first fit before it asks for the note.
        const std::vector<std::string_view>& newest = fitting.front()->releases;
        std::string note = "read as " + std::string(newest.front());
        if (fitting.size() == 1) {
            note += ", the only layout under which its tables fit";
            if (newest.size() == 2) note += " (" + std::string(newest.back()) + " lays it out alike)";
            // The releases stand newest first. For C, B, A the note says "read as C" and then "A
            // to B lay it out alike", hence the last element before the second.
            if (newest.size() > 2)
                note += " (" + std::string(newest.back()) + " to " + std::string(newest[1]) + " lay it out alike)";
            return note;
        }
        std::vector<std::string_view> all;
        for (const Group* group : fitting) all.insert(all.end(), group->releases.begin(), group->releases.end());
        return note + ", the newest of the layouts under which its tables fit (" + joined(all.begin(), all.end()) + ")";
    }

    // The findings that the reading under every layout tried makes alike.
    DeepReport common_findings(const std::vector<FileVersions>& tried) {
        DeepReport report;
        const auto key = [](const Finding& f) {
            return std::make_tuple(f.cause, f.table, f.index, f.field, f.offset, f.value, f.bound);
        };
        // Starts empty to tell "no layout read yet" from "nothing in common". Findings a, b, c
        // under one layout, b, c under the next and c, d under a third leave c.
        std::optional<std::vector<Finding>> common;
        for (const FileVersions& versions : tried) {
            Attempt attempt(versions, settings_.findings_kept, false);
            read_under(attempt, false);
            std::vector<Finding>& found = attempt.findings.findings();
            if (!common) {
                common = std::move(found);
                continue;
            }
            // Sorted, so that many findings under many layouts cost n log n, not n squared.
            std::vector<decltype(key(found.front()))> keys;
            keys.reserve(found.size());
            for (const Finding& g : found) keys.push_back(key(g));
            std::sort(keys.begin(), keys.end());
            // The surviving findings keep the order of the first layout's reading, since only the
            // keys are sorted.
            std::erase_if(*common, [&](const Finding& f) { return !std::binary_search(keys.begin(), keys.end(), key(f)); });
        }
        if (common) report.findings = std::move(*common);
        // Counts the shared findings that were kept; those beyond the limit of a reading were
        // never compared.
        report.finding_count = report.findings.size();
        return report;
    }

    Cursor cursor_;
    // A reference, so the settings must outlive this object.
    const ReadSettings& settings_;
    std::int32_t legacy_ = 0;
};

}  // namespace

FourthReading read_fourth_generation(package::PackageStream& stream, std::uint64_t file_size, const ReadSettings& settings) {
    return Reading(stream, file_size, settings).read();
}

}  // namespace corvane::fourth
