// The status reader's view of a channel: the header, the published format and each slot as a
// writer and a reader change them, read without joining the readers, and the report made of it.
#include "channel/CSharedMemory.h"
#include "tests/support/UniqueName.h"
#include "tools/card/CChannelSnapshot.h"
#include "tools/commands/CStatusCommand.h"

#include <gtest/gtest.h>

namespace {

// Puts a channel through its states with a writer and, where needed, a reader, both in the test's
// own process, and after each change compares the snapshot and the printed report with what was
// just done. The fixture creates a channel under a fresh name before each test. Snapshots find it
// by the section's full name, while writer and reader use the shorter one, and the report's lines
// are joined into one text to search.
constexpr LONGLONG kPacket = 17640;

class ChannelSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        CMediaType mt;
        ASSERT_EQ(S_OK, m_format.ToMediaType(&mt));
        ASSERT_EQ(S_OK, m_writer.SetMediaType(&mt));
        // A packet of 17640 bytes is a tenth of a second here: 44100 frames of 4 bytes are 176400
        // bytes a second.
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), kPacket, 3, SHM_CREATE));
        ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
    }

    CChannelSnapshot Take() {
        CChannelSnapshot snapshot;
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a
        // function returning a snapshot cannot do.
        EXPECT_EQ(S_OK, snapshot.Take(m_section.c_str()));
        return snapshot;
    }

    std::wstring Report(const CChannelSnapshot& snapshot) {
        std::wstring text;
        for (const std::wstring& line : CStatusCommand::Report(m_section, snapshot)) {
            text += line + L"\n";
        }
        return text;
    }

    void WritePacket(LONG cb) {
        CSharedStream* pSlot = nullptr;
        ASSERT_EQ(S_OK, m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE));
        const std::vector<BYTE> data(static_cast<size_t>(cb), 0x5A);
        UINT written = 0;
        pSlot->Write(data.data(), static_cast<UINT>(cb), &written);
        // The slot is given back before any snapshot is taken, so the tests see a finished packet.
        pSlot->Release();
    }

    const CWaveFormat m_format = CWaveFormat::Make(44100, 2, 16, false);
    const std::wstring m_name = dv_test::UniqueName(L"StatusTest");
    // Built from m_name, so it must stay declared after it: members are initialised in order of
    // declaration.
    const std::wstring m_section = L"X64" + m_name;
    CSharedMemory m_writer;
};

} // namespace

TEST_F(ChannelSnapshotTest, AFreshSectionShowsItsWriterFormatAndEmptySlots) {
    const CChannelSnapshot snapshot = Take();
    EXPECT_EQ(3, snapshot.SlotCount());
    EXPECT_EQ(kPacket, snapshot.PacketSize());
    // The fixed part is 146 bytes and each slot takes 40 more than its packet: 146 + 3 * 17680 =
    // 53186.
    EXPECT_EQ(40 + 88 + 18 + 3 * (kPacket + 40), snapshot.SectionBytes());
    EXPECT_TRUE(snapshot.WriterPresent());
    // The writer is connected but has written nothing yet; the next test sees this turn false
    // after one packet.
    EXPECT_TRUE(snapshot.Stopped());
    EXPECT_TRUE(snapshot.MultiReader());
    EXPECT_EQ(0, snapshot.ReaderCount());
    EXPECT_TRUE(snapshot.Format() == m_format);
    ASSERT_EQ(3u, snapshot.Slots().size());
    const std::wstring report = Report(snapshot);
    EXPECT_NE(std::wstring::npos, report.find(L"3 slots of 17640 bytes")) << report;
    EXPECT_NE(std::wstring::npos, report.find(L"player:   connected, stopped")) << report;
    EXPECT_NE(std::wstring::npos, report.find(L"format:   16-bit PCM, 44100 Hz, stereo"));
    EXPECT_NE(std::wstring::npos, report.find(L"readers:  0 (no recorder)")) << report;
    // Right after the multi-reader flag is set every slot owes a read with no packet in it.
    EXPECT_NE(std::wstring::npos, report.find(L"stale")) << report;
}

TEST_F(ChannelSnapshotTest, PacketsShowAsUnreadThenReadingThenEmptyWhileTheReaderCountStays) {
    CSharedMemory reader;
    // Joined before the packet is written, so that the packet is owed exactly one read.
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    WritePacket(4410);

    CChannelSnapshot snapshot = Take();
    EXPECT_EQ(1, snapshot.ReaderCount());
    EXPECT_FALSE(snapshot.Stopped());
    int unread = 0;
    for (const CChannelSnapshot::Slot& slot : snapshot.Slots()) {
        ASSERT_TRUE(slot.bRead);
        if (slot.state == 0 && slot.length == 4410 && slot.pendingReads == 1) {
            ++unread;
        }
    }
    // One packet went into three slots, so exactly one may match in state, length and pending
    // reads together.
    EXPECT_EQ(1, unread);
    std::wstring report = Report(snapshot);
    EXPECT_NE(std::wstring::npos, report.find(L"player:   playing")) << report;
    EXPECT_NE(std::wstring::npos, report.find(L"readers:  1 (each gets every packet)"));
    EXPECT_NE(std::wstring::npos, report.find(L"unread     4410        1")) << report;
    EXPECT_EQ(1, m_writer.GetReaderCount()) << "the snapshot is no reader";

    CSharedStream* pSlot = nullptr;
    ASSERT_EQ(S_OK, reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT));
    // Must be taken while the reader still holds the slot; after Release it no longer shows as
    // being read.
    report = Report(Take());
    EXPECT_NE(std::wstring::npos, report.find(L"reading    4410")) << report;
    pSlot->Release();
    report = Report(Take());
    EXPECT_EQ(std::wstring::npos, report.find(L"unread")) << report;
    EXPECT_EQ(1, m_writer.GetReaderCount());
}

TEST_F(ChannelSnapshotTest, AGoneWriterShowsAndAClosedChannelHasNoSection) {
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    ASSERT_EQ(S_OK, m_writer.Close());
    // The reader still holds the section open, which is why it can be read after its writer has
    // closed.
    const std::wstring report = Report(Take());
    EXPECT_NE(std::wstring::npos, report.find(L"player:   gone")) << report;
    ASSERT_EQ(S_OK, reader.Close());
    CChannelSnapshot snapshot;
    // With the last user closed the name is gone. Take is called directly because the fixture's
    // helper expects success.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), snapshot.Take(m_section.c_str()));
}
