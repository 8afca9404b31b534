#include "ItemId.h"

#include <gtest/gtest.h>

TEST(ItemId, NewIdsCarryTheirKind) {
    SeedRandom();
    for (int k = 0; k <= kLastItemType; ++k) {
        SCOPED_TRACE(k);
        auto kind = TItemType(k);
        for (int i = 0; i < 200; ++i) {
            int64_t id = NewItemId(kind);
            EXPECT_EQ(ItemTypeOfId(id), kind);
            if (IsShortIdType(k)) {
                EXPECT_EQ(id >> 24, k);
                EXPECT_LE(id, 0xFFFFFFFFLL);
            } else {
                EXPECT_EQ(uint64_t(id) >> 56, uint64_t(k));
                EXPECT_GE(id, 0);
            }
        }
    }
    // A contact's id has top byte 0, a note's 2, a calendar's 17 in bits 24-31.
    EXPECT_EQ(uint64_t(NewItemId(itContact)) >> 56, 0u);
    EXPECT_EQ(uint64_t(NewItemId(itNote)) >> 56, 2u);
    EXPECT_EQ((NewItemId(itCalendar) >> 24) & 0xFF, 17);
}

TEST(ItemId, KindOfForeignValues) {
    EXPECT_EQ(ItemTypeOfId(0), itContact);
    EXPECT_EQ(ItemTypeOfId(-1), itContact);
    EXPECT_EQ(ItemTypeOfId(int64_t(17) << 24 | 5), itCalendar);
    EXPECT_EQ(ItemTypeOfId(int64_t(3) << 24 | 5), itContact);  // kind 3 is never a short id
    EXPECT_EQ(ItemTypeOfId(int64_t(99) << 56), itContact);     // above the last kind
    EXPECT_EQ(ItemTypeOfId(int64_t(itToDo) << 56 | 1), itToDo);
}

TEST(ItemId, GeneratorFollowsItsRecurrence) {
    SeedRandom(1);
    // state 1 -> 1 * a + 1; the draw is that state as a fraction of 2^64 times 2^63-1.
    uint64_t state = 0x5851F42D4C957F2DULL + 1;
    long double expected = (long double)state / 18446744073709551616.0L * 9223372036854775807.0L;
    EXPECT_EQ(RandomDraw(), uint64_t(expected));
    for (int i = 0; i < 1000; ++i) {
        int32_t v = RandomInt31();
        EXPECT_GE(v, 1);
    }
}
