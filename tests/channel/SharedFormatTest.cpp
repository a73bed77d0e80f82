// The section as another program sees it: names, byte offsets, the format block, and what an
// opener refuses to trust.
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Slot 0 starts right after the 40-byte header and the format block: 40 + 106 = 146, 40 + 128 =
// 168, and 40 without a type. A change to the size of either moves slot0 in the cases too.
struct LayoutCase {
    const char* label;
    int nFormatKind; // -1 none, 0 WAVEFORMATEX, 1 extensible
    // The 64-bit media type structure takes 88 bytes and the format follows it: 88 + 18 = 106 for
    // WAVEFORMATEX, 88 + 40 = 128 for the extensible one.
    WORD cbFormatSize;
    LONGLONG slot0;
};

class SectionLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SectionLayout, HeaderFormatBlockAndSlotsSitAtTheirOffsets) {
    const LayoutCase& c = GetParam();
    const std::wstring name = TestChannelName();
    constexpr LONGLONG P = 176400;
    TestAudioType type(c.nFormatKind == 1);
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.SetMediaType(c.nFormatKind < 0 ? nullptr : type.Get()));
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), P, 6, SHM_CREATE));

    RawSection raw = RawSection::Open(name);
    ASSERT_TRUE(raw.IsValid());
    // With the 106-byte block this is 40 + 106 + 6 * 176440 = 1058786. A view covers whole pages,
    // so it may be larger than the section needs, and the check below is not for equality.
    const LONGLONG cbSection = 40 + c.cbFormatSize + 6 * (P + 40);
    EXPECT_GE(raw.ViewSize(), static_cast<SIZE_T>(cbSection));
    // A fresh header, read at fixed offsets.
    EXPECT_EQ(6, raw.At<std::int32_t>(0));
    EXPECT_EQ(P, raw.At<std::int64_t>(8));
    // The reader count: a writer does not count itself, and neither does the raw view.
    EXPECT_EQ(0, raw.At<std::uint16_t>(16));
    EXPECT_EQ(1, raw.At<std::int32_t>(20));
    EXPECT_EQ(0x0200, raw.At<std::uint16_t>(24));
    EXPECT_EQ(0, raw.At<std::int32_t>(28));
    EXPECT_EQ(c.cbFormatSize, raw.At<std::uint16_t>(32));
    if (c.nFormatKind >= 0) {
        // The first 60 bytes of AM_MEDIA_TYPE hold no pointer and are the same in 32-bit and
        // 64-bit builds. After them the 64-bit layout has padding, then pUnk at 64, cbFormat at 72
        // and pbFormat at 80, so the fields are checked one at a time.
        EXPECT_EQ(0, std::memcmp(raw.Base() + 40, type.Get(), 60));
        // The 64-bit layout in every build: a 32-bit writer's own type would put its
        // cbFormat at 64.
        EXPECT_EQ(0u, raw.At<std::uint64_t>(40 + 64));
        EXPECT_EQ(static_cast<ULONG>(c.cbFormatSize - 88), raw.At<std::uint32_t>(40 + 72));
        EXPECT_EQ(0, std::memcmp(raw.Base() + 40 + 88, type.Get()->pbFormat, c.cbFormatSize - 88));
    }
    // Every slot of a new section is all zeros.
    std::vector<BYTE> zeros(static_cast<size_t>(cbSection - c.slot0), 0);
    EXPECT_EQ(0, std::memcmp(raw.Base() + c.slot0, zeros.data(), zeros.size()));

    // Packet i (i + 1 bytes of 0xA0 + i) lands in slot i, which starts at slot0 + i * (P + 40).
    for (int i = 0; i < 6; ++i) {
        // Six packets go into six empty slots, so ACQUIRE_NOWAIT has to succeed every time. The
        // lengths and bytes differ so that a packet in the wrong slot shows.
        ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_NOWAIT, i + 1, static_cast<BYTE>(0xA0 + i)));
    }
    for (int i = 0; i < 6; ++i) {
        const LONGLONG slot = c.slot0 + i * (P + 40);
        EXPECT_EQ(i + 1, raw.At<std::int64_t>(slot)) << "slot " << i;
        EXPECT_EQ(0, raw.At<std::int32_t>(slot + 8)) << "slot " << i;
        // The commit tick, which is not 0 once a packet has been written.
        EXPECT_NE(0u, raw.At<std::uint32_t>(slot + 12)) << "slot " << i;
        // Data starts 40 bytes into the slot, so this is the last of the packet's i + 1 bytes. For
        // packet 2 it is offset 42 and holds 0xA2.
        EXPECT_EQ(0xA0 + i, raw.At<BYTE>(slot + 40 + i)) << "slot " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SectionLayout,
                         ::testing::Values(LayoutCase{"WaveFormatEx", 0, 106, 146},
                                           LayoutCase{"Extensible", 1, 128, 168},
                                           LayoutCase{"NoFormat", -1, 0, 40}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SectionLayout, OneSecondOfCdAudioInSixSlots) {
    LONGLONG cbSection = 0;
    ASSERT_TRUE(ComputeSectionSize(6, 176400, 106, &cbSection));
    EXPECT_EQ(1058786, cbSection);
    // Plain arithmetic on the offset of the last slot: 146 + 5 * 176440 = 882346. One more slot of
    // 176440 bytes gives the total above.
    EXPECT_EQ(882346, 40 + 106 + 5 * (176400 + 40));
}

TEST(SectionNames, SectionAndMutexesCarryTheirNames) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 6, SHM_CREATE));
    const std::wstring full = FullName(name);
    auto exists = [](const std::wstring& mutex) {
        // OpenMutexW never creates, so a null handle means that no such mutex could be opened.
        // CreateMutexW would make the name it was asked about.
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, mutex.c_str());
        if (h) {
            CloseHandle(h);
        }
        return h != nullptr;
    };
    EXPECT_TRUE(RawSection::Open(name).IsValid());
    EXPECT_TRUE(exists(full + L"Mutex"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(exists(full + L"MutexStream" + std::to_wstring(i))) << i;
    }
    // Six slots have the indexes 0 to 5, so a seventh stream mutex would mean one too many was
    // made.
    EXPECT_FALSE(exists(full + L"MutexStream6"));
}

TEST(FormatBlock, ReaderRebuildsTypeWithItsOwnPointers) {
    const std::wstring name = TestChannelName();
    TestAudioType type;
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.SetMediaType(type.Get()));
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 2, SHM_CREATE));
    RawSection raw = RawSection::Open(name);
    ASSERT_TRUE(raw.IsValid());
    // Scribble pointer values where the writer's own pointers go: a reader must not use them.
    raw.Put<ULONGLONG>(40 + 64, 0xDEADBEEFull);
    raw.Put<ULONGLONG>(40 + 80, 0xFEEDF00Dull);
    // The length inside the block is spoilt as well, while the header's block size at offset 32
    // still says 106. The 18 expected below is 106 - 88 and cannot have come from this field.
    raw.Put<ULONG>(40 + 72, 9999);

    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(S_OK, reader.GetMediaType(&pmt));
    // DeleteMediaType releases a pUnk that is not null, so a value taken over from the section
    // would be called as an object.
    EXPECT_EQ(nullptr, pmt->pUnk);
    EXPECT_EQ(18u, pmt->cbFormat);
    ASSERT_NE(nullptr, pmt->pbFormat);
    EXPECT_NE(reinterpret_cast<BYTE*>(0xFEEDF00Dull), pmt->pbFormat);
    EXPECT_EQ(0, std::memcmp(pmt->pbFormat, type.Get()->pbFormat, 18));
    EXPECT_TRUE(IsEqualGUID(pmt->majortype, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(pmt->formattype, FORMAT_WaveFormatEx));
    DeleteMediaType(pmt);
}

TEST(FormatBlock, ReaderKeepsItsTypeWhenNoneIsPublished) {
    const std::wstring first = TestChannelName();
    const std::wstring second = TestChannelName();
    TestAudioType type;
    CSharedMemory typed;
    ASSERT_EQ(S_OK, typed.SetMediaType(type.Get()));
    ASSERT_EQ(S_OK, typed.Open(first.c_str(), 64, 1, SHM_CREATE));
    CSharedMemory untyped;
    ASSERT_EQ(S_OK, untyped.Open(second.c_str(), 64, 1, SHM_CREATE));

    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(first.c_str()));
    // The reader moves to the second channel without a Close between. That section has no format
    // block, so the type got from the first one has to survive the move.
    ASSERT_EQ(S_OK, reader.OpenExisting(second.c_str()));
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(S_OK, reader.GetMediaType(&pmt));
    EXPECT_EQ(18u, pmt->cbFormat);
    DeleteMediaType(pmt);
}

// Arguments the layout cannot carry are refused before anything exists under the name.
struct RefusalCase {
    const char* label;
    // With six slots the last index is one digit: 245 + 3 + 11 + 1 = 260, one over the 259 that
    // fit. With eleven slots the last index is 10, so a name of 244 is already too long.
    size_t cchName;
    int nSlots;
    // The header keeps the block size in 16 bits: 88 + 65447 = 65535 still fits, 88 + 65448 =
    // 65536 does not.
    ULONG cbFormat; // 0: no media type
    HRESULT hr;
};

class WriterRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WriterRefusal, NameAndFormatLimits) {
    const RefusalCase& c = GetParam();
    std::wstring name = TestChannelName();
    name.resize(c.cchName, L'n');
    std::vector<BYTE> format(c.cbFormat, 0x11);
    // A shallow copy: its pbFormat is that of a temporary which is gone after this statement, so
    // it must be replaced before mt is used.
    AM_MEDIA_TYPE mt = *TestAudioType().Get();
    mt.cbFormat = c.cbFormat;
    mt.pbFormat = format.data();
    CSharedMemory writer;
    // SetMediaType takes even the format that is too large; the refusal comes from Open, which
    // works out the layout.
    ASSERT_EQ(S_OK, writer.SetMediaType(c.cbFormat ? &mt : nullptr));
    EXPECT_EQ(c.hr, writer.Open(name.c_str(), 16, c.nSlots, SHM_CREATE));
    EXPECT_EQ(c.hr == S_OK, writer.IsOpen() != FALSE);
    EXPECT_EQ(c.hr == S_OK, RawSection::Open(name).IsValid());
}

// "X64" + name + "MutexStream" + the last index must leave room for the terminating null.
INSTANTIATE_TEST_SUITE_P(
    Limits, WriterRefusal,
    ::testing::Values(RefusalCase{"NameOneTooLong", 259 - 3 - 11, 6, 0, E_INVALIDARG},
                      RefusalCase{"TwoDigitIndexTooLong", 259 - 3 - 11 - 1, 11, 0, E_INVALIDARG},
                      RefusalCase{"LargestFormat", 40, 1, 65535 - 88, S_OK},
                      RefusalCase{"FormatOneTooLarge", 40, 1, 65535 - 87, E_INVALIDARG},
                      RefusalCase{"MostSlots", 40, SHM_MAX_SLOTS, 0, S_OK},
                      RefusalCase{"OneSlotTooMany", 40, SHM_MAX_SLOTS + 1, 0, E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.label); });

// The longest name the buffers take is 259 characters; how long a name the platform's own
// namespace takes is its business, so the boundary itself is checked on the name alone.
TEST(ObjectNames, FitTheBufferWithoutTruncation) {
    // 247 characters, so that "MutexStream" and one digit give exactly 259. Index 10, or one more
    // character in the base, makes 260 and is refused.
    const std::wstring base(259 - 11 - 1, L'b');
    WCHAR szName[SHM_NAME_CHARS];
    ASSERT_TRUE(FormatObjectName(szName, base.c_str(), L"MutexStream", 5));
    EXPECT_EQ(base + L"MutexStream5", std::wstring(szName));
    EXPECT_FALSE(FormatObjectName(szName, base.c_str(), L"MutexStream", 10));
    EXPECT_FALSE(FormatObjectName(szName, (base + L"b").c_str(), L"MutexStream", 5));
    ASSERT_TRUE(FormatObjectName(szName, L"X64AudioStream1", L"MutexStream", 0));
    EXPECT_EQ(std::wstring(L"X64AudioStream1MutexStream0"), szName);
    // Index -1 leaves the number out, as the section's own mutex needs.
    ASSERT_TRUE(FormatObjectName(szName, L"X64AudioStream1", L"Mutex", -1));
    EXPECT_EQ(std::wstring(L"X64AudioStream1Mutex"), szName);
}

TEST(WriterRefusal, SizeBeyondSixtyThreeBits) {
    CSharedMemory writer;
    // One slot of this size plus its 40 bytes still fits in 63 bits; four of them do not. The
    // overflow has to be caught in the multiplication.
    EXPECT_EQ(E_INVALIDARG,
              writer.Open(TestChannelName().c_str(), 0x7FFFFFFFFFFFFF00LL, 4, SHM_CREATE));
    EXPECT_FALSE(writer.IsOpen());
}

// A section written by hand whose header does not fit its own size.
struct ForgedCase {
    const char* label;
    std::int32_t nSlots;
    std::int64_t cbPacket;
    std::uint16_t cbFormat;
    HRESULT hr;
};

class ForgedSection : public ::testing::TestWithParam<ForgedCase> {};

// A whole number of pages, so the view is exactly this long and a layout one byte longer is really
// beyond it.
constexpr DWORD FORGED_SIZE = 65536;

TEST_P(ForgedSection, OpenerChecksHeaderAgainstView) {
    const ForgedCase& c = GetParam();
    const std::wstring name = TestChannelName();
    RawSection forged = RawSection::Create(name, FORGED_SIZE);
    ASSERT_TRUE(forged.IsValid());
    forged.Put<std::int32_t>(0, c.nSlots);
    forged.Put<std::int64_t>(8, c.cbPacket);
    // The value a header made by our writer has here, so that a refusal comes from the fields that
    // the case varies.
    forged.Put<std::int32_t>(20, 1);
    forged.Put<std::uint16_t>(32, c.cbFormat);

    CSharedMemory reader;
    EXPECT_EQ(c.hr, reader.OpenExisting(name.c_str()));
    EXPECT_EQ(c.hr == S_OK, reader.IsOpen() != FALSE);
    EXPECT_EQ(c.hr == S_OK ? c.nSlots : 0, reader.GetSlotCount());
    // A refused reader gives its count back.
    EXPECT_EQ(c.hr == S_OK ? 1 : 0, forged.At<std::uint16_t>(16));
}

// The largest packet that fits is 65536 - 40 - 1000 - 40 = 64456 bytes. 1500 slots of 41 bytes
// need 61540 with the header and would fit the view, so that case is refused by the slot limit
// alone.
INSTANTIATE_TEST_SUITE_P(
    Headers, ForgedSection,
    ::testing::Values(ForgedCase{"Fits", 4, 1000, 106, S_OK},
                      ForgedCase{"FillsViewExactly", 1, FORGED_SIZE - 80 - 1000, 1000, S_OK},
                      ForgedCase{"NoSlots", 0, 1000, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"NegativeSlots", -3, 1000, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"NoPacket", 4, 0, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"NegativePacket", 4, -1000, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"OneByteBeyondView", 1, FORGED_SIZE - 80 - 1000 + 1, 1000,
                                 SHM_E_INVALID_SECTION},
                      ForgedCase{"SlotsBeyondView", 100, 1000, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"MostSlotsOfTinyPackets", SHM_MAX_SLOTS, 1, 0, S_OK},
                      ForgedCase{"OneSlotTooMany", SHM_MAX_SLOTS + 1, 1, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"ManySlotsOfTinyPackets", 1500, 1, 0, SHM_E_INVALID_SECTION},
                      ForgedCase{"SizeOverflows", 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFFLL, 0xFFFF,
                                 SHM_E_INVALID_SECTION}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ForgedSection, SlotLengthBeyondDataAreaIsCappedAtThePacketSize) {
    const std::wstring name = TestChannelName();
    RawSection forged = RawSection::Create(name, FORGED_SIZE);
    ASSERT_TRUE(forged.IsValid());
    forged.Put<std::int32_t>(0, 2);
    forged.Put<std::int64_t>(8, 100);
    forged.Put<std::int32_t>(20, 1);

    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    // Slot 1 claims a huge packet committed after the reader attached.
    const LONGLONG slot1 = 40 + 140;
    // There is no format block and a slot takes 100 + 40 bytes, so slot 1 starts at 180. The
    // length goes in after the open, which means that the check of the header cannot have caught
    // it.
    forged.Put<std::int64_t>(slot1, 1LL << 40);
    // The tick lies 100 seconds ahead, so it counts as later than the attach even if the clock has
    // not moved since.
    forged.Put<std::uint32_t>(slot1 + 12, GetTickCount() + 100000);
    forged.Put<std::uint16_t>(slot1 + 18, 1);
    CSharedStream* pSlot = nullptr;
    ASSERT_EQ(S_OK, reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT));
    // A caller that copies this many bytes stays inside the slot, whatever length the section
    // claims.
    EXPECT_EQ(100, pSlot->GetActualLength());
    pSlot->Release();
}

} // namespace
