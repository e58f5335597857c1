/*
 * Presents a compressed package as a ByteRange over its uncompressed bytes, and reports what is
 * wrong with its chunks and blocks. Both constructors of CompressedPackage gather Chunk records
 * and pass them to open_image, where ChunkChecks adds findings and sets each chunk's flags without
 * decompressing. Those flags decide which chunks and blocks the CompressedImage reads later, so
 * the checks must come first. The image then decodes blocks as view or decode_remaining reaches
 * them. Checks and image share one Reading, which supplies the file and the summary and collects
 * findings and notes.
 */
#include "third/compression.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "third/block_decoder.h"

namespace corvane::third {

// In the order the four values have in a table entry, so an index here is also the field's place:
// field f lies 4 * f bytes into the entry.
constexpr std::array<std::string_view, 4> entry_fields = {"UncompressedOffset", "UncompressedSize",
                                                          "CompressedOffset", "CompressedSize"};

// A chunk as its table entry and its header give it.
struct Chunk {
    // Read from 32-bit fields but held in 64 bits, so that the sum of an offset and a size cannot
    // overflow.
    std::int64_t uncompressed_offset = 0, uncompressed_size = 0, compressed_offset = 0, compressed_size = 0;
    std::int64_t entry_at = 0;  // file offset of its entry in the chunk table; -1 for a package compressed whole
    bool in_file = false;       // its compressed bytes lie in the file, after the summary
    bool stored = false;        // CompressedSize equals UncompressedSize: no header, the bytes as they are
    bool blocks_listed = false; // its header and block list hold
    bool maps_image = false;    // its blocks give exactly its part of the image
    // first_block is the number, counted over the whole package, of the chunk's first block;
    // findings and the image's decoded_ bits use that numbering.
    std::int64_t block_size = 0, block_count = 0, first_block = 0;

    std::int64_t image_end() const { return uncompressed_offset + uncompressed_size; }
    // Where the entry's field of this number is; a package compressed whole has only its header.
    std::int64_t field_at(std::size_t field) const {
        // For an entry at 200, CompressedOffset is field 2 and lies at 208. A package compressed
        // whole has no entry, so its findings are placed at offset 0.
        return entry_at < 0 ? 0 : entry_at + 4 * static_cast<std::int64_t>(field);
    }
    std::int64_t blocks_at() const { return compressed_offset + chunk_header_size; }
    // The header, the block list and the blocks' data follow one another, so the data's start
    // depends on block_count, which must be set first.
    std::int64_t data_at() const { return blocks_at() + block_entry_size * block_count; }
};

namespace {

Method guess_method(ByteRange& file, std::int64_t data_at) {
    Cursor cursor(file, data_at, file.size());
    const unsigned char* bytes = cursor.take(2);
    // A zlib stream's first two bytes, read big-endian, are a multiple of 31 with method 8.
    if (bytes != nullptr && (bytes[0] & 0x0Fu) == 8 && ((unsigned{bytes[0]} << 8 | bytes[1]) % 31) == 0)
        return Method::zlib;
    // Whatever does not look like zlib is taken for LZO, a file too short for the two bytes
    // included. For comparison, 0x78 0x9C reads as 30876, which is 31 * 996 with method 8, and
    // gives zlib.
    return Method::lzo;
}

}  // namespace

// The image of a compressed package: the summary's bytes without the chunk table, then each
// chunk's bytes, decoded a block at a time when asked for. One block is kept decoded.
class CompressedImage final : public ByteRange {
public:
    // The chunks from the first up to `readable` give the image's bytes up to readable_end.
    CompressedImage(Reading& reading, Method method, std::vector<Chunk> chunks, std::size_t readable,
                    std::int64_t size, std::int64_t readable_end, std::int64_t block_total, std::int64_t max_block)
        : r_(reading), method_(method), chunks_(std::move(chunks)), readable_(readable), size_(size),
          readable_end_(readable_end), max_block_(max_block) {
        // One bit for each listed block of the package, indexed by the block's package-wide
        // number.
        decoded_.resize(static_cast<std::size_t>(block_total));
    }

    std::int64_t size() const override { return size_; }

    std::span<const unsigned char> view(std::int64_t at, std::size_t wanted) override {
        // Past readable_end_ no chunk is known to give the right bytes, so a view there is empty
        // even though size() may be larger.
        if (at < 0 || at >= readable_end_) return {};
        const std::int64_t image_start = chunks_.front().uncompressed_offset;
        // Cut at the first chunk's start, so one view does not mix summary bytes with chunk bytes.
        // If no chunk is readable, readable_end_ does not pass image_start and each request ends
        // here.
        if (at < image_start) return summary_view(at, std::min<std::int64_t>(static_cast<std::int64_t>(wanted), image_start - at));
        const auto readable_chunks_end = chunks_.begin() + static_cast<std::ptrdiff_t>(readable_);
        // Finds the first readable chunk that starts after `at` and steps back one. This relies on
        // the readable chunks following each other without gaps. An empty chunk shares its start
        // with the next one, and the step back then lands on the later of them, which holds the
        // byte.
        const auto chunk = std::upper_bound(chunks_.begin(), readable_chunks_end, at, [](std::int64_t x, const Chunk& c) {
            return x < c.uncompressed_offset;
        }) - 1;
        const std::int64_t within = at - chunk->uncompressed_offset;
        const std::int64_t left = std::min(chunk->image_end(), readable_end_) - at;
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(wanted), left));
        // Stored bytes need no decoding and come straight from the file's own view.
        if (chunk->stored) return r_.file.view(chunk->compressed_offset + within, n);
        if (!find_block(static_cast<std::size_t>(chunk - chunks_.begin()), within)) return {};
        if (!decode_current()) return {};
        // The offset within the decoded block. For a byte 40000 into a chunk of 32768-byte blocks,
        // the second block starts at 32768 and the byte lies at 7232 in out_.
        const auto from = static_cast<std::size_t>(within - current_.image_start);
        return {out_.data() + from, std::min(n, out_.size() - from)};
    }

    // Decodes every listed block not decoded yet, for its findings.
    void decode_remaining() {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const Chunk& chunk = chunks_[c];
            // blocks_listed is enough here: a chunk whose sizes do not add up is not mapped into
            // the image, but its blocks are still tried.
            if (!chunk.blocks_listed || chunk.stored || chunk.block_count == 0) continue;
            start_chunk(c);
            for (std::int64_t b = 0; b < chunk.block_count; ++b) {
                // The step is taken for blocks already decoded too, because a block's data offset
                // is known only by adding up the sizes before it. start_chunk already stands on
                // block 0, so the first pass takes none.
                if (b > 0) next_block();
                if (!decoded_[static_cast<std::size_t>(current_.number)]) decode_current();
            }
        }
    }

private:
    // The bytes before the first chunk: the file's summary, less its chunk table.
    std::span<const unsigned char> summary_view(std::int64_t at, std::int64_t n) {
        const std::int64_t table_at = r_.summary.chunks_at;
        const std::int64_t table_size = chunk_entry_size * r_.summary.chunk_count;
        // Stops at the table, whose bytes are not part of the image.
        if (at < table_at) return r_.file.view(at, static_cast<std::size_t>(std::min(n, table_at - at)));
        // Behind the table, the image lags the file by the table's size. With a table of 32 bytes
        // at 150, image offset 160 is file offset 192.
        return r_.file.view(at + table_size, static_cast<std::size_t>(n));
    }

    struct Block {
        std::size_t chunk = 0;
        // An index of -1 means that no block has been chosen yet, which makes find_block start a
        // chunk.
        std::int64_t index = -1, number = 0;  // within its chunk, and in the whole package
        std::int64_t image_start = 0;        // within the chunk
        std::int64_t data_at = 0, compressed_size = 0, uncompressed_size = 0;
    };

    void read_entry() {
        const Chunk& chunk = chunks_[current_.chunk];
        Cursor cursor(r_.file, chunk.blocks_at() + block_entry_size * current_.index, r_.file_size);
        const unsigned char* entry = cursor.take(static_cast<std::size_t>(block_entry_size));
        // An entry that cannot be read counts as an empty block, so the sizes never keep the
        // values of the block before.
        current_.compressed_size = entry == nullptr ? 0 : i32_at(entry);
        current_.uncompressed_size = entry == nullptr ? 0 : i32_at(entry + 4);
    }
    void start_chunk(std::size_t c) {
        current_ = {c, 0, chunks_[c].first_block, 0, chunks_[c].data_at(), 0, 0};
        read_entry();
        // out_ still holds another block's bytes, so the new block has to be decoded before it is
        // used.
        current_decoded_ = false;
    }
    void next_block() {
        // The finished block's sizes must be added before read_entry replaces them with the next
        // block's.
        current_.image_start += current_.uncompressed_size;
        current_.data_at += current_.compressed_size;
        ++current_.index;
        ++current_.number;
        read_entry();
        current_decoded_ = false;
    }
    // Moves to the block of the chunk that holds the image offset `within` it.
    bool find_block(std::size_t c, std::int64_t within) {
        // The list gives sizes and no offsets, so blocks can be found only by walking forward. A
        // step back, or another chunk, starts again from that chunk's first block; reading forward
        // goes on from the current one.
        if (current_.index < 0 || current_.chunk != c || within < current_.image_start) start_chunk(c);
        // Empty blocks are passed over as well, since their end equals their start.
        while (within >= current_.image_start + current_.uncompressed_size) {
            if (current_.index + 1 >= chunks_[c].block_count) return false;
            next_block();
        }
        return true;
    }

    // Decodes the current block into the room for one; its findings when it does not decode.
    bool decode_current() {
        if (current_decoded_) return current_ok_;
        // Set before the work, so that a failure is remembered too: further views into the same
        // block get current_ok_ without a second attempt.
        current_decoded_ = true;
        decoded_.set(static_cast<std::size_t>(current_.number));
        // A block larger than its chunk, or than the bound, is not given the room: its chunk's
        // findings already say that its sizes are wrong.
        const std::int64_t room = std::min<std::int64_t>(chunks_[current_.chunk].uncompressed_size, max_block_);
        if (current_.uncompressed_size > room) {
            current_ok_ = false;
            return false;
        }
        in_.resize(static_cast<std::size_t>(current_.compressed_size));
        // The chunk checks placed every listed block's data inside the file.
        if (!r_.file.copy(current_.data_at, in_.data(), in_.size())) {
            current_ok_ = false;
            return false;
        }
        out_.resize(static_cast<std::size_t>(current_.uncompressed_size));
        const Decoded decoded = decode_block(method_, in_, out_);
        current_ok_ = decoded.ok;
        if (decoded.ok) return true;
        // A nonzero error means the library gave up, and the finding's value is that error.
        // Otherwise the block decoded to another size, and the value is the size produced against
        // the size stated.
        Finding finding = r_.at_entry(decoded.error != 0 ? Cause::block_not_decoded : Cause::block_size_differs,
                                      Table::blocks, current_.number, {}, current_.data_at,
                                      decoded.error != 0 ? decoded.error : decoded.produced, current_.uncompressed_size);
        if (decoded.error != 0) {
            // A library's error number has no limit to be compared with, so the bound is removed
            // and the library's name is given for it.
            finding.bound.reset();
            finding.header_field = library_name(method_);
        }
        r_.findings.add(finding);
        return false;
    }

    Reading& r_;
    Method method_;
    std::vector<Chunk> chunks_;
    std::size_t readable_;
    std::int64_t size_, readable_end_, max_block_;
    Bits decoded_;
    Block current_;
    bool current_decoded_ = false, current_ok_ = false;
    std::vector<unsigned char> in_, out_;  // the two blocks of decompression
};

namespace {

// The chunk table's and the chunk headers' checks, none of which decompresses anything.
class ChunkChecks {
public:
    ChunkChecks(Reading& reading, Method method) : r_(reading), method_(method) {}

    std::vector<Chunk> check(std::vector<Chunk> chunks, std::int64_t summary_end, std::int64_t table_size) {
        const Chunk* previous_in_file = nullptr;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            Chunk& c = chunks[i];
            if (!entry_sound(i, c)) continue;
            // Kept because previous_in_file may become this very chunk two lines down, while
            // `apart` below must compare with the one before.
            const Chunk* previous = previous_in_file;
            c.in_file = in_file(i, c, summary_end, previous_in_file);
            // The pointer stays valid because the vector does not change its size during the loop.
            if (c.in_file) previous_in_file = &c;
            // A chunk that shares bytes with the one before is no chunk of its own.
            const bool apart = previous == nullptr || c.compressed_offset >= previous->compressed_offset +
                                                                                 previous->compressed_size;
            // The image leaves out the chunk table, so the first chunk's image offset should be
            // its file offset less the table: at file offset 500 with a 32-byte table, 468 is
            // expected. Later chunks should start where the one before ends.
            const std::int64_t expected = i == 0 ? c.compressed_offset - table_size : chunks[i - 1].image_end();
            const bool contiguous = c.uncompressed_offset == expected;
            if (!contiguous) {
                Finding finding = at(i, i == 0 ? Cause::chunk_not_after_summary : Cause::chunk_not_after_previous, 0,
                                     c.uncompressed_offset, expected);
                // The index of the chunk before, or -1 for the first chunk.
                finding.steps = static_cast<std::int64_t>(i) - 1;
                r_.findings.add(finding);
            }
            if (!c.in_file || !apart) continue;
            c.stored = c.compressed_size == c.uncompressed_size;
            // A stored chunk has no header to read. With an unknown method the others are not read
            // either, so only stored chunks can be mapped then.
            const bool listed = c.stored || (method_ != Method::unknown && read_header(i, c));
            c.maps_image = contiguous && listed && (c.stored || c.blocks_listed);
        }
        return chunks;
    }
    std::int64_t block_total() const { return blocks_; }

private:
    Finding at(std::size_t i, Cause cause, std::size_t field, std::int64_t value, std::optional<std::int64_t> bound,
               std::int64_t field_at = -1) const {
        // By default the place is worked out from the chunk table; a caller passes field_at when
        // the chunk may have no entry there.
        const std::int64_t place = field_at >= 0 ? field_at : r_.summary.chunks_at + chunk_entry_size *
                                                                                         static_cast<std::int64_t>(i) +
                                                                  4 * static_cast<std::int64_t>(field);
        return r_.at_entry(cause, Table::chunks, static_cast<std::int64_t>(i), entry_fields[field], place, value, bound);
    }

    bool entry_sound(std::size_t i, const Chunk& c) {
        const std::array<std::int64_t, 4> values = {c.uncompressed_offset, c.uncompressed_size, c.compressed_offset,
                                                    c.compressed_size};
        // Stops at the first negative value, so an entry gives at most one such finding. `values`
        // must keep the order of entry_fields, because f picks the name as well.
        for (std::size_t f = 0; f < values.size(); ++f)
            if (values[f] < 0) {
                r_.findings.add(at(i, Cause::chunk_value_negative, f, values[f], std::nullopt, c.field_at(f)));
                return false;
            }
        return true;
    }

    // Only a chunk that starts inside the summary or ends past the file is refused. Wrong order or
    // shared bytes add a finding and still return true; check then keeps such a chunk from being
    // mapped.
    bool in_file(std::size_t i, const Chunk& c, std::int64_t summary_end, const Chunk* previous) {
        const std::int64_t field_at = c.field_at(2);
        if (c.compressed_offset < summary_end) {
            r_.findings.add(at(i, Cause::chunk_starts_inside_summary, 2, c.compressed_offset, summary_end, field_at));
            return false;
        }
        const std::int64_t end = c.compressed_offset + c.compressed_size;
        if (end > r_.file_size) {
            r_.findings.add(at(i, Cause::chunk_past_end, 3, end, r_.file_size, c.field_at(3)));
            return false;
        }
        if (previous != nullptr) {
            // The index is recovered from the place of the entry. That is possible because a
            // previous chunk exists only where there is a chunk table.
            const auto previous_index = static_cast<std::int64_t>((previous->entry_at - r_.summary.chunks_at) / chunk_entry_size);
            const bool before = c.compressed_offset < previous->compressed_offset;
            const std::int64_t previous_end = previous->compressed_offset + previous->compressed_size;
            // With the previous chunk at 1000 to 1500, a start of 900 is reported as before it,
            // with bound 1000, and a start of 1200 as sharing bytes, with bound 1500.
            if (before || c.compressed_offset < previous_end) {
                Finding finding = at(i, before ? Cause::chunk_before_previous : Cause::chunk_shares_bytes, 2,
                                     c.compressed_offset, before ? previous->compressed_offset : previous_end, field_at);
                finding.steps = previous_index;
                r_.findings.add(finding);
            }
        }
        return true;
    }

    // The chunk's header and its list of blocks, each block's data inside the chunk.
    bool read_header(std::size_t i, Chunk& c) {
        if (c.compressed_size < chunk_header_size) {
            r_.findings.add(at(i, Cause::chunk_header_past_chunk, 3, chunk_header_size, c.compressed_size,
                               c.field_at(3)));
            return false;
        }
        Cursor cursor(r_.file, c.compressed_offset, r_.file_size);
        const unsigned char* header = cursor.take(static_cast<std::size_t>(chunk_header_size));
        if (header == nullptr) return false;
        const std::uint32_t tag = u32_at(header);
        auto header_finding = [&](Cause cause, std::string_view field, std::int64_t offset, std::int64_t value,
                                  std::optional<std::int64_t> bound) {
            r_.findings.add(r_.at_entry(cause, Table::chunks, static_cast<std::int64_t>(i), field,
                                        c.compressed_offset + offset, value, bound));
        };
        if (tag != package_tag) {
            header_finding(Cause::chunk_tag, "Tag", 0, tag, std::nullopt);
            return false;
        }
        const std::int32_t raw_block_size = i32_at(header + 4);
        // A BlockSize equal to the package tag stands for the default size, which depends on the
        // package's version: 128 KiB from default_block_128k on, 32 KiB before.
        c.block_size = static_cast<std::uint32_t>(raw_block_size) == package_tag
                           ? (r_.version >= since::default_block_128k ? 128 * 1024 : 32 * 1024)
                           : raw_block_size;
        // block_size is the divisor below, so zero or a negative value must stop here.
        if (c.block_size <= 0) {
            header_finding(Cause::chunk_block_size, "BlockSize", 4, c.block_size, std::nullopt);
            return false;
        }
        const std::int64_t compressed_total = i32_at(header + 8);
        const std::int64_t uncompressed_total = i32_at(header + 12);
        // A differing total is reported but does not end the check: the block list is still tested
        // against the header's own total, and the last line then returns false.
        if (uncompressed_total != c.uncompressed_size)
            header_finding(Cause::chunk_total_differs, "UncompressedSize", 12, uncompressed_total, c.uncompressed_size);
        if (uncompressed_total < 0) return false;
        // Rounds up, so the last block may be partly filled: 100000 bytes in blocks of 32768 give
        // 4 blocks. A total of 0 gives none.
        c.block_count = (uncompressed_total + c.block_size - 1) / c.block_size;
        const std::int64_t listed = chunk_header_size + block_entry_size * c.block_count;
        // Tested before the loop, so a huge count from the header cannot lead the reading of
        // entries outside the chunk.
        if (listed > c.compressed_size) {
            header_finding(Cause::chunk_header_past_chunk, {}, 0, listed, c.compressed_size);
            return false;
        }
        // blocks_ itself grows only when the whole list holds, so block_total() counts exactly the
        // blocks of chunks with blocks_listed set, and their numbers fit the image's decoded_
        // bits.
        c.first_block = blocks_;
        std::int64_t data_at = c.data_at(), compressed_sum = 0, uncompressed_sum = 0;
        const std::int64_t chunk_end = c.compressed_offset + c.compressed_size;
        for (std::int64_t b = 0; b < c.block_count; ++b) {
            const std::int64_t entry_at = cursor.position();
            const unsigned char* entry = cursor.take(static_cast<std::size_t>(block_entry_size));
            if (entry == nullptr) return false;
            const std::int64_t number = blocks_ + b;
            const std::int64_t compressed = i32_at(entry), uncompressed = i32_at(entry + 4);
            auto block_finding = [&](Cause cause, std::string_view field, std::int64_t offset, std::int64_t value,
                                     std::optional<std::int64_t> bound) {
                r_.findings.add(r_.at_entry(cause, Table::blocks, number, field, offset, value, bound));
            };
            if (compressed < 0 || uncompressed < 0) {
                const bool first = compressed < 0;
                block_finding(Cause::chunk_value_negative, first ? "CompressedSize" : "UncompressedSize",
                              entry_at + (first ? 0 : 4), first ? compressed : uncompressed, std::nullopt);
                return false;
            }
            // Only a finding: the list can still be followed, because the next block's place
            // depends on the compressed size alone.
            if (uncompressed > c.block_size)
                block_finding(Cause::block_over_block_size, "UncompressedSize", entry_at + 4, uncompressed,
                              c.block_size);
            // The blocks' data lie one behind another, so data_at is this block's start. Once one
            // passes the chunk's end, the later places mean nothing and the list is given up.
            // decode_current relies on this test when it copies the data.
            if (data_at + compressed > chunk_end) {
                block_finding(Cause::block_past_chunk, "CompressedSize", entry_at, data_at + compressed, chunk_end);
                return false;
            }
            data_at += compressed;
            compressed_sum += compressed;
            uncompressed_sum += uncompressed;
        }
        blocks_ += c.block_count;
        // Set before the sums are compared, so that decode_remaining still tries the blocks of a
        // chunk whose sum is wrong.
        c.blocks_listed = true;
        if (uncompressed_sum != uncompressed_total) {
            header_finding(Cause::chunk_blocks_sum_differs, "UncompressedSize", 12, uncompressed_sum, uncompressed_total);
            return false;
        }
        // Only a sum above the stated total is reported; a smaller one passes.
        if (compressed_sum > compressed_total)
            header_finding(Cause::chunk_blocks_over_compressed_total, "CompressedSize", 8, compressed_sum,
                           compressed_total);
        // True only if the header agrees with the chunk's entry, which check requires before it
        // maps the chunk into the image.
        return uncompressed_total == c.uncompressed_size;
    }

    Reading& r_;
    Method method_;
    std::int64_t blocks_ = 0;
};

std::vector<Chunk> read_chunk_table(Reading& r) {
    std::vector<Chunk> chunks;
    Cursor cursor(r.file, r.summary.chunks_at, r.file_size);
    for (std::int64_t i = 0; i < r.summary.chunk_count; ++i) {
        const std::int64_t at = cursor.position();
        const unsigned char* entry = cursor.take(static_cast<std::size_t>(chunk_entry_size));
        // A table that runs past the file's end gives the entries that are complete, so the result
        // may be shorter than chunk_count.
        if (entry == nullptr) break;
        Chunk c;
        c.uncompressed_offset = i32_at(entry);
        c.uncompressed_size = i32_at(entry + 4);
        c.compressed_offset = i32_at(entry + 8);
        c.compressed_size = i32_at(entry + 12);
        c.entry_at = at;
        chunks.push_back(c);
    }
    return chunks;
}

std::string method_phrase(Method method) {
    return method == Method::zlib ? "zlib" : method == Method::lzo ? "LZO" : "LZX";
}

}  // namespace

namespace {

// Checks the chunks and, where their blocks can be decoded within the bound, makes the image.
std::unique_ptr<CompressedImage> open_image(Reading& r, Method method, std::vector<Chunk> table,
                                            std::int64_t summary_end, std::int64_t table_size,
                                            const ReadingLimits& limits) {
    if (table.empty()) return nullptr;
    ChunkChecks checks(r, method);
    std::vector<Chunk> chunks = checks.check(std::move(table), summary_end, table_size);
    // The image ends where the last chunk ends; it can be read as far as the chunks from the
    // first on each give their part.
    const std::int64_t size = std::max<std::int64_t>(chunks.back().image_end(), chunks.front().uncompressed_offset);
    // Before the first chunk, the summary's bytes, and the file's bytes between the summary and
    // the first chunk's where that chunk starts as they say.
    std::int64_t readable_end = chunks.front().maps_image
                                    ? chunks.front().uncompressed_offset
                                    : std::clamp<std::int64_t>(summary_end - table_size, 0,
                                                               chunks.front().uncompressed_offset);
    // Counts the chunks from the first on that join without a gap. If the first two end at 2000
    // and the third is not mapped, readable is 2 and readable_end 2000, though size still reaches
    // the last chunk's end.
    std::size_t readable = 0;
    for (const Chunk& c : chunks) {
        if (!c.maps_image || c.uncompressed_offset != readable_end) break;
        readable_end = c.image_end();
        ++readable;
    }
    // The chunk checks have already run, so their findings are reported even where no image can be
    // made from here on.
    if (method == Method::unknown) return nullptr;
    if (!can_decode(method)) {
        r.notes.push_back(method_phrase(method) + "-compressed: its blocks were not decoded (" +
                          (method == Method::lzx ? "no Debian library exposes an LZX decoder"
                                                 : "this build has no " + method_phrase(method) + " library") +
                          "), nor the tables read");
        return nullptr;
    }
    // Refused as a whole, with a note and not a finding, since the limit is the reader's and not
    // the package's.
    if (static_cast<std::uint64_t>(size) > limits.max_image_size) {
        r.notes.push_back("the uncompressed package of " + std::to_string(size) + " bytes is larger than the bound of " +
                          std::to_string(limits.max_image_size) +
                          " bytes (--max-entry-size): its blocks were not decoded, nor the tables read");
        return nullptr;
    }
    return std::make_unique<CompressedImage>(r, method, std::move(chunks), readable, size, readable_end,
                                             checks.block_total(),
                                             static_cast<std::int64_t>(std::min<std::uint64_t>(limits.max_image_size, INT64_MAX)));
}

}  // namespace

CompressedPackage::CompressedPackage(Reading& reading, const ReadingLimits& limits) {
    Reading& r = reading;
    const auto flags = static_cast<std::uint32_t>(r.summary.get(Field::compression_flags));
    const Method method = method_of(flags);
    method_ = method;
    if (method == Method::unknown) {
        // A package with a licensee number may use a method of its own, so an unknown one is an
        // error only without that number.
        if (r.licensee == 0) {
            Finding finding = r.at_header(Cause::compression_unknown, Table::header, {},
                                          r.summary.place(Field::compression_flags), flags, std::nullopt);
            finding.field = "CompressionFlags";
            r.findings.add(finding);
        }
        else
            r.notes.push_back("CompressionFlags " + std::to_string(flags) + ": a licensee's method, not decoded");
    }
    // Runs for an unknown method too, so that the chunk table is still checked. The table's size
    // follows from the stated count, even if fewer entries could be read.
    image_ = open_image(r, method, read_chunk_table(r), r.summary.end, chunk_entry_size * r.summary.chunk_count, limits);
}

CompressedPackage::CompressedPackage(Reading& reading, const ReadingLimits& limits, WholeFile) {
    Reading& r = reading;
    Cursor cursor(r.file, 0, r.file_size);
    const unsigned char* header = cursor.take(static_cast<std::size_t>(chunk_header_size));
    Chunk whole;
    // The header's last number is the uncompressed total. A file too short for a header gets 0
    // here.
    whole.uncompressed_size = header == nullptr ? 0 : i32_at(header + 12);
    whole.compressed_size = r.file_size;
    whole.entry_at = -1;  // no chunk table: its findings are placed at the header
    // The method is not stored: the first block's bytes tell zlib from LZO.
    const std::int64_t first_block_at = chunk_header_size + block_entry_size;
    method_ = guess_method(r.file, first_block_at);
    image_ = open_image(r, method_, {whole}, 0, 0, limits);
}

// Defined here because deleting the image needs the complete CompressedImage, which is declared in
// this file.
CompressedPackage::~CompressedPackage() = default;

// Null when no image was made. The package keeps ownership, so the pointer must not outlive it.
ByteRange* CompressedPackage::image() { return image_.get(); }

void CompressedPackage::decode_remaining_blocks() {
    if (image_) image_->decode_remaining();
}

}  // namespace corvane::third
