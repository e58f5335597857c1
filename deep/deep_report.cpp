#include "deep/deep_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "package/layout.h"

namespace corvane::deep {

namespace {

__attribute__((format(printf, 2, 3))) void append(std::string& out, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0) out.append(text, static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                                                    : sizeof text - 1);
}

// "the name table", "the header"
const char* table_phrase(Table table) {
    switch (table) {
    case Table::header: return "the header";
    case Table::generations: return "the generation table";
    case Table::heritage: return "the heritage table";
    case Table::names: return "the name table";
    case Table::imports: return "the import table";
    case Table::exports: return "the export table";
    }
    return "";
}

// "5020 names", "1 export": what a table holds, so many of them.
std::string counted_entries(long long count, Table table) {
    const char* word = table == Table::names ? "name" : table == Table::imports ? "import" : "export";
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

unsigned long long hex(std::int64_t value) { return static_cast<unsigned long long>(value); }

void append_place(std::string& out, const Finding& f) {
    out += table_name(f.table);
    if (f.index) append(out, "[%" PRIu32 "]", *f.index);
    if (!f.field.empty()) {
        out += '.';
        out += f.field;
    }
    append(out, " at 0x%08llX: ", static_cast<unsigned long long>(f.offset));
}

void append_what(std::string& out, const Finding& f) {
    const long long value = f.value;
    const long long bound = f.bound.value_or(0);
    const std::string header_field(f.header_field);
    switch (f.cause) {
    case Cause::version_too_old:
    case Cause::version_too_new:
        append(out, "file version %lld is not covered (%u to %u): nothing else was read", value,
               unsigned{package::first_generation.first_version}, unsigned{package::second_generation.last_version});
        return;
    case Cause::header_cut_short:
        append(out, "the header needs %lld bytes, the file has %lld", value, bound);
        return;
    case Cause::count_negative:
    case Cause::offset_negative:
        append(out, "%s %lld is negative", header_field.c_str(), value);
        return;
    case Cause::starts_past_end:
        append(out, "%s 0x%08llX is at or past the end of the file (%lld bytes)", header_field.c_str(), hex(f.value),
               bound);
        return;
    case Cause::runs_past_end:
        append(out, "runs past the end of the file (%lld bytes)", bound);
        return;
    case Cause::starts_inside_header:
        append(out, "the table at 0x%08llX starts inside the header", hex(f.value));
        return;
    case Cause::shares_bytes:
        append(out, "the table at 0x%08llX shares bytes with %s at 0x%08llX", hex(f.value),
               table_phrase(f.other_table), hex(bound));
        return;
    case Cause::no_generations:
        append(out, "GenerationCount is 0, at least 1 expected");
        return;
    case Cause::generation_count_differs:
        append(out, "the last generation has %s, the header %lld",
               counted_entries(value, f.field == "NameCount" ? Table::names : Table::exports).c_str(), bound);
        return;
    case Cause::name_length_not_positive:
        append(out, "name length %lld is not positive", value);
        return;
    case Cause::name_without_final_zero:
        append(out, "name of %lld bytes does not end with a zero", value);
        return;
    case Cause::name_with_zero_inside:
        append(out, "name of %lld bytes has a zero before its end", value);
        return;
    case Cause::utf16_name_without_final_zero:
        append(out, "UTF-16 name of %lld characters does not end with a zero", -value);
        return;
    case Cause::utf16_name_with_zero_inside:
        append(out, "UTF-16 name of %lld characters has a zero before its end", -value);
        return;
    case Cause::name_too_long:
        append(out, "name of %lld characters, more than %lld", value, bound);
        return;
    case Cause::name_index_outside:
        append(out, "name index %lld outside the name table (%s)", value, counted_entries(bound, Table::names).c_str());
        return;
    case Cause::object_index_outside:
        append(out, "object reference %lld outside %s (%s)", value,
               table_phrase(value < 0 ? Table::imports : Table::exports),
               counted_entries(bound, value < 0 ? Table::imports : Table::exports).c_str());
        return;
    case Cause::class_import_not_class:
        append(out, "class reference %lld is imports[%lld], whose ClassName is not \"Class\"", value, -value - 1);
        return;
    case Cause::class_export_not_class:
        append(out, "class reference %lld is exports[%lld], whose own Class is not 0", value, value - 1);
        return;
    case Cause::outer_cycle:
        append(out, "outer reference %lld: following Package references comes back here after %lld %s", value,
               static_cast<long long>(f.steps), f.steps == 1 ? "step" : "steps");
        return;
    case Cause::serial_size_negative:
        append(out, "SerialSize %lld is negative", value);
        return;
    case Cause::serial_offset_negative:
        append(out, "SerialOffset %lld is negative", value);
        return;
    case Cause::serial_past_end:
        append(out, "data ends at 0x%08llX, past the end of the file (%lld bytes)", hex(f.value), bound);
        return;
    case Cause::serial_overlaps:
        append(out, "data at 0x%08llX shares bytes with %s at 0x%08llX", hex(f.value), table_phrase(f.other_table),
               hex(bound));
        return;
    }
}

}  // namespace

Kind kind_of(Cause cause) {
    switch (cause) {
    case Cause::version_too_old:
    case Cause::version_too_new: return Kind::version_not_covered;
    case Cause::header_cut_short:
    case Cause::count_negative:
    case Cause::offset_negative:
    case Cause::starts_past_end:
    case Cause::runs_past_end: return Kind::table_outside_file;
    case Cause::starts_inside_header:
    case Cause::shares_bytes: return Kind::table_overlaps;
    case Cause::no_generations:
    case Cause::generation_count_differs: return Kind::generation_mismatch;
    case Cause::name_length_not_positive:
    case Cause::name_without_final_zero:
    case Cause::name_with_zero_inside:
    case Cause::utf16_name_without_final_zero:
    case Cause::utf16_name_with_zero_inside: return Kind::name_malformed;
    case Cause::name_too_long: return Kind::name_too_long;
    case Cause::name_index_outside: return Kind::name_index;
    case Cause::object_index_outside: return Kind::object_index;
    case Cause::class_import_not_class:
    case Cause::class_export_not_class: return Kind::class_not_class;
    case Cause::outer_cycle: return Kind::outer_cycle;
    case Cause::serial_size_negative:
    case Cause::serial_offset_negative:
    case Cause::serial_past_end: return Kind::serial_outside_file;
    case Cause::serial_overlaps: return Kind::serial_overlaps_table;
    }
    return Kind::table_outside_file;
}

std::uint64_t DeepReport::fault_count() const {
    const bool information_only = !findings.empty() && findings.front().kind == Kind::version_not_covered;
    return information_only ? finding_count - 1 : finding_count;
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::version_not_covered: return "version-not-covered";
    case Kind::table_outside_file: return "table-outside-file";
    case Kind::table_overlaps: return "table-overlaps";
    case Kind::generation_mismatch: return "generation-mismatch";
    case Kind::name_malformed: return "name-malformed";
    case Kind::name_too_long: return "name-too-long";
    case Kind::name_index: return "name-index";
    case Kind::object_index: return "object-index";
    case Kind::class_not_class: return "class-not-class";
    case Kind::outer_cycle: return "outer-cycle";
    case Kind::serial_outside_file: return "serial-outside-file";
    case Kind::serial_overlaps_table: return "serial-overlaps-table";
    }
    return "";
}

std::string_view table_name(Table table) {
    switch (table) {
    case Table::header: return "header";
    case Table::generations: return "generations";
    case Table::heritage: return "heritage";
    case Table::names: return "names";
    case Table::imports: return "imports";
    case Table::exports: return "exports";
    }
    return "";
}

std::string finding_message(const Finding& finding) {
    std::string out;
    append_place(out, finding);
    append_what(out, finding);
    return out;
}

std::string finding_text(const Finding& finding) { return "  " + finding_message(finding); }

}  // namespace corvane::deep
