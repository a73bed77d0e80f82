// The soak's in-process form: the writer and eight reader threads, each with an attachment of
// its own, in one process, so that the sanitizers see every thread the channel's objects meet.
// Every reader gets every packet byte for byte, none is counted out, and the process's memory
// and handles do not grow between the first seconds and the last.
#include "baseclasses/CAMEvent.h"
#include "tests/channel/ChannelTestSupport.h"
#include "tests/soak/SoakRun.h"

#include <thread>
#include <vector>

namespace {

constexpr int READERS = 8;

TEST(SoakThreads, EightReaderThreadsGetEveryByteAndNothingGrows) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), SOAK_PACKET_BYTES, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());
    CAMEvent evStop(TRUE);
    CSharedMemory attachments[READERS];
    CountingReader streams[READERS];
    for (CSharedMemory& reader : attachments) {
        ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < READERS; ++r) {
        readers.emplace_back([&, r] {
            while (attachments[r].WaitForCommit(evStop) == S_OK &&
                   streams[r].ReadAvailable(attachments[r])) {
            }
        });
    }

    dv_test::ProcessFigures first;
    dv_test::ProcessFigures last;
    const long long cPackets = PlaySoak(writer, [&](bool bFirst) {
        (bFirst ? first : last) = dv_test::CurrentProcessFigures();
        EXPECT_EQ(READERS, writer.GetReaderCount());
    });
    EXPECT_TRUE(WaitUntil([&] { return !writer.HasReadableSlot(); }, 10000));
    evStop.Set();
    for (std::thread& reader : readers) {
        reader.join();
    }
    ASSERT_GT(cPackets, 0);
    for (int r = 0; r < READERS; ++r) {
        streams[r].ReadAvailable(attachments[r]);
        EXPECT_EQ("", streams[r].Error()) << "reader " << r;
        EXPECT_EQ(static_cast<std::uint64_t>(cPackets), streams[r].Packets()) << "reader " << r;
    }
    std::printf("%lld packets of up to %lld bytes to each of %d reader threads in %lu s\n",
                cPackets, static_cast<long long>(SOAK_PACKET_BYTES), READERS,
                static_cast<unsigned long>(SoakSeconds()));
    ExpectFlat("process", first, last);
}

} // namespace
