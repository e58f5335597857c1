// The check's verdict taken from the deep reading: where the deep reading says that the check
// passes, the check itself passes and writes the same console text, whatever the package holds.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "checker/package_check.h"
#include "deep/deep_reading.h"
#include "fixtures/package_builder.h"

namespace corvane::deep {
namespace {

using fixtures::Bytes;
using fixtures::PackageBuilder;

// Tells whether the deep reading took the verdict, and fails where it and the check disagree.
bool agrees_with_the_check(const Bytes& content, const std::string& what) {
    // The check runs first on every call, with its console text captured. Each reading gets its
    // own stream over the same bytes, so neither starts where the other stopped.
    std::string judged_console;
    StringConsole judged_sink(&judged_console);
    package::PackageStream judged_stream(std::span<const unsigned char>(content.data(), content.size()));
    const CheckVerdict judged = judge_package(judged_stream, judged_sink);

    package::PackageStream stream(std::span<const unsigned char>(content.data(), content.size()));
    const std::optional<DeepReport> report = read_package_deeply(stream, content.size());
    // No report, or one that doesn't vouch for the check, ends here with nothing compared. False
    // is no failure in itself; the caller decides whether it was expected.
    if (!report || !report->check_passes) return false;
    EXPECT_EQ(judged.outcome, CheckVerdict::Outcome::passed) << what;
    std::string console;
    StringConsole sink(&console);
    // The header comes from the check's own verdict, so the comparison is of the console text
    // written for one and the same header.
    const CheckVerdict taken = passed_verdict(judged.header, sink);
    EXPECT_EQ(taken.outcome, CheckVerdict::Outcome::passed) << what;
    EXPECT_EQ(console, judged_console) << what;
    return true;
}

TEST(CheckFromDeepReading, SoundPackagesOfEachLayoutAreTakenWithTheCheckText) {
    for (const std::uint32_t version : {61u, 63u, 64u, 67u, 68u, 127u, 177u}) {
        PackageBuilder builder;
        builder.version(version).name("Core").name("Class").name("Texture").exports(40).imports(12);
        // From 68 on the header has a generation table, and the deep reading reports a
        // GenerationCount of 0.
        if (version > 67) builder.current_generation();
        EXPECT_TRUE(agrees_with_the_check(builder.build(), "version " + std::to_string(version)));
    }
}

TEST(CheckFromDeepReading, WhatTheCheckWouldNotPassIsLeftToIt) {
    // The version field holds the file version in its low 16 bits and the licensee above:
    // 0x00010040 is version 64, licensee 1.
    const struct {
        const char* what;
        Bytes content;
    } cases[] = {
        {"licensee of an early version", PackageBuilder().version(0x00010040).name("A").exports(2).imports(2).build()},
        {"UTF-16 name", PackageBuilder().version(68).utf16_name(u"Name").exports(2).imports(2).build()},
        {"import table cut", PackageBuilder().version(68).name("A").exports(2).imports(3).truncate_to(100).build()},
        {"zero import offset", PackageBuilder().version(68).name("A").exports(2).imports(2).import_offset(0).build()},
        {"negative GenerationCount", PackageBuilder().version(68).name("A").exports(2).imports(2).generation_count(0x80000000u).build()},
        {"heritage offset past 2 GiB", PackageBuilder().version(62).name("A").exports(2).imports(2).heritage_offset(0x80000000u).build()},
    };
    // False shows only that the deep reading declined; what the check itself says of these
    // packages is not asserted.
    for (const auto& c : cases) EXPECT_FALSE(agrees_with_the_check(c.content, c.what)) << c.what;
}

// Sound packages with bytes overwritten at random: wherever the deep reading takes the verdict,
// the check agrees.
TEST(CheckFromDeepReading, DamagedPackagesNeverDisagree) {
    // A fixed seed gives the same packages on every run, so the round number in a failure message
    // is enough to find its bytes again.
    std::mt19937_64 random(20261226);
    const Bytes sound = PackageBuilder().version(68).current_generation().name("Core").name("Class").exports(30).imports(8).build();
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes content = sound;
        const int flips = 1 + static_cast<int>(random() % 4);
        // The right side of an assignment is evaluated first, so the new byte is drawn before its
        // position. Swapping the draws would change every later round.
        for (int k = 0; k < flips; ++k) content[random() % content.size()] = static_cast<unsigned char>(random());
        // About one round in eight is also cut, to between 0 and size - 1 bytes.
        if (random() % 8 == 0) content.resize(random() % content.size());
        taken += agrees_with_the_check(content, "round " + std::to_string(round)) ? 1 : 0;
    }
    // Without one verdict taken, the loop would have compared nothing and still passed.
    EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace corvane::deep
