// The store fuzzer's sequence generator and checks with fixed seeds, so the
// harness stays tested between the runs of the fuzzer itself
// (scripts/fuzz-pst.sh store).
#include "StoreFuzzer.h"

#include <gtest/gtest.h>

#include "MapiTestEnv.h"

namespace orva::fuzz {
namespace {

class StoreFuzzerTest : public TMapiConfigTest {};

TEST_F(StoreFuzzerTest, SeededRunsKeepTheFileEqualToTheSaves) {
    TStoreFuzzer fuzzer(FDir);
    for (std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TSeededChoices choices(seed);
        TRunStats stats;
        ASSERT_NO_THROW(stats = fuzzer.Run(choices, 300));
        EXPECT_EQ(stats.Steps, 300u);
        // Every kind of check ran: commits, crashes and restarts.
        EXPECT_GT(stats.Commits, 10u);
        EXPECT_GT(stats.Crashes, 5u);
        EXPECT_GT(stats.Restarts, 2u);
    }
}

// The fuzzer's input ends a run early; an empty one still checks the new store.
TEST_F(StoreFuzzerTest, ByteInputEndsTheRunWhenUsedUp) {
    TStoreFuzzer fuzzer(FDir);
    const std::uint8_t bytes[] = {0, 1, 2, 3, 80, 81, 82, 83, 90, 91, 7, 8, 9};
    TByteChoices some(bytes);
    TRunStats stats;
    ASSERT_NO_THROW(stats = fuzzer.Run(some, 1000));
    EXPECT_LT(stats.Steps, 5u);
    TByteChoices none({});
    ASSERT_NO_THROW(stats = fuzzer.Run(none, 1000));
    EXPECT_EQ(stats.Steps, 0u);
    EXPECT_EQ(stats.Checks, 2u);  // the new store and the store closed
}

}  // namespace
}  // namespace orva::fuzz
