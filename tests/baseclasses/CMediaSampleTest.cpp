/*
 * Checks the properties a media sample carries (times, flags, data length, media type) and that
 * they are reset once the sample has been back in its allocator's pool. The fixture sizes and
 * commits an allocator, takes its one buffer, and hands that sample to the test. Teardown gives
 * back the sample, then the allocator, and requires that no counted object is left. Failure paths
 * are checked next to the successes, including what they do to output arguments.
 */
#include "baseclasses/CMediaSample.h"
#include "baseclasses/CMediaType.h"
#include "baseclasses/CMemAllocator.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <gtest/gtest.h>

namespace {

constexpr LONG kBufferSize = 64;

// One committed allocator with a single buffer, so that a sample released and taken again is
// the same sample.
class CMediaSampleTest : public ::testing::Test {
protected:
    // The order is fixed: the allocator refuses to commit before its properties are set, and gives
    // out no buffer before it is committed. The sample arrives with one reference, which the
    // fixture owns.
    void SetUp() override {
        ASSERT_EQ(CreateMemoryAllocator(&allocator), S_OK);
        ALLOCATOR_PROPERTIES request{1, kBufferSize, 1, 0}, actual{};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    }
    void TearDown() override {
        // Null when a test has released the sample itself and got no new one; releasing it again
        // would drop a reference nobody holds.
        if (sample != nullptr) {
            sample->Release();
        }
        allocator->Decommit();
        allocator->Release();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    }

    IMemAllocator* allocator = nullptr;
    IMediaSample* sample = nullptr;
};

} // namespace

TEST_F(CMediaSampleTest, TimesReportWhatWasSet) {
    REFERENCE_TIME start = 0, end = 0;
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);

    REFERENCE_TIME setStart = 1000, setEnd = 2000;
    // A null stop is accepted and still makes the start valid, so GetTime then answers with a
    // success code other than S_OK.
    ASSERT_EQ(sample->SetTime(&setStart, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 1001) << "a missing stop is reported as start + 1";

    ASSERT_EQ(sample->SetTime(&setStart, &setEnd), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &end), S_OK);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 2000);

    // A null start clears both times, which brings back the error of a fresh sample.
    ASSERT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetTime(nullptr, &end), E_POINTER);

    LONGLONG mediaStart = 0, mediaEnd = 0;
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
    LONGLONG setMediaStart = 5, setMediaEnd = 9;
    // Unlike SetTime, a start without an end is refused here.
    EXPECT_EQ(sample->SetMediaTime(&setMediaStart, nullptr), E_POINTER);
    ASSERT_EQ(sample->SetMediaTime(&setMediaStart, &setMediaEnd), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), S_OK);
    EXPECT_EQ(mediaStart, 5);
    EXPECT_EQ(mediaEnd, 9);
}

TEST_F(CMediaSampleTest, FlagsAnswerSOkWhenSetAndSFalseOtherwise) {
    // Pairs a getter with its setter as member pointers, so that one loop can run the same checks
    // on the three flags.
    struct Flag {
        const char* name;
        HRESULT (STDMETHODCALLTYPE IMediaSample::*get)();
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
    };
    const Flag flags[] = {
        {"sync point", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
        {"preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
        {"discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity},
    };
    for (const Flag& flag : flags) {
        EXPECT_EQ((sample->*flag.get)(), S_FALSE) << flag.name;
        EXPECT_EQ((sample->*flag.set)(TRUE), S_OK) << flag.name;
        EXPECT_EQ((sample->*flag.get)(), S_OK) << flag.name;
        // With one flag set, the others must still read as clear; this catches flags that share
        // storage or a setter that writes the wrong one.
        for (const Flag& other : flags) {
            if (&other != &flag) {
                EXPECT_EQ((sample->*other.get)(), S_FALSE) << flag.name << " set " << other.name;
            }
        }
        EXPECT_EQ((sample->*flag.set)(FALSE), S_OK) << flag.name;
        EXPECT_EQ((sample->*flag.get)(), S_FALSE) << flag.name;
    }
}

TEST_F(CMediaSampleTest, BufferAndActualLength) {
    BYTE* pData = nullptr;
    ASSERT_EQ(sample->GetPointer(&pData), S_OK);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(sample->GetPointer(nullptr), E_POINTER);
    EXPECT_EQ(sample->GetSize(), kBufferSize);
    // A fresh sample reports the whole buffer as data until a length is set.
    EXPECT_EQ(sample->GetActualDataLength(), kBufferSize);

    // Lengths from 0 to the buffer size are valid, both ends included: 0 and 64 pass, -1 and 65
    // are refused.
    const struct {
        LONG length;
        HRESULT expected;
    } cases[] = {{0, S_OK},
                 {kBufferSize, S_OK},
                 {-1, VFW_E_BUFFER_OVERFLOW},
                 {kBufferSize + 1, VFW_E_BUFFER_OVERFLOW},
                 {17, S_OK}};
    for (const auto& c : cases) {
        EXPECT_EQ(sample->SetActualDataLength(c.length), c.expected) << c.length;
    }
    EXPECT_EQ(sample->GetActualDataLength(), 17) << "refused lengths change nothing";
}

TEST_F(CMediaSampleTest, CarriedMediaTypeIsCopiedInAndOut) {
    // Starts as a non-null value, so the null seen after the call must have been written by it.
    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(&pmt);
    EXPECT_EQ(sample->GetMediaType(&pmt), S_FALSE);
    EXPECT_EQ(pmt, nullptr);

    CMediaType type(&MEDIATYPE_Audio);
    BYTE format[4] = {1, 2, 3, 4};
    type.SetFormat(format, sizeof(format));
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    // Empties the caller's type before reading back, so a sample that had kept only the pointer to
    // the format block would fail below.
    type.ResetFormatBuffer();

    ASSERT_EQ(sample->GetMediaType(&pmt), S_OK);
    ASSERT_NE(pmt, nullptr);
    EXPECT_TRUE(IsEqualGUID(pmt->majortype, MEDIATYPE_Audio));
    ASSERT_EQ(pmt->cbFormat, 4u);
    EXPECT_EQ(pmt->pbFormat[3], 4) << "the sample keeps its own copy";
    // GetMediaType hands out a new allocation, structure and format block, which the caller has to
    // free.
    DeleteMediaType(pmt);

    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaType(&pmt), S_FALSE);
}

TEST_F(CMediaSampleTest, PropertiesAreClearedWhenTheSampleReturnsToThePool) {
    REFERENCE_TIME start = 10, end = 20;
    // Moves the properties away from their defaults first, for example the length from 64 to 3, so
    // that the checks after the round trip can tell a reset from a value never changed.
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetActualDataLength(3);
    CMediaType type(&MEDIATYPE_Audio);
    sample->SetMediaType(&type);
    IMediaSample* first = sample;
    // A count of 0 does not destroy the sample here: it goes back to the allocator, which may hand
    // it out again.
    EXPECT_EQ(sample->Release(), 0u);
    // Keeps teardown from releasing the old pointer should GetBuffer fail.
    sample = nullptr;

    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample, first) << "one buffer: the same sample comes back";
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), kBufferSize);
    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(sample->GetMediaType(&pmt), S_FALSE);
}

TEST_F(CMediaSampleTest, AnswersItsOwnInterfacesOnly) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(sample));
    unknown->Release();
    // Points at itself to be non-null, so that the failed query is seen to clear it.
    void* pv = &pv;
    EXPECT_EQ(sample->QueryInterface(IID_IMemAllocator, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(sample->QueryInterface(IID_IMediaSample, nullptr), E_POINTER);
}
