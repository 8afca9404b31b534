#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "mapi/MapiEntryPoints.h"

TEST(MapiAllocTest, LinkedBlocksLiveUntilTheFirstIsFreed) {
    void* root = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(24, &root), S_OK);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(root) % 16, 0u);

    // Blocks linked to the root, and one linked to a linked block, stay
    // usable and separate until the root goes.
    void* more[3] = {};
    ASSERT_EQ(MAPIAllocateMore(100, root, &more[0]), S_OK);
    ASSERT_EQ(MAPIAllocateMore(0, root, &more[1]), S_OK);
    ASSERT_EQ(MAPIAllocateMore(50, more[0], &more[2]), S_OK);
    std::memset(root, 0x11, 24);
    std::memset(more[0], 0x22, 100);
    std::memset(more[2], 0x33, 50);
    EXPECT_EQ(static_cast<unsigned char*>(root)[23], 0x11);
    EXPECT_EQ(static_cast<unsigned char*>(more[0])[99], 0x22);
    EXPECT_NE(more[1], nullptr);

    // Freeing a linked block alone is refused quietly; it goes with the root.
    EXPECT_EQ(MAPIFreeBuffer(more[0]), 0u);
    EXPECT_EQ(static_cast<unsigned char*>(more[0])[0], 0x22);
    EXPECT_EQ(MAPIFreeBuffer(root), 0u);
}

TEST(MapiAllocTest, BadArguments) {
    EXPECT_EQ(MAPIAllocateBuffer(8, nullptr), MAPI_E_INVALID_PARAMETER);
    void* block = nullptr;
    EXPECT_EQ(MAPIAllocateMore(8, nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
    // No parent: a block of its own.
    ASSERT_EQ(MAPIAllocateMore(8, nullptr, &block), S_OK);
    EXPECT_EQ(MAPIFreeBuffer(block), 0u);
    EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
}
