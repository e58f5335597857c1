#include "bench/table_heavy_package.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "fixtures/package_builder.h"

namespace corvane::bench {

namespace {

using fixtures::Bytes;

constexpr std::uint32_t header_and_block = 36 + 20;  // generation layout, no generation entries

class ChunkedWriter {
public:
    explicit ChunkedWriter(std::FILE* file) : file_(file) { chunk_.reserve(chunk_size + 64); }
    void put(const Bytes& bytes) {
        chunk_.insert(chunk_.end(), bytes.begin(), bytes.end());
        if (chunk_.size() >= chunk_size) flush();
    }
    void put_u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) chunk_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void flush() {
        if (!chunk_.empty() && std::fwrite(chunk_.data(), 1, chunk_.size(), file_) != chunk_.size())
            throw std::runtime_error("cannot write the benchmark package");
        written_ += chunk_.size();
        chunk_.clear();
    }
    std::uint64_t written() const { return written_ + chunk_.size(); }

private:
    static constexpr std::size_t chunk_size = 1 << 20;
    std::FILE* file_;
    Bytes chunk_;
    std::uint64_t written_ = 0;
};

// A value whose shortest form takes `length` bytes, negative one time in four.
std::int32_t value_of_length(std::mt19937& random, int length) {
    static constexpr std::uint32_t lowest[] = {0, 0, 64, 8192, 1048576, 134217728};
    static constexpr std::uint32_t highest[] = {0, 63, 8191, 1048575, 134217727, 2147483647};
    std::uniform_int_distribution<std::uint32_t> magnitude(lowest[length], highest[length]);
    const auto value = static_cast<std::int32_t>(magnitude(random));
    return random() % 4 == 0 ? -value : value;
}

Bytes random_compact(std::mt19937& random) {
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

Bytes header(const TableHeavyShape& shape, const Offsets& offsets) {
    Bytes out;
    auto put_u32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (const std::uint32_t value : {0x9E2A83C1u, 69u, 0u, shape.names, offsets.names, shape.exports, offsets.exports,
                                      shape.imports, offsets.imports})
        put_u32(value);
    out.resize(header_and_block, 0);  // generation block with no entries
    return out;
}

}  // namespace

std::uint64_t make_table_heavy_package(const std::string& path, const TableHeavyShape& shape) {
    // A note beside the file tells the size an earlier, finished run wrote.
    const std::string size_note = path + ".size";
    if (std::FILE* note = std::fopen(size_note.c_str(), "r")) {
        unsigned long long expected = 0;
        const bool read = std::fscanf(note, "%llu", &expected) == 1;
        std::fclose(note);
        std::error_code error;
        if (read && std::filesystem::file_size(path, error) == expected && !error) return expected;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path);
    ChunkedWriter out(file);
    Offsets offsets{};
    out.put(Bytes(header_and_block, 0));
    write_tables(out, shape, offsets);
    out.flush();
    const std::uint64_t size = out.written();
    // Now that the tables' places are known, write the real header over the placeholder.
    const Bytes real_header = header(shape, offsets);
    if (std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(real_header.data(), 1, real_header.size(), file) != real_header.size() || std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
    if (std::FILE* note = std::fopen(size_note.c_str(), "w")) {
        std::fprintf(note, "%llu\n", static_cast<unsigned long long>(size));
        std::fclose(note);
    }
    return size;
}

}  // namespace corvane::bench
