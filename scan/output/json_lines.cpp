#include "scan/output/json_lines.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "deep/deep_report.h"
#include "common/utf8.h"
#include "scan/output/verdict_notes.h"

namespace corvane::scan {

namespace {

// Keys in the order written down, so that the lines read the same every time.
using Json = nlohmann::ordered_json;

std::string_view verdict_name(Verdict verdict) {
    switch (verdict) {
    case Verdict::passed: return "ok";
    case Verdict::problem: return "problem";
    case Verdict::damaged:
    case Verdict::unreadable: return "io-error";
    }
    return "";
}

std::string dump(const Json& value) { return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace); }

// A string as the JSON library writes it: printable ASCII as it is, a quote and a backslash
// escaped, and a string with anything else written by the library.
void append_string(std::string& out, std::string_view text) {
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (!printable) {
        out += dump(Json(std::string(text)));
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

template <typename Number>
void append_number(std::string& out, Number number) {
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, written.ptr);
}

template <typename Number>
void append_number_or_null(std::string& out, const std::optional<Number>& number) {
    if (number)
        append_number(out, *number);
    else
        out += "null";
}

// A finding's object, written directly rather than built as a JSON value: a damaged package
// has up to tens of thousands of them, and building each costs more than finding it.
void append_finding(std::string& out, const deep::Finding& finding) {
    out += "{\"kind\":";
    append_string(out, deep::kind_name(finding.kind));
    out += ",\"table\":";
    append_string(out, deep::table_name(finding.table));
    out += ",\"index\":";
    append_number_or_null(out, finding.index);
    out += ",\"field\":";
    if (finding.field.empty())
        out += "null";
    else
        append_string(out, finding.field);
    out += ",\"offset\":";
    append_number(out, finding.offset);
    out += ",\"value\":";
    append_number(out, finding.value);
    out += ",\"bound\":";
    append_number_or_null(out, finding.bound);
    out += ",\"message\":";
    append_string(out, deep::finding_message(finding));
    out += '}';
}

// The findings and what was left out of them, the line's last members, after the others.
void append_findings(std::string& line, const FileResult& result) {
    line += ",\"findings\":[";
    if (result.deep) {
        bool first = true;
        for (const deep::Finding& finding : result.deep->findings) {
            if (!first) line += ',';
            first = false;
            append_finding(line, finding);
        }
    }
    line += ']';
    if (result.deep && result.deep->left_out() > 0) {
        line += ",\"more\":";
        append_number(line, result.deep->left_out());
    }
}

// What the summary of a fourth- or fifth-generation package says, after "version" (its UE4
// file version) and "licensee".
void add_fourth_generation(Json& out, const fourth::PackageFacts& facts) {
    out["generation"] = facts.generation();
    out["legacy_version"] = facts.stated.legacy;
    out["version_ue5"] = facts.stated.legacy <= -8 ? Json(facts.stated.ue5) : Json(nullptr);
    out["unversioned"] = facts.unversioned;
    if (facts.layout) {
        Json layout;
        layout["ue4"] = facts.layout->ue4;
        layout["ue5"] = facts.layout->ue5 > 0 ? Json(facts.layout->ue5) : Json(nullptr);
        out["read_as"] = std::move(layout);
    } else {
        out["read_as"] = nullptr;
    }
    out["saved_by"] = facts.saved_by.empty() ? Json(nullptr) : Json(facts.saved_by);
    out["package_flags"] = facts.package_flags ? Json(*facts.package_flags) : Json(nullptr);
    out["split"] = facts.split;
}

// What a curator sorts the packages of a later generation by.
void add_later_generation(Json& out, const LaterGeneration& later) {
    if (later.fourth) {
        add_fourth_generation(out, *later.fourth);
        return;
    }
    auto optional = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    out["generation"] = later.generation;
    out["engine_version"] = optional(later.engine_version);
    out["cooker_version"] = optional(later.cooker_version);
    out["compression"] = later.compression;
    out["package_flags"] = optional(later.package_flags);
}

std::string line_of(const Json& object) { return dump(object) + '\n'; }

}  // namespace

std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3Fu] : '=';
    }
    return out;
}

std::string json_line(const FileResult& result, bool deep) {
    Json out;
    out["path"] = result.path;  // invalid bytes become U+FFFD when written
    if (!corvane::is_valid_utf8(result.path)) out["path_bytes"] = base64(result.path);
    out["size"] = result.size ? Json(*result.size) : Json(nullptr);
    // The fourth generation's versions are 32-bit words of their own.
    const fourth::PackageFacts* facts = result.later && result.later->fourth ? &*result.later->fourth : nullptr;
    out["version"] = facts ? Json(facts->stated.ue4) : result.version ? Json(result.version->file_version) : Json(nullptr);
    out["licensee"] = facts ? Json(facts->stated.licensee) : result.version ? Json(result.version->licensee) : Json(nullptr);
    if (result.later) add_later_generation(out, *result.later);
    out["verdict"] = verdict_name(result.verdict);
    if (result.verdict != Verdict::passed) out["text"] = result.text;
    // A later generation's verdict is its reading's, which has no problem code.
    if (result.verdict == Verdict::problem && !result.later) out["code"] = result.code;
    if (const std::optional<std::string> entry = problem_entry(result)) {
        out["entry"] = *entry;
        out["at"] = result.place->offset;
    }
    if (std::optional<std::string> note = later_generation_note(result)) {
        out["note"] = *note;
    } else if ((note = base_layout_note(result))) {
        out["note"] = *note;
    } else if ((note = archive_note(result))) {
        out["note"] = *note;
    }
    if (!result.console.empty()) out["console"] = result.console;
    if (!deep) return line_of(out);
    std::string line = dump(out);
    line.pop_back();  // the closing brace, after which the findings come
    append_findings(line, result);
    line += "}\n";
    return line;
}

std::string json_summary(const Tally& tally) {
    Json counts;
    counts["files"] = tally.files_checked();
    counts["passed"] = tally.passed;
    counts["problems"] = tally.problems;
    counts["unreadable"] = tally.unreadable;
    counts["with_findings"] = tally.with_findings.value_or(0);
    counts["unlisted_directories"] = tally.unlisted_directories;
    const SkipCounts& skipped = tally.skipped;
    counts["skipped_duplicates"] = skipped.duplicates;
    counts["skipped_links_to_directories"] = skipped.links_to_directories;
    counts["skipped_broken_links"] = skipped.broken_links;
    counts["skipped_link_loops"] = skipped.link_loops;
    counts["skipped_special_files"] = skipped.special_files;
    counts["skipped_excluded"] = skipped.excluded;
    counts["interrupted"] = tally.interrupted;
    Json out;
    out["summary"] = std::move(counts);
    return line_of(out);
}

}  // namespace corvane::scan
