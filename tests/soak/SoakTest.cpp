// Soak: one writer and eight reader processes on one multi-reader channel for the soak's length.
// Every reader gets every packet byte for byte, no reader is ever counted out, and neither the
// writer's nor any reader's memory and handles grow between the first seconds and the last.
#include "tests/channel/ChannelTestSupport.h"
#include "tests/soak/SoakRun.h"
#include "tests/support/ChildProcess.h"

#include <memory>
#include <vector>

namespace {

constexpr int READERS = 8;
constexpr DWORD CHILD_START_MS = 20000;
constexpr DWORD ANSWER_MS = 10000;

bool AskFigures(dv_test::ChildProcess& child, dv_test::ProcessFigures* pFigures) {
    if (!child.WriteLine("figures")) {
        return false;
    }
    const std::string answer = child.ReadLine(ANSWER_MS);
    return answer.rfind("figures ", 0) == 0 && dv_test::ParseFigures(answer.substr(8), pFigures);
}

TEST(SoakProcesses, EightReadersGetEveryByteAndNothingGrows) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), SOAK_PACKET_BYTES, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());
    std::vector<std::unique_ptr<dv_test::ChildProcess>> readers;
    for (int r = 0; r < READERS; ++r) {
        readers.push_back(std::make_unique<dv_test::ChildProcess>(
            "soak_child", std::vector<std::wstring>{L"follow", name}));
        ASSERT_TRUE(readers.back()->Started());
    }
    for (auto& reader : readers) {
        ASSERT_EQ("ready", reader->ReadLine(CHILD_START_MS));
    }
    ASSERT_EQ(READERS, writer.GetReaderCount());

    dv_test::ProcessFigures first[READERS + 1];
    dv_test::ProcessFigures last[READERS + 1];
    const long long cPackets = PlaySoak(writer, [&](bool bFirst) {
        dv_test::ProcessFigures* pFigures = bFirst ? first : last;
        for (int r = 0; r < READERS; ++r) {
            EXPECT_TRUE(AskFigures(*readers[r], &pFigures[r])) << "reader " << r;
        }
        // After the asking, whose first time may make objects of the runtime's own.
        pFigures[READERS] = dv_test::CurrentProcessFigures();
        EXPECT_EQ(READERS, writer.GetReaderCount());
    });
    ASSERT_GT(cPackets, 0);

    ASSERT_TRUE(WaitUntil([&] { return !writer.HasReadableSlot(); }, ANSWER_MS));
    const std::string done = "done " + std::to_string(cPackets) + " ok";
    for (int r = 0; r < READERS; ++r) {
        ASSERT_TRUE(readers[r]->WriteLine("stop"));
        EXPECT_EQ(done, readers[r]->ReadLine(ANSWER_MS)) << "reader " << r;
    }
    std::printf("%lld packets of up to %lld bytes to each of %d reader processes in %lu s\n",
                cPackets, static_cast<long long>(SOAK_PACKET_BYTES), READERS,
                static_cast<unsigned long>(SoakSeconds()));
    ExpectFlat("writer", first[READERS], last[READERS]);
    for (int r = 0; r < READERS; ++r) {
        ExpectFlat("reader " + std::to_string(r), first[r], last[r]);
    }
}

} // namespace
