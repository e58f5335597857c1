// The third generation's benchmark packages, written a table at a time (never held whole), and
// the reference loop that decodes a compressed package's blocks and nothing else:
//
//   make_third_corpus plain PATH NAMES IMPORTS EXPORTS
//       a sound file version 868 package of these counts, uncompressed
//   make_third_corpus zlib|lzo PATH NAMES IMPORTS EXPORTS DATA_MIB
//       the same with DATA_MIB MiB of objects' data, in two chunks of 128 KiB blocks
//   make_third_corpus first PATH NAMES IMPORTS EXPORTS
//       a sound package of the first generations' layout of the same counts, for comparison
//   make_third_corpus decode PATH
//       decodes every block of every chunk with its library, as the reading does, and prints
//       the bytes decoded
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <lzo/lzo1x.h>
#include <zlib.h>

#include "bench/table_heavy_package.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Opens both the package summary and the header of each compressed chunk. The decode mode reads
// past it without comparing it.
constexpr std::uint32_t tag = 0x9E2A83C1u;
// The writer cuts chunks at this size, and decode_blocks uses the same constant to count a chunk's
// blocks and size its output room. Changing it makes packages written before the change decode
// with a wrong block count.
constexpr std::uint32_t block_size = 128 * 1024;

// Shifting the value out byte by byte, lowest first, gives little-endian files on every host.
// get32 is the exact inverse.
void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

struct Counts {
    std::uint32_t names, imports, exports;
};

// The first two names are fixed because import 0 refers to name 1, "Class". The rest are padded to
// seven digits, so index 2 gives "Object0000002", and indexes from 10,000,000 on simply grow
// longer.
std::string name_of(std::uint32_t i) {
    if (i == 0) return "Core";
    if (i == 1) return "Class";
    char text[32];
    std::snprintf(text, sizeof text, "Object%07u", i);
    return text;
}

// Must count what write_tables emits for a name: a 4-byte length, the text, its terminating zero
// and 8 zero bytes. "Core" takes 17 bytes and "Object0000002" takes 26. The table offsets in the
// summary rest on this sum.
std::uint64_t names_size(const Counts& c) {
    std::uint64_t size = 0;
    for (std::uint32_t i = 0; i < c.names; ++i) size += 4 + name_of(i).size() + 1 + 8;
    return size;
}

// The summary of file version 868 with one generation, and `chunks` chunk entries left for the
// caller to fill in.
Bytes summary(const Counts& c, std::uint32_t total_header_size, std::uint32_t name_offset, std::uint32_t chunks,
              std::uint32_t compression) {
    // Offsets follow from fixed entry sizes, 28 bytes an import and 68 an export, in the order
    // write_tables uses. They describe the uncompressed layout, so a compressed package carries
    // the same values as a plain one.
    const std::uint32_t import_offset = name_offset + static_cast<std::uint32_t>(names_size(c));
    const std::uint32_t export_offset = import_offset + 28 * c.imports;
    const std::uint32_t depends_offset = export_offset + 68 * c.exports;
    Bytes s;
    put32(s, tag);
    put32(s, 868);
    put32(s, total_header_size);
    put32(s, 5);
    s.insert(s.end(), {'N', 'o', 'n', 'e', 0});
    put32(s, compression != 0 ? 0x02000000u : 0u);
    put32(s, c.names);
    put32(s, name_offset);
    put32(s, c.exports);
    put32(s, export_offset);
    put32(s, c.imports);
    put32(s, import_offset);
    put32(s, depends_offset);
    put32(s, total_header_size);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);  // thumbnails
    s.insert(s.end(), 16, 0);
    put32(s, 1);
    put32(s, c.exports);
    put32(s, c.names);
    put32(s, c.exports);
    put32(s, 12791);
    put32(s, 0);
    put32(s, compression);
    put32(s, chunks);
    // Room for 16 bytes a chunk, zeroed here and patched by write_compressed, which learns the
    // compressed sizes only later. The three values after it are why the patching steps back 12
    // bytes from the end.
    s.insert(s.end(), 16 * chunks, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    return s;
}

// The summary's length with no chunk entries: 117 bytes up to the chunk table, then 12 after it.
// Adding or removing a field in summary() must change this number, and also the offsets 109, 113
// and 117 in decode_blocks.
constexpr std::uint32_t summary_size = 129;

// The tables, handed to `sink` a piece at a time: names, imports, exports, the depends map.
template <class Sink>
void write_tables(const Counts& c, Sink sink) {
    Bytes piece;
    // Hands a piece on once it reaches 1 MiB and reuses its storage, which keeps memory flat for
    // tables of any length. The sink must use the bytes during the call, since they are cleared
    // right after.
    auto flush = [&] {
        if (piece.size() >= (1u << 20)) {
            sink(piece);
            piece.clear();
        }
    };
    for (std::uint32_t i = 0; i < c.names; ++i) {
        const std::string name = name_of(i);
        put32(piece, static_cast<std::uint32_t>(name.size() + 1));
        piece.insert(piece.end(), name.begin(), name.end());
        piece.push_back(0);
        piece.insert(piece.end(), 8, 0);
        flush();
    }
    // An xorshift generator with a fixed, nonzero start, so the same counts give the same bytes on
    // each run. A state of zero would stay zero forever. Imports and exports draw from one
    // sequence, so another draw in the imports changes every export after it.
    std::uint64_t state = 88172645463325252ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (std::uint32_t i = 0; i < c.imports; ++i) {
        // Import 0 is the class every export is of; the others' outers are earlier imports.
        put32(piece, 0);
        put32(piece, 0);
        put32(piece, i == 0 ? 1u : static_cast<std::uint32_t>(next() % c.names));
        put32(piece, 0);
        // References to imports are negative and start at -1. For i = 3 the remainder is 0 to 2,
        // giving -1 to -3, which name imports 0 to 2. An outer thus precedes its import, and the
        // chain ends at import 0.
        put32(piece, i == 0 ? 0u : static_cast<std::uint32_t>(-static_cast<std::int32_t>(next() % i + 1)));
        put32(piece, static_cast<std::uint32_t>(next() % c.names));
        put32(piece, 0);
        flush();
    }
    for (std::uint32_t i = 0; i < c.exports; ++i) {
        put32(piece, static_cast<std::uint32_t>(-1));  // Class: imports[0]
        put32(piece, 0);
        // References to exports are positive and start at 1, with 0 for none. For i = 3 the result
        // is 1 to 3, naming exports 0 to 2, so the chain cannot loop.
        put32(piece, i == 0 ? 0u : static_cast<std::uint32_t>(next() % i + 1));  // an earlier export
        put32(piece, static_cast<std::uint32_t>(next() % c.names));
        put32(piece, 0);
        put32(piece, 0);                 // Archetype
        piece.insert(piece.end(), 8, 0);  // ObjectFlags
        put32(piece, 0);                 // SerialSize
        put32(piece, 0);                 // SerialOffset
        put32(piece, 0);                 // ExportFlags
        put32(piece, 0);                 // NetObjectCounts
        piece.insert(piece.end(), 16, 0);
        put32(piece, 0);  // PackageFlags
        flush();
    }
    // The depends map: a zero count for each export, 4 bytes apiece, which header_size adds as its
    // last term.
    for (std::uint32_t i = 0; i < c.exports; ++i) {
        put32(piece, 0);
        flush();
    }
    // Passes on whatever is left below the 1 MiB limit. The piece may be empty here, so a sink has
    // to accept zero bytes.
    sink(piece);
}

// Where the tables end in the uncompressed layout. With two names, one import and one export it is
// 129 + 35 + 28 + 68 + 4 = 264.
std::uint32_t header_size(const Counts& c) {
    return summary_size + static_cast<std::uint32_t>(names_size(c)) + 28 * c.imports + 68 * c.exports + 4 * c.exports;
}

void write_plain(const std::string& path, const Counts& c) {
    std::ofstream out(path, std::ios::binary);
    // Without chunks the summary is exactly summary_size bytes long, so the names start right
    // behind it, as the offset passed here says.
    const Bytes s = summary(c, header_size(c), summary_size, 0, 0);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
    write_tables(c, [&](const Bytes& piece) {
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    });
    // A stream's failure state sticks, so this one test also catches a failed open or an earlier
    // failed write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes compress(bool lzo, const unsigned char* data, std::size_t size) {
    Bytes out;
    if (lzo) {
        // LZO's scratch memory, kept between calls so that it is not allocated again for each
        // block. Being shared, it ties this function to one thread at a time.
        static std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
        // LZO can enlarge data it cannot compress, and this is its customary worst-case bound. A
        // full block of 131,072 bytes gets 139,331 bytes of room, trimmed afterwards to the length
        // really used.
        out.resize(size + size / 16 + 64 + 3);
        lzo_uint length = out.size();
        lzo1x_1_compress(data, size, out.data(), &length, work.data());
        out.resize(length);
    } else {
        uLongf length = compressBound(static_cast<uLong>(size));
        out.resize(length);
        compress2(out.data(), &length, data, static_cast<uLong>(size), 6);
        out.resize(length);
    }
    return out;
}

// A chunk's header, block list and blocks, from its uncompressed bytes given a block at a time.
struct ChunkWriter {
    bool lzo;
    std::vector<Bytes> blocks;
    std::vector<std::uint32_t> sizes;
    // Bytes not yet compressed. After each add() fewer than block_size remain, since full blocks
    // are taken out at once.
    Bytes pending;
    std::uint64_t total = 0;

    void add(const Bytes& bytes) {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        // Walks over the full blocks first and erases them together, so the remainder is moved
        // once per call and not once per block.
        std::size_t at = 0;
        for (; pending.size() - at >= block_size; at += block_size) emit(pending.data() + at, block_size);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void emit(const unsigned char* data, std::size_t size) {
        blocks.push_back(compress(lzo, data, size));
        sizes.push_back(static_cast<std::uint32_t>(size));
        total += size;
    }
    // Call once, after the last add(). The tail becomes a shorter last block: 300,000 bytes give
    // two blocks of 131,072 and one of 37,856. The tail stays in pending, so a second call would
    // compress it again.
    Bytes finish() {
        if (!pending.empty()) emit(pending.data(), pending.size());
        Bytes out;
        std::uint64_t compressed = 0;
        for (const Bytes& b : blocks) compressed += b.size();
        put32(out, tag);
        put32(out, block_size);
        put32(out, static_cast<std::uint32_t>(compressed));
        put32(out, static_cast<std::uint32_t>(total));
        // The whole list of size pairs, compressed then uncompressed, comes before the first
        // block. That is why the compressed blocks are held in memory until the end.
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            put32(out, static_cast<std::uint32_t>(blocks[b].size()));
            put32(out, sizes[b]);
        }
        for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

void write_compressed(const std::string& path, const Counts& c, bool lzo, std::uint64_t data_bytes) {
    const std::uint32_t header = header_size(c);
    ChunkWriter tables{lzo, {}, {}, {}, 0};
    write_tables(c, [&](const Bytes& piece) { tables.add(piece); });
    const Bytes first = tables.finish();
    // Objects' data: text-like bytes that compress about as game data does.
    ChunkWriter data{lzo, {}, {}, {}, 0};
    Bytes piece(1u << 20);
    std::uint64_t state = 1;
    // Adds whole 1 MiB pieces, each exactly eight blocks, so nothing is left pending between
    // rounds. A size of zero leaves a chunk with its 16-byte header and no blocks.
    for (std::uint64_t written = 0; written < data_bytes; written += piece.size()) {
        for (unsigned char& b : piece) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The text has 52 characters without its terminating zero. The index comes from the
            // state's upper bits because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<unsigned char>("the quick brown fox jumps over a lazy dog 0123456789"[(state >> 33) % 52]);
        }
        data.add(piece);
    }
    const Bytes second = data.finish();
    Bytes s = summary(c, header, summary_size, 2, lzo ? 2 : 1);
    // Steps back over the three closing values and the two 16-byte entries. The summary is 161
    // bytes here, so the table starts at 117, where decode_blocks looks for it.
    const std::size_t chunk_table = s.size() - 12 - 32;
    const std::uint32_t file_summary = static_cast<std::uint32_t>(s.size());
    // Each entry holds uncompressed offset, uncompressed size, file offset and compressed size.
    // The first chunk starts at 129 in the uncompressed layout but at 161 in the file, because
    // only the stored summary contains the chunk entries.
    const std::uint32_t entries[2][4] = {
        {summary_size, header - summary_size, file_summary, static_cast<std::uint32_t>(first.size())},
        {header, static_cast<std::uint32_t>(data.total), file_summary + static_cast<std::uint32_t>(first.size()),
         static_cast<std::uint32_t>(second.size())}};
    for (int k = 0; k < 2; ++k)
        for (int f = 0; f < 4; ++f)
            for (int b = 0; b < 4; ++b)
                s[chunk_table + static_cast<std::size_t>(16 * k + 4 * f + b)] =
                    static_cast<unsigned char>(entries[k][f] >> (8 * b));
    std::ofstream out(path, std::ios::binary);
    for (const Bytes* part : {static_cast<const Bytes*>(&s), &first, &second})
        out.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The reference: every block of every chunk read from the file and decoded with its library,
// nothing else, through one room for a compressed block and one for its bytes.
int decode_blocks(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    auto read_at = [&](std::uint64_t at, unsigned char* to, std::size_t n) {
        if (std::fseek(in, static_cast<long>(at), SEEK_SET) != 0 || std::fread(to, 1, n, in) != n)
            throw std::runtime_error("cannot read " + path);
    };
    unsigned char summary_bytes[117];
    read_at(0, summary_bytes, sizeof summary_bytes);
    // These offsets hold for summaries as summary() lays them out, with the five-byte "None" near
    // the start. Another string length there would shift both fields.
    const std::uint32_t compression = get32(summary_bytes + 109);
    const std::uint32_t chunks = get32(summary_bytes + 113);
    Bytes table(16 * chunks), compressed_block, out(block_size);
    read_at(117, table.data(), table.size());
    std::uint64_t decoded = 0;
    (void)lzo_init();
    for (std::uint32_t k = 0; k < chunks; ++k) {
        const std::uint32_t at = get32(table.data() + 16 * k + 8);
        unsigned char header[16];
        read_at(at, header, sizeof header);
        // Rounds up so that a short last block counts: 300,000 bytes give (300,000 + 131,071) /
        // 131,072 = 3.
        const std::uint32_t blocks = (get32(header + 12) + block_size - 1) / block_size;
        Bytes list(8 * blocks);
        read_at(at + 16, list.data(), list.size());
        // The blocks follow their list, one after another: read in order.
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::uint32_t compressed = get32(list.data() + 8 * b);
            const std::uint32_t size = get32(list.data() + 8 * b + 4);
            // Resizing keeps the capacity, so after the largest block has been met no further
            // allocation happens in the measured loop.
            compressed_block.resize(compressed);
            if (std::fread(compressed_block.data(), 1, compressed, in) != compressed) return 1;
            if (compression == 2) {
                // Goes in as the room the decoder may fill and comes back as the bytes it
                // produced. The total printed adds up the sizes from the block list.
                lzo_uint length = size;
                if (lzo1x_decompress_safe(compressed_block.data(), compressed, out.data(), &length, nullptr) != LZO_E_OK)
                    return 1;
            } else {
                uLongf length = size;
                if (uncompress(out.data(), &length, compressed_block.data(), compressed) != Z_OK) return 1;
            }
            decoded += size;
        }
    }
    std::fclose(in);
    std::printf("%llu\n", static_cast<unsigned long long>(decoded));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        // A mode counts only with its exact number of arguments. Anything else falls through to
        // the usage text and exit code 2, while failures exit with 1.
        if (mode == "decode" && argc == 3) return decode_blocks(argv[2]);
        if (mode == "first" && argc == 6) {
            corvane::bench::TableHeavyShape shape;
            shape.names = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
            shape.imports = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
            shape.exports = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
            corvane::bench::make_sound_table_heavy_package(argv[2], shape);
            return 0;
        }
        if ((mode == "plain" && argc == 6) || ((mode == "zlib" || mode == "lzo") && argc == 7)) {
            const Counts c{static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                           static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                           static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10))};
            if (mode == "plain")
                write_plain(argv[2], c);
            else
                write_compressed(argv[2], c, mode == "lzo", std::strtoull(argv[6], nullptr, 10) << 20);
            return 0;
        }
        std::fputs("usage: make_third_corpus plain PATH NAMES IMPORTS EXPORTS\n"
                   "       make_third_corpus zlib|lzo PATH NAMES IMPORTS EXPORTS DATA_MIB\n"
                   "       make_third_corpus first PATH NAMES IMPORTS EXPORTS\n"
                   "       make_third_corpus decode PATH\n",
                   stderr);
        return 2;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_third_corpus: %s\n", failure.what());
        return 1;
    }
}
