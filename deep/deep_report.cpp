/*
 * Turns the findings of a package reading into text, and their causes into kinds. A message is
 * built in two steps on one string: first the place (table, index, field, offset), then what is
 * wrong there. The second step is a switch over the cause that hands causes it has no case for to
 * a further switch. Value, bound, steps, field and header_field of a finding have no fixed
 * meaning: the cause decides what each one holds, so the code that fills a finding and the case
 * that prints it must agree. Kinds and tables also have short fixed names, and the fault count
 * leaves out a leading finding that only says the version is not covered.
 */
#include "deep/deep_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "package/layout.h"

namespace corvane::deep {

namespace {

// Formats one piece and adds it to the end of out, leaving what is already there. The attribute
// makes the compiler check the arguments from the third on against the format, which is why
// callers cast 64-bit values to the long long that %lld and %llX expect.
__attribute__((format(printf, 2, 3))) void append(std::string& out, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text would have had, not what fitted, so the length
    // is capped before it is used to read the buffer: a piece of 300 characters returns 300, and
    // the 255 that were stored are added. A negative return means a formatting error and adds
    // nothing.
    if (length > 0) out.append(text, static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                                                    : sizeof text - 1);
}

// "the name table", "the header"
const char* table_phrase(Table table) {
    // These phrases carry their article because they stand in the middle of a sentence, as in
    // "shares bytes with the name table"; the bare names for the start of a message come from
    // table_name.
    switch (table) {
    case Table::header: return "the header";
    case Table::generations: return "the generation table";
    case Table::heritage: return "the heritage table";
    case Table::names: return "the name table";
    case Table::imports: return "the import table";
    case Table::exports: return "the export table";
    case Table::chunks: return "the chunk table";
    case Table::blocks: return "the block list";
    case Table::depends: return "the depends map";
    case Table::import_guids: return "the import GUID table";
    case Table::export_guids: return "the export GUID table";
    case Table::thumbnails: return "the thumbnail table";
    case Table::custom_versions: return "the custom version table";
    case Table::soft_package_references: return "the soft package references";
    case Table::preload_dependencies: return "the preload dependencies";
    }
    return "";
}

// Where the tables of a compressed package end is the end of its uncompressed image.
const char* end_phrase(const Finding& f) {
    // The bound printed next to this phrase has to be measured in the same space: the size of the
    // uncompressed image when in_image is set, the size of the file otherwise.
    return f.in_image ? "the end of the uncompressed package" : "the end of the file";
}

// "5020 names", "1 export": what a table holds, so many of them.
std::string counted_entries(long long count, Table table) {
    // Only names and imports are told apart; any other table is counted as exports, so a caller
    // may pass no table but these three.
    const char* word = table == Table::names ? "name" : table == Table::imports ? "import" : "export";
    // Only exactly 1 takes the singular, so 0 gives "0 names".
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// %llX needs an unsigned argument. A negative value keeps its two's complement bits, so -1 prints
// as FFFFFFFFFFFFFFFF; the 08 in the formats is a minimum width and cuts nothing off.
unsigned long long hex(std::int64_t value) { return static_cast<unsigned long long>(value); }

// Writes the front of the message up to and including the colon and space, so that the cause's
// text can follow directly. Table generations, index 1, field NameCount and offset 0x40 give
// "generations[1].NameCount at 0x00000040: "; without index and field only the table and the
// offset remain.
void append_place(std::string& out, const Finding& f) {
    out += table_name(f.table);
    // The test is whether an index is present, not whether it is nonzero, so the first entry
    // prints as [0].
    if (f.index) append(out, "[%" PRIu32 "]", *f.index);
    if (!f.field.empty()) {
        out += '.';
        out += f.field;
    }
    append(out, " at 0x%08llX: ", static_cast<unsigned long long>(f.offset));
}

// The faults that only the third engine generation's layout has.
void append_later_what(std::string& out, const Finding& f) {
    const long long value = f.value;
    // A finding without a bound counts as 0 here, so a cause whose text prints the bound must be
    // given one, or the message states a 0 that was never measured.
    const long long bound = f.bound.value_or(0);
    // The copy gives %s a text that ends with a zero, which field alone does not promise.
    const std::string field(f.field);
    switch (f.cause) {
    case Cause::name_number_negative:
        append(out, "name number %lld is negative", value);
        return;
    case Cause::header_size_below_summary:
        append(out, "TotalHeaderSize %lld is smaller than the summary (%lld bytes)", value, bound);
        return;
    case Cause::header_size_past_end:
        append(out, "TotalHeaderSize 0x%08llX is past %s (%lld bytes)", hex(f.value), end_phrase(f), bound);
        return;
    case Cause::past_header_end:
        // Value is where the table or entry ends and bound is where the header ends; both are
        // offsets, so both print in hex, while sizes in these messages print in decimal.
        append(out, "ends at 0x%08llX, past the end of the header at 0x%08llX (TotalHeaderSize)", hex(f.value),
               hex(bound));
        return;
    case Cause::serial_inside_header:
        append(out, "data at 0x%08llX starts inside the header, which ends at 0x%08llX (TotalHeaderSize)",
               hex(f.value), hex(bound));
        return;
    case Cause::net_counts_over_generations:
        append(out, "NetObjectCounts has %lld entries, more than the %lld generations", value, bound);
        return;
    case Cause::thumbnail_outside_file:
        append(out, "the image at offset %lld lies outside %s (%lld bytes)", value, end_phrase(f), bound);
        return;
    case Cause::compression_unknown:
        append(out, "CompressionFlags %lld is none of 1 (zlib), 2 (LZO) and 4 (LZX): the chunks were not read", value);
        return;
    case Cause::chunk_starts_inside_summary:
        append(out, "compressed data at 0x%08llX starts inside the summary (%lld bytes)", hex(f.value), bound);
        return;
    case Cause::chunk_past_end:
        append(out, "compressed data ends at 0x%08llX, past the end of the file (%lld bytes)", hex(f.value), bound);
        return;
    case Cause::chunk_value_negative:
        append(out, "%s %lld is negative", field.c_str(), value);
        return;
    case Cause::chunk_before_previous:
        // In the chunk causes steps is not a count but the index of the other chunk, and bound is
        // a position belonging to that chunk: its start here, its end in the two cases that say
        // "ends at".
        append(out, "compressed data at 0x%08llX comes before that of chunks[%lld] at 0x%08llX", hex(f.value),
               static_cast<long long>(f.steps), hex(bound));
        return;
    case Cause::chunk_shares_bytes:
        append(out, "compressed data at 0x%08llX shares bytes with that of chunks[%lld], which ends at 0x%08llX",
               hex(f.value), static_cast<long long>(f.steps), hex(bound));
        return;
    case Cause::chunk_not_after_summary:
        // This position and the one in the next case count bytes of the uncompressed package, not
        // of the file, unlike the compressed data offsets in the cases above.
        append(out, "starts at 0x%08llX of the uncompressed package, where the file's bytes before it end at 0x%08llX",
               hex(f.value), hex(bound));
        return;
    case Cause::chunk_not_after_previous:
        append(out, "starts at 0x%08llX of the uncompressed package, where chunks[%lld] ends at 0x%08llX",
               hex(f.value), static_cast<long long>(f.steps), hex(bound));
        return;
    case Cause::chunk_header_past_chunk:
        append(out, "the chunk's header and block list need %lld bytes, its CompressedSize is %lld", value, bound);
        return;
    case Cause::chunk_tag:
        // The mask keeps the low 32 bits. A tag read as a signed 32-bit number with its top bit
        // set would be widened to 0xFFFFFFFF9E2A83C1, and without the mask it would print with
        // those extra digits.
        append(out, "tag 0x%08llX is not the package tag 0x9E2A83C1", hex(f.value) & 0xFFFFFFFFull);
        return;
    case Cause::chunk_block_size:
        append(out, "BlockSize %lld is not positive", value);
        return;
    case Cause::chunk_total_differs:
        // One cause serves more than one total: field names the one that differs, value is the
        // chunk header's figure and bound the chunk table's.
        append(out, "%s %lld in the chunk's header, %lld in the chunk table", field.c_str(), value, bound);
        return;
    case Cause::chunk_blocks_sum_differs:
        append(out, "the blocks hold %lld uncompressed bytes, the chunk's header %lld", value, bound);
        return;
    case Cause::chunk_blocks_over_compressed_total:
        append(out, "the blocks hold %lld compressed bytes, more than the chunk's header's %lld", value, bound);
        return;
    case Cause::block_over_block_size:
        append(out, "UncompressedSize %lld is more than the chunk's BlockSize %lld", value, bound);
        return;
    case Cause::block_past_chunk:
        append(out, "compressed data ends at 0x%08llX, past the end of its chunk at 0x%08llX", hex(f.value),
               hex(bound));
        return;
    case Cause::block_not_decoded:
        // Here header_field holds the name printed before "error", and value is the error number.
        // The temporary string lives until the call has returned, so its c_str() stays valid while
        // the text is formatted.
        append(out, "does not decompress (%s error %lld)", std::string(f.header_field).c_str(), value);
        return;
    case Cause::block_size_differs:
        append(out, "decompresses to %lld bytes, %lld stated", value, bound);
        return;
    case Cause::legacy_version_not_covered:
        // The covered range is written out in this text, not taken from constants as in the
        // version message of append_what, so a change to the covered range has to be made here by
        // hand as well.
        append(out, "legacy version %lld is not covered (-1 to -9): nothing else was read", value);
        return;
    case Cause::string_past_end:
        append(out, "string of %lld bytes runs past the end of the file (%lld bytes)", value, bound);
        return;
    case Cause::string_without_final_zero:
        append(out, "string of %lld characters does not end with a zero", value);
        return;
    case Cause::boolean_not_boolean:
        append(out, "boolean %lld is neither 0 nor 1", value);
        return;
    case Cause::chunks_not_empty:
        append(out, "%lld compressed chunks, none expected in this generation", value);
        return;
    case Cause::texture_allocations_not_empty:
        append(out, "NumTextureAllocations is %lld, 0 expected", value);
        return;
    case Cause::preload_outside:
        // Three numbers are needed, so steps carries the second end of the range: value 10, steps
        // 14 and bound 12 give "preload dependencies 10 to 14 outside the preload table (12
        // entries)".
        append(out, "preload dependencies %lld to %lld outside the preload table (%lld entries)", value,
               static_cast<long long>(f.steps), bound);
        return;
    case Cause::serial_past_pair_end:
        append(out, "data ends at 0x%08llX, past the end of the package and its .uexp (%lld bytes)", hex(f.value),
               bound);
        return;
    case Cause::uexp_missing:
        append(out, "TotalHeaderSize %lld is the file's size: the object data belongs in the .uexp beside it, "
                    "which is missing", value);
        return;
    case Cause::uexp_short:
        append(out, "the .uexp holds %lld bytes, the exports' data needs %lld", value, bound);
        return;
    // Reached by a cause that has a case in neither switch; the message then ends after its place.
    // The default also keeps the compiler from warning about a missing case, so a new cause must
    // be given its text by hand in one of the two.
    default: return;
    }
}

// Adds the part of the message after the place. Each case returns by itself, and causes without a
// case here go on to append_later_what, so a cause needs its text in only one of the two switches.
void append_what(std::string& out, const Finding& f) {
    const long long value = f.value;
    const long long bound = f.bound.value_or(0);
    const std::string header_field(f.header_field);
    switch (f.cause) {
    case Cause::version_too_old:
    case Cause::version_too_new:
        // The range runs from the first version of the first generation to the last of the second.
        // The braces widen the constants to the unsigned that %u expects and refuse a narrowing
        // conversion.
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
        // Value is an offset and prints in hex, bound is a size and prints in decimal;
        // header_field names the header's field that holds the offset.
        append(out, "%s 0x%08llX is at or past %s (%lld bytes)", header_field.c_str(), hex(f.value), end_phrase(f),
               bound);
        return;
    case Cause::runs_past_end:
        append(out, "runs past %s (%lld bytes)", end_phrase(f), bound);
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
        // The field picks the noun, and any field but NameCount is counted as exports. Value 5020
        // and bound 5019 with NameCount give "the last generation has 5020 names, the header
        // 5019".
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
        // The length of a UTF-16 name arrives as a negative number of characters, so the sign is
        // turned for printing: -6 prints as 6. The byte-sized names above arrive positive and
        // print as they are.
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
        // The sign of the reference picks both the table and the noun: negative ones point to
        // imports, the others to exports. Value -5 with bound 4 gives "object reference -5 outside
        // the import table (4 imports)", so bound must be the count of that same table.
        append(out, "object reference %lld outside %s (%s)", value,
               table_phrase(value < 0 ? Table::imports : Table::exports),
               counted_entries(bound, value < 0 ? Table::imports : Table::exports).c_str());
        return;
    case Cause::class_import_not_class:
        // Negative references count imports from -1, so -1 is imports[0] and -3 is imports[2].
        append(out, "class reference %lld is imports[%lld], whose ClassName is not \"Class\"", value, -value - 1);
        return;
    case Cause::class_export_not_class:
        // Positive references count exports from 1, so 1 is exports[0] and 3 is exports[2]; 0 is
        // no export.
        append(out, "class reference %lld is exports[%lld], whose own Class is not 0", value, value - 1);
        return;
    // Steps is the length of the way round, with 1 for an object whose outer is itself. An empty
    // field stands for Package.
    case Cause::outer_cycle:
        // The outer's field is Package in the first two generations, Outer in the third.
        append(out, "outer reference %lld: following %s references comes back here after %lld %s", value,
               f.field.empty() ? "Package" : std::string(f.field).c_str(), static_cast<long long>(f.steps),
               f.steps == 1 ? "step" : "steps");
        return;
    case Cause::serial_size_negative:
        append(out, "SerialSize %lld is negative", value);
        return;
    case Cause::serial_offset_negative:
        append(out, "SerialOffset %lld is negative", value);
        return;
    case Cause::serial_past_end:
        append(out, "data ends at 0x%08llX, past %s (%lld bytes)", hex(f.value), end_phrase(f), bound);
        return;
    case Cause::serial_overlaps:
        // Bound is where the other table starts, and other_table says which table that is.
        append(out, "data at 0x%08llX shares bytes with %s at 0x%08llX", hex(f.value), table_phrase(f.other_table),
               hex(bound));
        return;
    // Must stay last in the chain: append_later_what has no way back to this switch.
    default: append_later_what(out, f); return;
    }
}

}  // namespace

// Sorts the many causes into fewer kinds, so that several messages can share one kind. There is no
// default, which lets the compiler warn, where that warning is on, when a cause has no case.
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
    case Cause::serial_overlaps:
    // Data that starts inside the header counts as overlapping a table, although its message names
    // no table, only the header's end.
    case Cause::serial_inside_header: return Kind::serial_overlaps_table;
    case Cause::name_number_negative: return Kind::name_number;
    case Cause::header_size_below_summary:
    case Cause::header_size_past_end: return Kind::header_size;
    case Cause::past_header_end: return Kind::outside_header;
    // Shares its kind with the generation causes further up: a kind may be returned from several
    // places in this switch, so look for all of them before changing what it covers.
    case Cause::net_counts_over_generations: return Kind::generation_mismatch;
    case Cause::thumbnail_outside_file: return Kind::table_outside_file;
    case Cause::compression_unknown: return Kind::compression_unknown;
    case Cause::chunk_starts_inside_summary:
    case Cause::chunk_past_end:
    case Cause::chunk_value_negative: return Kind::chunk_outside_file;
    case Cause::chunk_before_previous:
    case Cause::chunk_shares_bytes: return Kind::chunk_overlaps;
    case Cause::chunk_not_after_summary:
    case Cause::chunk_not_after_previous: return Kind::chunk_not_contiguous;
    case Cause::chunk_header_past_chunk:
    case Cause::chunk_tag:
    case Cause::chunk_block_size:
    case Cause::chunk_total_differs:
    case Cause::chunk_blocks_sum_differs:
    case Cause::chunk_blocks_over_compressed_total:
    case Cause::block_over_block_size:
    case Cause::block_past_chunk: return Kind::chunk_header;
    case Cause::block_not_decoded:
    case Cause::block_size_differs: return Kind::block_damaged;
    // Has to give the same kind as the two file version causes, because fault_count recognises an
    // uncovered version by this kind alone.
    case Cause::legacy_version_not_covered: return Kind::version_not_covered;
    case Cause::string_past_end:
    case Cause::string_without_final_zero: return Kind::string_malformed;
    case Cause::boolean_not_boolean: return Kind::not_a_boolean;
    case Cause::chunks_not_empty:
    case Cause::texture_allocations_not_empty: return Kind::summary_value;
    case Cause::preload_outside: return Kind::preload_index;
    case Cause::serial_past_pair_end: return Kind::serial_outside_file;
    case Cause::uexp_missing: return Kind::uexp_missing;
    case Cause::uexp_short: return Kind::uexp_short;
    }
    // Reached only by a value that has no case above, which then passes for a table outside the
    // file.
    return Kind::table_outside_file;
}

// A version that is not covered is information, not a fault, and is taken off the count: with that
// as the single finding, finding_count 1 gives 0. Only the first finding is looked at, so it must
// be put in before any other, and finding_count must include it, or the unsigned subtraction would
// wrap round at 0.
std::uint64_t DeepReport::fault_count() const {
    const bool information_only = !findings.empty() && findings.front().kind == Kind::version_not_covered;
    return information_only ? finding_count - 1 : finding_count;
}

// The returned view points to a string literal, so it stays valid for the whole run and can be
// kept without a copy. A value without a case gives an empty view.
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
    case Kind::name_number: return "name-number";
    case Kind::header_size: return "header-size";
    case Kind::outside_header: return "outside-header";
    case Kind::compression_unknown: return "compression-unknown";
    case Kind::chunk_outside_file: return "chunk-outside-file";
    case Kind::chunk_overlaps: return "chunk-overlaps";
    case Kind::chunk_not_contiguous: return "chunk-not-contiguous";
    case Kind::chunk_header: return "chunk-header";
    case Kind::block_damaged: return "block-damaged";
    case Kind::string_malformed: return "string-malformed";
    case Kind::not_a_boolean: return "not-a-boolean";
    case Kind::summary_value: return "summary-value";
    case Kind::preload_index: return "preload-index";
    case Kind::uexp_missing: return "uexp-missing";
    case Kind::uexp_short: return "uexp-short";
    }
    return "";
}

// These names open each message and are printed as they stand, some with hyphens and some with
// underscores, so changing a spelling changes the text of the messages.
std::string_view table_name(Table table) {
    switch (table) {
    case Table::header: return "header";
    case Table::generations: return "generations";
    case Table::heritage: return "heritage";
    case Table::names: return "names";
    case Table::imports: return "imports";
    case Table::exports: return "exports";
    case Table::chunks: return "chunks";
    case Table::blocks: return "blocks";
    case Table::depends: return "depends";
    case Table::import_guids: return "import-guids";
    case Table::export_guids: return "export-guids";
    case Table::thumbnails: return "thumbnails";
    case Table::custom_versions: return "custom_versions";
    case Table::soft_package_references: return "soft_package_references";
    case Table::preload_dependencies: return "preload_dependencies";
    }
    return "";
}

// The place must come first, because it ends with the colon and space that the cause's text
// continues. An export with index 4, no field, offset 0x1A0 and a SerialSize of -8 gives
// "exports[4] at 0x000001A0: SerialSize -8 is negative".
std::string finding_message(const Finding& finding) {
    std::string out;
    append_place(out, finding);
    append_what(out, finding);
    return out;
}

// The same message set in by two spaces, without a line end; whoever prints several of them has to
// add it.
std::string finding_text(const Finding& finding) { return "  " + finding_message(finding); }

}  // namespace corvane::deep
