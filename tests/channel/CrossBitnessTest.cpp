// A 32-bit party and a 64-bit party on one channel: the 64-bit build's helper writes to or reads
// from this 32-bit process, so that every header field, the format block and the packets are
// read as the other bitness wrote them.
#include "ChannelTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

constexpr int PACKETS = 40;

// The 64-bit build's channel_child, copied beside this executable before the tests run.
dv_test::ChildProcess StartPeer(const std::vector<std::wstring>& arguments) {
    return dv_test::ChildProcess("channel_child_x64", arguments);
}

void ExpectPeerPassed(dv_test::ChildProcess& peer) {
    EXPECT_EQ("done", peer.ReadLine(30000));
    DWORD dwExit = 99;
    EXPECT_TRUE(peer.Wait(10000, &dwExit));
    EXPECT_EQ(0u, dwExit);
}

TEST(CrossBitness, A64BitWriterReachesA32BitReaderByteForByte) {
    const std::wstring name = TestChannelName();
    dv_test::ChildProcess writer = StartPeer({L"write", name, std::to_wstring(PACKETS)});
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ("created", writer.ReadLine(20000));

    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    EXPECT_EQ(4410, reader.GetPacketSize());
    EXPECT_EQ("", CheckTestAudioType(reader));
    for (int k = 0; k < PACKETS; ++k) {
        ASSERT_EQ("", ReadPatternPacket(reader, k));
    }
    ExpectPeerPassed(writer);
}

TEST(CrossBitness, A32BitWriterReachesA64BitReaderByteForByte) {
    const std::wstring name = TestChannelName();
    TestAudioType type;
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.SetMediaType(type.Get()));
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 4410, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.ClearStopped());

    dv_test::ChildProcess reader = StartPeer({L"typed", name, std::to_wstring(PACKETS)});
    ASSERT_TRUE(reader.Started());
    ASSERT_EQ("ready", reader.ReadLine(20000));
    EXPECT_EQ(1, writer.GetReaderCount());
    for (int k = 0; k < PACKETS; ++k) {
        ASSERT_TRUE(WritePatternPacket(writer, k)) << "packet " << k;
    }
    ExpectPeerPassed(reader);
    EXPECT_TRUE(WaitUntil([&] { return writer.GetReaderCount() == 0; }));
}

// What the system says when this process maps the whole of the named section.
HRESULT WholeViewError(const std::wstring& name) {
    HANDLE hMapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, FullName(name).c_str());
    if (!hMapping) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    void* pView = MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, 0);
    const HRESULT hr = pView ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    if (pView) {
        UnmapViewOfFile(pView);
    }
    CloseHandle(hMapping);
    return hr;
}

// 6 slots of 768 MB: more than any 32-bit process can map.
constexpr LONGLONG BIG_PACKET = 0x30000000LL;

TEST(CrossBitness, A32BitWriterRefusesASectionBeyondItsAddressSpace) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    EXPECT_EQ(E_OUTOFMEMORY, writer.Open(name.c_str(), BIG_PACKET, 6, SHM_CREATE));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(RawSection::Open(name).IsValid());
    // Nothing is left behind: the same object still makes a channel that fits.
    EXPECT_EQ(S_OK, writer.Open(name.c_str(), 4410, 6, SHM_CREATE));
}

TEST(CrossBitness, A32BitReaderRefusesA64BitSectionBeyondItsAddressSpace) {
    const std::wstring name = TestChannelName();
    dv_test::ChildProcess writer = StartPeer({L"big", name});
    ASSERT_TRUE(writer.Started());
    ASSERT_EQ("created", writer.ReadLine(20000));

    CSharedMemory reader;
    const HRESULT hr = reader.OpenExisting(name.c_str());
    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == WholeViewError(name)) << std::hex << hr;
    EXPECT_FALSE(reader.IsOpen());
    // Nothing half-attached: the writer never counted a reader it would owe packets to.
    ASSERT_TRUE(writer.WriteLine("count"));
    EXPECT_EQ("readers 0", writer.ReadLine(10000));
}

} // namespace
