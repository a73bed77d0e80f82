#include "packets/CPacketData.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(PacketData, NewRecordHasEveryFieldZero) {
    const CPacketData packet;
    EXPECT_FALSE(packet.m_bOwnsData);
    EXPECT_EQ(packet.m_rtStart, 0);
    EXPECT_EQ(packet.m_rtStop, 0);
    EXPECT_EQ(packet.m_lLength, 0);
    EXPECT_FALSE(packet.m_bSyncPoint);
    EXPECT_FALSE(packet.m_bDiscontinuity);
    EXPECT_FALSE(packet.m_bBeginsSample);
    EXPECT_EQ(packet.m_pData, nullptr);
}

// A missing free shows as a leak in the sanitizer builds, a wrong or second one as a bad free,
// and a free of borrowed bytes as a use after free of the bytes checked below.
TEST(PacketData, DeletingFreesOnlyTheBytesItOwns) {
    delete new CPacketData;

    constexpr LONG LENGTH = 64;
    BYTE* pBorrowed = static_cast<BYTE*>(CoTaskMemAlloc(LENGTH));
    ASSERT_NE(pBorrowed, nullptr);
    std::memset(pBorrowed, 0x5A, LENGTH);
    CPacketData* pBorrowing = new CPacketData;
    pBorrowing->m_pData = pBorrowed;
    pBorrowing->m_lLength = LENGTH;
    delete pBorrowing;
    for (LONG i = 0; i < LENGTH; ++i) {
        ASSERT_EQ(pBorrowed[i], 0x5A) << "byte " << i;
    }
    CoTaskMemFree(pBorrowed);

    CPacketData* pOwning = new CPacketData;
    pOwning->m_pData = static_cast<BYTE*>(CoTaskMemAlloc(LENGTH));
    ASSERT_NE(pOwning->m_pData, nullptr);
    pOwning->m_bOwnsData = TRUE;
    pOwning->m_lLength = LENGTH;
    delete pOwning;
}

} // namespace
