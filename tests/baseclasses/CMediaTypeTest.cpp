/*
 * Tests the media type class and the free functions that copy and free the plain structure. Both
 * manage two resources inside a type, the format block and the pUnk reference, and the tests
 * follow these through copying, assignment, resizing and failure. A reference-counting stub makes
 * gained and lost references visible, while comparing block addresses tells deep copies from
 * shared ones. Equality and partial matching are checked against a fully specified audio type
 * built by one helper.
 */
#include "baseclasses/CMediaType.h"
#include "baseclasses/MediaTypeFunctions.h"

#include "CountingUnknown.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const BYTE kFormat[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Returns a fresh, fully specified type on each call, equal in content but with its own format
// block, so a test can change one and compare it with another. The const_cast is there because
// SetFormat takes a non-const pointer.
CMediaType AudioType() {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    EXPECT_TRUE(mt.SetFormat(const_cast<BYTE*>(kFormat), sizeof(kFormat)));
    return mt;
}

} // namespace

TEST(CMediaType, NewTypeIsEmptyWithFixedSizeOne) {
    CMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsPartiallySpecified());
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 1u);
    EXPECT_EQ(mt.FormatLength(), 0u);
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_TRUE(IsEqualGUID(*mt.Type(), GUID_NULL));
}

TEST(CMediaType, CopiesAreDeepAndHoldTheirOwnReference) {
    // Declared before the types that point to it, so it outlives them and their destructors can
    // still call Release on it.
    CountingUnknown unk;
    CMediaType original = AudioType();
    original.pUnk = &unk;
    // Assigning pUnk directly counts nothing, so the reference the type will later release is
    // added by hand. From here the count goes 1, 2 with the copy, 3 with the assigned type, and
    // back to 1 after the block.
    unk.AddRef();
    {
        CMediaType copy(original);
        EXPECT_NE(copy.Format(), original.Format());
        ASSERT_EQ(copy.FormatLength(), sizeof(kFormat));
        EXPECT_EQ(std::memcmp(copy.Format(), kFormat, sizeof(kFormat)), 0);
        EXPECT_EQ(unk.refs, 2);
        EXPECT_TRUE(copy == original);

        CMediaType assigned;
        assigned = original;
        EXPECT_TRUE(assigned == original);
        EXPECT_EQ(unk.refs, 3);
        // Source and target are the same object: freeing the old contents before copying would
        // destroy what is to be copied.
        EXPECT_EQ(assigned.Set(assigned), S_OK) << "setting a type to itself changes nothing";
        EXPECT_EQ(unk.refs, 3);
        EXPECT_TRUE(assigned == original);
    }
    EXPECT_EQ(unk.refs, 1) << "each copy releases its reference";
    // Resetting drops the type's own reference, which brings the count to 0 while unk still
    // exists.
    original.InitMediaType();
    EXPECT_EQ(unk.refs, 0);
    EXPECT_FALSE(original.IsValid());
}

TEST(CMediaType, EqualityComparesTypesAndFormatBlockOnly) {
    // One change to a fresh type and whether it should still equal the reference. Sample size,
    // fixed size and temporal compression do not take part in equality; the three GUIDs and the
    // format block, by length and bytes, do.
    struct Case {
        const char* change;
        void (*apply)(CMediaType&);
        bool equal;
    };
    // Static, so that the lambda can use it without a capture; a capturing lambda would not
    // convert to the function pointer in Case.
    static BYTE otherBytes[] = {1, 2, 3, 4, 5, 6, 7, 9};
    const Case cases[] = {
        {"nothing", [](CMediaType&) {}, true},
        {"sample size", [](CMediaType& mt) { mt.SetSampleSize(4096); }, true},
        {"variable size", [](CMediaType& mt) { mt.SetVariableSize(); }, true},
        {"temporal compression", [](CMediaType& mt) { mt.SetTemporalCompression(TRUE); }, true},
        {"major type", [](CMediaType& mt) { mt.SetType(&MEDIATYPE_NULL); }, false},
        {"subtype", [](CMediaType& mt) { mt.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT); }, false},
        {"format type", [](CMediaType& mt) { mt.SetFormatType(&GUID_NULL); }, false},
        {"format size", [](CMediaType& mt) { mt.ReallocFormatBuffer(4); }, false},
        {"format bytes", [](CMediaType& mt) { mt.SetFormat(otherBytes, sizeof(otherBytes)); },
         false},
        {"no format", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, false},
    };
    const CMediaType reference = AudioType();
    for (const Case& c : cases) {
        CMediaType changed = AudioType();
        c.apply(changed);
        EXPECT_EQ(changed == reference, c.equal) << c.change;
        EXPECT_EQ(changed != reference, !c.equal) << c.change;
    }
}

TEST(CMediaType, FormatBufferOperations) {
    CMediaType mt = AudioType();
    BYTE* block = mt.AllocFormatBuffer(sizeof(kFormat));
    EXPECT_EQ(block, mt.Format()) << "a block of the same size is reused";

    BYTE* grown = mt.ReallocFormatBuffer(16);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(mt.FormatLength(), 16u);
    EXPECT_EQ(std::memcmp(grown, kFormat, sizeof(kFormat)), 0) << "realloc keeps the contents";

    // Shrinking keeps the leading bytes, so the block is now {1, 2} and the second byte is still
    // 2.
    ASSERT_NE(mt.ReallocFormatBuffer(2), nullptr);
    EXPECT_EQ(mt.FormatLength(), 2u);
    EXPECT_EQ(mt.Format()[1], 2);

    // The source lies inside the block being replaced, so the byte 2 has to be copied before that
    // block is freed or overwritten.
    ASSERT_TRUE(mt.SetFormat(mt.Format() + 1, 1)) << "a format taken from the type's own block";
    EXPECT_EQ(mt.FormatLength(), 1u);
    EXPECT_EQ(mt.Format()[0], 2);

    // A null pointer with a non-zero length is an error, while null with length 0 is a valid
    // request for no format.
    EXPECT_FALSE(mt.SetFormat(nullptr, 4));
    EXPECT_EQ(mt.FormatLength(), 1u) << "a refused SetFormat leaves the block";
    EXPECT_TRUE(mt.SetFormat(nullptr, 0));
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
}

TEST(CMediaType, MatchesPartialHonoursOnlyWhatIsSpecified) {
    const CMediaType full = AudioType();
    CMediaType audioOnly(&MEDIATYPE_Audio);
    CMediaType wrongSubtype(&MEDIATYPE_Audio);
    wrongSubtype.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    // Same GUIDs as the full type but a 4-byte block against 8: once the pattern names a format
    // type, the block has to match as well.
    CMediaType formatWithOtherBlock = AudioType();
    formatWithOtherBlock.ReallocFormatBuffer(4);
    CMediaType nothing;

    // The argument is the pattern, and fields it leaves unset accept anything; a type with nothing
    // set therefore matches.
    EXPECT_TRUE(full.MatchesPartial(&nothing));
    EXPECT_TRUE(full.MatchesPartial(&audioOnly));
    EXPECT_TRUE(full.MatchesPartial(&full));
    EXPECT_FALSE(full.MatchesPartial(&wrongSubtype));
    EXPECT_FALSE(full.MatchesPartial(&formatWithOtherBlock));
    EXPECT_TRUE(audioOnly.IsPartiallySpecified());
    EXPECT_FALSE(full.IsPartiallySpecified());
}

TEST(MediaTypeFunctions, CreateAndDeleteMakeIndependentTaskMemoryCopies) {
    CountingUnknown unk;
    CMediaType source = AudioType();
    source.pUnk = &unk;
    unk.AddRef();

    AM_MEDIA_TYPE* pmt = CreateMediaType(&source);
    ASSERT_NE(pmt, nullptr);
    EXPECT_NE(pmt->pbFormat, source.pbFormat);
    // The temporary takes a reference and a block of its own and gives both back at the end of the
    // statement, so the count below is still 2: source and pmt.
    EXPECT_TRUE(CMediaType(*pmt) == source);
    EXPECT_EQ(unk.refs, 2);
    DeleteMediaType(pmt);
    EXPECT_EQ(unk.refs, 1);

    AM_MEDIA_TYPE plain;
    ASSERT_EQ(CopyMediaType(&plain, &source), S_OK);
    EXPECT_EQ(plain.cbFormat, sizeof(kFormat));
    // Releases what the structure holds and clears the fields, but not the structure itself, which
    // is a local here; DeleteMediaType frees that too.
    FreeMediaType(plain);
    EXPECT_EQ(plain.pbFormat, nullptr);
    EXPECT_EQ(plain.cbFormat, 0u);
    EXPECT_EQ(plain.pUnk, nullptr);
    EXPECT_EQ(unk.refs, 1);
    // Clearing the pointer first stops the destructor of source from releasing again the reference
    // that is dropped by hand on the next line.
    source.pUnk = nullptr;
    unk.Release();
}

// The size says whether there is a block: one without a size belongs to whoever set it, and a
// type never keeps a block it says has no size.
TEST(MediaTypeFunctions, OnlyAFormatBlockWithASizeIsFreed) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(kFormat)));
    ASSERT_NE(block, nullptr);
    AM_MEDIA_TYPE mt = {};
    // cbFormat stays 0 from the initialisation, so FreeMediaType must leave this pointer alone and
    // the test frees the block itself.
    mt.pbFormat = block;
    FreeMediaType(mt);
    EXPECT_EQ(mt.pbFormat, block);
    CoTaskMemFree(mt.pbFormat);

    CMediaType type = AudioType();
    EXPECT_EQ(type.ReallocFormatBuffer(0), nullptr);
    EXPECT_EQ(type.Format(), nullptr);
    EXPECT_EQ(type.FormatLength(), 0u);
}

TEST(MediaTypeFunctions, BadArgumentsAreRefused) {
    CMediaType source = AudioType();
    AM_MEDIA_TYPE target;
    EXPECT_EQ(CreateMediaType(nullptr), nullptr);
    EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
    EXPECT_EQ(CopyMediaType(&target, nullptr), E_POINTER);
    DeleteMediaType(nullptr);

    // A plain member copy that shares pointers with source and has no destructor. With pbFormat
    // cleared, cbFormat still says 8 bytes, a contradiction that copying must refuse.
    AM_MEDIA_TYPE broken = source;
    broken.pbFormat = nullptr;
    EXPECT_EQ(CopyMediaType(&target, &broken), E_INVALIDARG);
    // The target was never initialised, so these values come from the failed call: it leaves a
    // structure without a block, which can be passed to FreeMediaType.
    EXPECT_EQ(target.pbFormat, nullptr);
    EXPECT_EQ(target.cbFormat, 0u);

    CMediaType fromBroken;
    fromBroken = AudioType();
    EXPECT_EQ(fromBroken.Set(broken), E_INVALIDARG);
    EXPECT_TRUE(fromBroken == source) << "a failed Set leaves the type as it was";
}
