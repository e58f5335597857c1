// The check against the literal model that the fuzz target also uses, on packages large enough
// for the check's buffered loops and guessed second walks: many names with a flaw at places
// across the stream's reads, and export and import tables whose values take every length or all
// one length, cut short or counted too high. The console text and the box text must agree.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>

#include "checker/console_sink.h"
#include "checker/package_check.h"
#include "fixtures/package_builder.h"
#include "fuzz/reference_check.h"

namespace corvane {
namespace {

using fixtures::Bytes;
using fixtures::compact_index;
using fixtures::PackageBuilder;

fuzz::CheckOutcome judged(const Bytes& package) {
    fuzz::CheckOutcome outcome;
    StringConsole console(&outcome.console);
    package::PackageStream stream(std::span<const unsigned char>(package.data(), package.size()));
    const CheckVerdict verdict = judge_package(stream, console);
    switch (verdict.outcome) {
        case CheckVerdict::Outcome::passed:
            outcome.ending = fuzz::Ending::passed;
            break;
        case CheckVerdict::Outcome::problem:
            outcome.ending = fuzz::Ending::problem;
            outcome.box_text = std::string(problem_text(verdict.problem));
            break;
        case CheckVerdict::Outcome::io_failure:
        case CheckVerdict::Outcome::table_offset_too_large:
            outcome.ending = fuzz::Ending::io_failure;
            outcome.box_text = verdict.failure->description();
            break;
    }
    return outcome;
}

void expect_agreement(const Bytes& package, const std::string& what) {
    const fuzz::CheckOutcome model = fuzz::reference_check(package);
    const fuzz::CheckOutcome check = judged(package);
    EXPECT_EQ(fuzz::ending_name(check.ending), std::string(fuzz::ending_name(model.ending))) << what;
    EXPECT_EQ(check.box_text, model.box_text) << what;
    EXPECT_EQ(check.console, model.console) << what;
}

// 6000 names of 1 to 40 bytes; the one at `flawed` is replaced by the given entry.
Bytes names_with(std::size_t flawed, const Bytes& length, const Bytes& bytes, std::size_t padding = 0) {
    PackageBuilder builder;
    builder.version(69).generation_entries(2);
    for (std::size_t i = 0; i < 6000; ++i) {
        if (i == flawed) {
            builder.name_with_length(length, bytes);
            continue;
        }
        builder.name(std::string(1 + i * 7 % 40, static_cast<char>('a' + i % 26)));
    }
    return builder.exports(3).imports(2).trailing(Bytes(padding, 'p')).build();
}

TEST(ModelAgreement, NameTablesWithAFlawAnywhere) {
    const Bytes long_name(300, 'L');
    struct Flaw {
        const char* what;
        Bytes length;
        Bytes bytes;
    };
    const Flaw flaws[] = {
        {"zero inside", compact_index(5), {'a', 0, 'b', 'c', 0}},
        {"length 0", compact_index(0), {}},
        {"sign with magnitude 0", fixtures::bytes({0x80}), {}},
        {"negative", compact_index(-7), {}},
        {"long, within the file", compact_index(300), long_name},
        {"long, in a long form", compact_index(256, 5), Bytes(256, 'M')},
        {"longest read, in a long form", compact_index(255, 4), [] {
             Bytes b(254, 'x');
             b.push_back(0);
             return b;
         }()},
    };
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{190}, std::size_t{191}, std::size_t{1500},
                                 std::size_t{3333}, std::size_t{5999}}) {
        for (const Flaw& flaw : flaws)
            expect_agreement(names_with(at, flaw.length, flaw.bytes), std::string(flaw.what) + " at " + std::to_string(at));
    }
    // A long name that claims more than the file holds, and one that claims exactly what is left.
    const Bytes claims_all = names_with(5999, compact_index(100000), {});
    expect_agreement(claims_all, "long name past the end");
    expect_agreement(names_with(5999, compact_index(400), {}, 400 - 30), "long name near the end");
}

TEST(ModelAgreement, ZeroTerminatedNameTables) {
    PackageBuilder builder;
    builder.version(60).heritage_entries(3);
    for (std::size_t i = 0; i < 6000; ++i) builder.name(std::string(1 + i % 50, static_cast<char>('A' + i % 26)));
    const Bytes sound = builder.exports(2).imports(2).build();
    expect_agreement(sound, "sound");
    expect_agreement(PackageBuilder(builder).name_count(7000).build(), "more names than the table holds");
    Bytes cut = sound;
    cut.resize(sound.size() - 3);
    expect_agreement(cut, "cut short");
}

// Tables of 40,000 entries each: values of every length in a fixed random order, or all of one
// length (where a guessed second walk may never meet the true one), with exports without data.
Bytes entry_tables(int fixed_length, std::uint32_t seed) {
    std::mt19937 random(seed);
    auto value = [&] {
        const int length = fixed_length > 0 ? fixed_length : static_cast<int>(random() % 5) + 1;
        static constexpr std::uint32_t largest[] = {0, 63, 8191, 1048575, 134217727, 2147483647};
        const auto magnitude = static_cast<std::int32_t>(random() % (largest[length] + 1u));
        return compact_index(random() % 2 != 0 ? -magnitude : magnitude, length);
    };
    PackageBuilder builder;
    builder.version(68).name("None");
    // One export in four has no data: a SerialSize of 0 in a form of the length chosen, and no
    // SerialOffset after it.
    for (int i = 0; i < 40000; ++i) {
        if (random() % 4 == 0) {
            const Bytes a = value(), b = value(), c = value();
            builder.export_entry(a, b, c, compact_index(0, fixed_length > 0 ? fixed_length : 1 + i % 5), {});
        } else {
            builder.export_entry(value(), value(), value(), value(), value());
        }
    }
    for (int i = 0; i < 40000; ++i) builder.import_entry(value(), value(), value());
    return builder.build();
}

TEST(ModelAgreement, LargeEntryTables) {
    for (const int fixed_length : {0, 1, 2, 5}) {
        const Bytes tables = entry_tables(fixed_length, 7u + static_cast<std::uint32_t>(fixed_length));
        const std::string shape = "values of length " + std::to_string(fixed_length) + ": ";
        expect_agreement(tables, shape + "sound");
        for (const std::size_t cut : {tables.size() - 1, tables.size() - 40, tables.size() / 2, tables.size() / 3 + 7}) {
            Bytes cut_short(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(cut));
            expect_agreement(cut_short, shape + "cut to " + std::to_string(cut));
        }
        Bytes more_imports = tables;
        more_imports[28] = static_cast<std::uint8_t>(more_imports[28] + 1);  // ImportCount one higher
        expect_agreement(more_imports, shape + "one import more than the table holds");
        Bytes fewer_exports = tables;
        fewer_exports[20] = 0x10;  // ExportCount 40000 - 0x40 + 0x10
        expect_agreement(fewer_exports, shape + "fewer exports counted");
    }
}

}  // namespace
}  // namespace corvane
