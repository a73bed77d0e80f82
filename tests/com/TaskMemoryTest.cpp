/*
 * Checks the edge cases of the COM task allocator that callers lean on: zero-byte requests, a null
 * block given to free or realloc, and growth that has to carry the old bytes over.
 */
#include "platform/com.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(TaskMemory, ZeroByteRequestsGiveDistinctBlocks) {
    void* first = CoTaskMemAlloc(0);
    void* second = CoTaskMemAlloc(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    CoTaskMemFree(first);
    CoTaskMemFree(second);
    CoTaskMemFree(nullptr);
}

TEST(TaskMemory, ReallocKeepsContentsAndFreesAtZero) {
    auto* block = static_cast<unsigned char*>(CoTaskMemRealloc(nullptr, 64));
    ASSERT_NE(block, nullptr);
    // The pattern wraps at 256: byte 37 holds 259 - 256 = 3. The check after growing repeats the
    // same cast.
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<unsigned char>(i * 7);

    auto* grown = static_cast<unsigned char*>(CoTaskMemRealloc(block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;
    grown[(1 << 20) - 1] = 1;

    // Reallocating to zero bytes frees the block (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(CoTaskMemRealloc(grown, 0), nullptr);
}

} // namespace
