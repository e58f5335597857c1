/*
 * Writes a large package of names, exports and imports to disk through a 1 MiB buffer, either with
 * random field values or with references that hold together. Both kinds share write_package, which
 * puts down a zeroed header, streams the tables while noting where each begins, then seeks back
 * and writes the real header. The placeholder must therefore be exactly as long as the header that
 * replaces it. A fixed random seed makes the content repeatable, and a small file beside the
 * package records its size so that a later call can reuse it.
 */
#include "bench/table_heavy_package.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "fixtures/package_builder.h"

namespace corvane::bench {

namespace {

using fixtures::Bytes;

// Nine 4-byte header values make 36 bytes, and the GUID with the generation count makes 20. The
// sound package adds 8 bytes for its one generation, so its content starts at 64 instead of 56.
constexpr std::uint32_t header_and_block = 36 + 20;  // generation layout, no generation entries

class ChunkedWriter {
public:
    // The file stays the caller's to close. The spare 64 bytes let the small write that crosses
    // the limit fit without a reallocation.
    explicit ChunkedWriter(std::FILE* file) : file_(file) { chunk_.reserve(chunk_size + 64); }
    void put(const Bytes& bytes) {
        chunk_.insert(chunk_.end(), bytes.begin(), bytes.end());
        if (chunk_.size() >= chunk_size) flush();
    }
    // Does not test the limit itself. The buffer is emptied by a later put() or by the closing
    // flush(), so that last call must not be left out.
    void put_u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) chunk_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void flush() {
        if (!chunk_.empty() && std::fwrite(chunk_.data(), 1, chunk_.size(), file_) != chunk_.size())
            throw std::runtime_error("cannot write the benchmark package");
        written_ += chunk_.size();
        chunk_.clear();
    }
    // Counts buffered bytes too, so it gives the true file position at any moment and can serve as
    // a table offset without a flush.
    std::uint64_t written() const { return written_ + chunk_.size(); }

private:
    static constexpr std::size_t chunk_size = 1 << 20;
    std::FILE* file_;
    Bytes chunk_;
    std::uint64_t written_ = 0;
};

// A value whose shortest form takes `length` bytes, negative one time in four.
std::int32_t value_of_length(std::mt19937& random, int length) {
    // A compact index keeps 6 value bits in its first byte, beside the sign and continuation bits,
    // and 7 in each middle one. The limits are thus 2^6, 2^13, 2^20 and 2^27: 63 fits one byte and
    // 64 needs two. Entry 0 only pads the arrays so that length can index them directly.
    static constexpr std::uint32_t lowest[] = {0, 0, 64, 8192, 1048576, 134217728};
    static constexpr std::uint32_t highest[] = {0, 63, 8191, 1048575, 134217727, 2147483647};
    std::uniform_int_distribution<std::uint32_t> magnitude(lowest[length], highest[length]);
    const auto value = static_cast<std::int32_t>(magnitude(random));
    return random() % 4 == 0 ? -value : value;
}

Bytes random_compact(std::mt19937& random) {
    // Picks the length before the value, so all five lengths are about equally frequent. Uniform
    // 32-bit values would nearly all take five bytes.
    const int length = static_cast<int>(random() % 5) + 1;
    return fixtures::compact_index(value_of_length(random, length), length);
}

struct Offsets {
    std::uint32_t names, exports, imports;
};

void write_tables(ChunkedWriter& out, const TableHeavyShape& shape, Offsets& offsets) {
    std::mt19937 random(20261222);
    offsets.names = static_cast<std::uint32_t>(out.written());
    char name[16];
    for (std::uint32_t i = 0; i < shape.names; ++i) {
        // The remainder keeps the number at seven digits, so the text and its zero take 12 bytes
        // of the 16. Names repeat from index 10,000,000 on.
        const int length = std::snprintf(name, sizeof name, "Name%07u", i % 10'000'000u);
        out.put(fixtures::compact_index(length + 1));
        out.put(Bytes(name, name + length + 1));
        out.put_u32(0);
    }
    offsets.exports = static_cast<std::uint32_t>(out.written());
    for (std::uint32_t i = 0; i < shape.exports; ++i) {
        out.put(random_compact(random));
        out.put(random_compact(random));
        out.put_u32(0);
        out.put(random_compact(random));
        out.put_u32(0);
        out.put(random_compact(random));
        out.put(random_compact(random));
    }
    offsets.imports = static_cast<std::uint32_t>(out.written());
    for (std::uint32_t i = 0; i < shape.imports; ++i) {
        out.put(random_compact(random));
        out.put(random_compact(random));
        out.put_u32(0);
        out.put(random_compact(random));
    }
}

// The header, and the generation block after it: without generations for the package of
// random values, with the one generation that agrees with the header for the sound one.
Bytes header(const TableHeavyShape& shape, const Offsets& offsets, bool one_generation) {
    Bytes out;
    auto put_u32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (const std::uint32_t value : {0x9E2A83C1u, 69u, 0u, shape.names, offsets.names, shape.exports, offsets.exports,
                                      shape.imports, offsets.imports})
        put_u32(value);
    // Grows the 36 bytes written so far to 52, which leaves 16 zeros for the GUID and puts the
    // generation count at 52.
    out.resize(header_and_block - 4, 0);  // the GUID
    put_u32(one_generation ? 1 : 0);
    if (one_generation) {
        put_u32(shape.exports);
        put_u32(shape.names);
    }
    return out;
}

constexpr std::uint32_t one_generation_size = 8;
constexpr std::uint32_t data_block_size = 64 * 1024;

void write_sound_tables(ChunkedWriter& out, const TableHeavyShape& shape, Offsets& offsets) {
    std::mt19937 random(20261222);
    auto below = [&](std::uint32_t bound) { return static_cast<std::int32_t>(random() % bound); };
    const auto data_start = static_cast<std::int32_t>(out.written());
    // Comes before the tables so that its position is known when exports refer to it. All exports
    // share these 64 KiB, which keeps the file small however many there are.
    out.put(Bytes(data_block_size, 0));

    offsets.names = static_cast<std::uint32_t>(out.written());
    char name[16];
    for (std::uint32_t i = 0; i < shape.names; ++i) {
        const int length = i == 0   ? std::snprintf(name, sizeof name, "Core")
                           : i == 1 ? std::snprintf(name, sizeof name, "Class")
                                    : std::snprintf(name, sizeof name, "Name%07u", i % 10'000'000u);
        out.put(fixtures::compact_index(length + 1));
        out.put(Bytes(name, name + length + 1));
        out.put_u32(0x00070010u);
    }

    offsets.exports = static_cast<std::uint32_t>(out.written());
    for (std::uint32_t i = 0; i < shape.exports; ++i) {
        out.put(fixtures::compact_index(-1));  // Class: imports[0], Core.Class
        out.put(fixtures::compact_index(i == 0 ? 0 : below(i) + 1));  // Super: an earlier export
        // Package: one of the 64 exports before it, so that outers lead back to exports[0].
        out.put_u32(i == 0 ? 0 : i - static_cast<std::uint32_t>(below(std::min<std::uint32_t>(i, 64))));
        out.put(fixtures::compact_index(below(shape.names)));
        out.put_u32(0x00040004u);
        // Never zero, since a SerialOffset follows only a nonzero SerialSize.
        const std::int32_t size = 1 + below(4096);
        out.put(fixtures::compact_index(size));
        // The bound keeps the object's data inside the block: a size of 4,096 allows starts from 0
        // to 61,440, and the last one ends exactly at 65,536.
        out.put(fixtures::compact_index(data_start + below(data_block_size - static_cast<std::uint32_t>(size) + 1)));
    }

    offsets.imports = static_cast<std::uint32_t>(out.written());
    for (std::uint32_t i = 0; i < shape.imports; ++i) {
        const bool core_class = i == 0;
        out.put(fixtures::compact_index(core_class ? 0 : below(shape.names)));
        out.put(fixtures::compact_index(core_class ? 1 : below(shape.names)));
        // Negative references name imports, starting at -1. With three imports the draw of 0 to 2
        // becomes -1 to -3, which stays inside the table.
        out.put_u32(core_class ? 0 : static_cast<std::uint32_t>(-below(shape.imports) - 1));
        out.put(fixtures::compact_index(below(shape.names)));
    }
}

std::uint64_t write_package(const std::string& path, const TableHeavyShape& shape, bool sound) {
    // A note beside the file tells the size an earlier, finished run wrote.
    const std::string size_note = path + ".size";
    if (std::FILE* note = std::fopen(size_note.c_str(), "r")) {
        unsigned long long expected = 0;
        const bool read = std::fscanf(note, "%llu", &expected) == 1;
        std::fclose(note);
        std::error_code error;
        // Both the note and the package must be there and agree. If the file's size cannot be
        // read, the error code is set and the package is written anew.
        if (read && std::filesystem::file_size(path, error) == expected && !error) return expected;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path);
    ChunkedWriter out(file);
    Offsets offsets{};
    out.put(Bytes(header_and_block + (sound ? one_generation_size : 0), 0));
    if (sound)
        write_sound_tables(out, shape, offsets);
    else
        write_tables(out, shape, offsets);
    // Must come before the seek below, or the buffered rest of the tables would never reach its
    // place in the file.
    out.flush();
    const std::uint64_t size = out.written();
    // Now that the tables' places are known, write the real header over the placeholder.
    const Bytes real_header = header(shape, offsets, sound);
    // The close is part of the test because buffered bytes may fail to reach the disk only then.
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(real_header.data(), 1, real_header.size(), file) != real_header.size() || std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
    // Written last, after a successful close, so the size it records is that of a finished
    // package. If the note cannot be created the package still counts, and a later call may just
    // write it again.
    if (std::FILE* note = std::fopen(size_note.c_str(), "w")) {
        std::fprintf(note, "%llu\n", static_cast<unsigned long long>(size));
        std::fclose(note);
    }
    return size;
}

}  // namespace

std::uint64_t make_table_heavy_package(const std::string& path, const TableHeavyShape& shape) {
    return write_package(path, shape, false);
}

std::uint64_t make_sound_table_heavy_package(const std::string& path, const TableHeavyShape& shape) {
    return write_package(path, shape, true);
}

}  // namespace corvane::bench
