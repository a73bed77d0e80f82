// A player's graph upstream of the sink: Wine's own File Source and WAVE Parser play a WAV file
// on the graph's clock, and a reader in another process gets the file's samples.
#include "tests/sink/SinkGraphTest.h"
#include "tests/support/UniqueName.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD WAVE_RATE = 44100;
constexpr WORD WAVE_CHANNELS = 2;
constexpr WORD WAVE_BITS = 16;
constexpr DWORD WAVE_BYTES_PER_SECOND = WAVE_RATE * WAVE_CHANNELS * WAVE_BITS / 8;
constexpr DWORD WAVE_MS = 2500;
// Dividing first cuts 176.4 to 176, which gives 440,000 bytes: a little under 2.5 s, but a whole
// number of 4-byte frames.
constexpr DWORD WAVE_DATA_BYTES = WAVE_BYTES_PER_SECOND / 1000 * WAVE_MS;

// Writes the value as it lies in memory, which is the little-endian order a WAV file needs.
// Callers name T because it sets the field's width: 16 as std::uint32_t takes four bytes, as
// std::uint16_t two.
template <typename T> void Append(std::vector<BYTE>& bytes, T value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(&bytes[at], &value, sizeof value);
}

// The array type admits only literals of four characters; their terminating zero is not written.
void AppendTag(std::vector<BYTE>& bytes, const char (&tag)[5]) {
    bytes.insert(bytes.end(), tag, tag + 4);
}

// 16-bit words counting up from 0.
std::vector<BYTE> CountingData() {
    std::vector<BYTE> data(WAVE_DATA_BYTES);
    for (size_t i = 0; i < data.size(); i += 2) {
        // The words wrap to 0 after 65,536 of them, that is every 131,072 bytes. This is far
        // longer than a packet, so neighbouring packets still differ.
        const std::uint16_t word = static_cast<std::uint16_t>(i / 2);
        std::memcpy(&data[i], &word, sizeof word);
    }
    return data;
}

std::vector<BYTE> WaveFile(const std::vector<BYTE>& data) {
    std::vector<BYTE> file;
    AppendTag(file, "RIFF");
    // The RIFF size leaves out its own tag and size field: "WAVE", the fmt header and body, the
    // data header and the samples, here 440,036 of the file's 440,044 bytes.
    Append<std::uint32_t>(file, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size()));
    AppendTag(file, "WAVE");
    AppendTag(file, "fmt ");
    Append<std::uint32_t>(file, 16);
    Append<std::uint16_t>(file, WAVE_FORMAT_PCM);
    Append<std::uint16_t>(file, WAVE_CHANNELS);
    Append<std::uint32_t>(file, WAVE_RATE);
    Append<std::uint32_t>(file, WAVE_BYTES_PER_SECOND);
    Append<std::uint16_t>(file, WAVE_CHANNELS * WAVE_BITS / 8);
    Append<std::uint16_t>(file, WAVE_BITS);
    AppendTag(file, "data");
    Append<std::uint32_t>(file, static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A file in the temporary folder, deleted with this object.
class TemporaryFile {
public:
    // Failure does not throw; the test has to ask Written() before it uses the path.
    explicit TemporaryFile(const std::vector<BYTE>& contents) {
        WCHAR szFolder[MAX_PATH];
        GetTempPathW(MAX_PATH, szFolder);
        m_path = std::wstring(szFolder) + dv_test::UniqueName(L"sink-wave") + L".wav";
        HANDLE hFile = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD cbWritten = 0;
        // A short write counts as a failure too, since the header would then promise more data
        // than the file holds.
        m_bWritten = hFile != INVALID_HANDLE_VALUE &&
                     WriteFile(hFile, contents.data(), static_cast<DWORD>(contents.size()),
                               &cbWritten, nullptr) &&
                     cbWritten == contents.size();
        if (hFile != INVALID_HANDLE_VALUE) {
            // The file was opened without sharing, so it must be closed before the graph's file
            // source can open it.
            CloseHandle(hFile);
        }
    }
    ~TemporaryFile() { DeleteFileW(m_path.c_str()); }
    // A copy would delete the file while the other object still names it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Written() const { return m_bWritten; }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
    bool m_bWritten = false;
};

// The pin returned keeps the reference Next gave it, and the caller releases it; pins passed over
// are released here. Null when there is no output pin or the enumeration fails.
IPin* FirstOutputPin(IBaseFilter* pFilter) {
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum))) {
        return nullptr;
    }
    IPin* pFound = nullptr;
    IPin* pPin = nullptr;
    while (!pFound && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            pFound = pPin;
        } else {
            pPin->Release();
        }
    }
    pEnum->Release();
    return pFound;
}

int CountFilters(IGraphBuilder* pGraph) {
    IEnumFilters* pEnum = nullptr;
    if (FAILED(pGraph->EnumFilters(&pEnum))) {
        // No real count is negative, so a failed enumeration cannot pass for an expected number.
        return -1;
    }
    int n = 0;
    IBaseFilter* pFilter = nullptr;
    while (pEnum->Next(1, &pFilter, nullptr) == S_OK) {
        ++n;
        pFilter->Release();
    }
    pEnum->Release();
    return n;
}

using WaveFileTest = SinkGraphTest;

} // namespace

TEST_F(WaveFileTest, APlayersGraphPlaysAFileIntoTheChannelInRealTime) {
    const std::vector<BYTE> data = CountingData();
    TemporaryFile file(WaveFile(data));
    ASSERT_TRUE(file.Written());
    // The graph holds nothing of ours but the sink.
    ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(m_pSource));
    IBaseFilter* pFileSource = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->AddSourceFilter(file.Path().c_str(), L"file", &pFileSource));
    IPin* pFileOut = FirstOutputPin(pFileSource);
    ASSERT_NE(nullptr, pFileOut);
    // Unlike ConnectDirect, Connect may add filters between the two pins, which is how the parser
    // gets into the graph.
    EXPECT_EQ(S_OK, m_pGraph->Connect(pFileOut, m_pIn));
    pFileOut->Release();
    pFileSource->Release();
    // File source, parser, sink.
    EXPECT_EQ(3, CountFilters(m_pGraph));
    CMediaType connection;
    ASSERT_EQ(S_OK, m_pIn->ConnectionMediaType(&connection));
    EXPECT_TRUE(connection == PcmType(WAVE_RATE, WAVE_CHANNELS, WAVE_BITS));

    // The reader attaches before the graph runs, because the checks below expect the stream from
    // byte 0 and time 0.
    ChannelReader reader(L"all");
    ASSERT_TRUE(reader.Ready());
    // Run may return S_FALSE while the graph is still changing state, so any success code will do.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    LONG code = 0;
    ASSERT_EQ(S_OK, m_pEvent->WaitForCompletion(10000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    ASSERT_NO_FATAL_FAILURE(Stop());

    std::vector<ReportedPacket> packets;
    // Ends at the first line that is neither a packet nor a status, or after 5 s without a packet.
    for (ReportedPacket packet; reader.NextPacket(&packet);) {
        packets.push_back(packet);
    }
    // Byte for byte, with the times of a stream without gaps.
    size_t offset = 0;
    REFERENCE_TIME rtNext = 0;
    for (const ReportedPacket& packet : packets) {
        const size_t cb = static_cast<size_t>(packet.cbLength);
        // Fatal, because the hash below would otherwise read past the end of data.
        ASSERT_LE(offset + cb, data.size());
        EXPECT_EQ(HashBytes(&data[offset], cb), packet.uHash) << "at byte " << offset;
        EXPECT_EQ(rtNext, packet.rtStart) << "at byte " << offset;
        offset += cb;
        rtNext = packet.rtStop;
    }
    EXPECT_EQ(data.size(), offset);
    // The product, 4.4e12, needs 64 bits; the quotient is rounded down to 24,943,310 units.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(data.size()) * UNITS_PER_SECOND / WAVE_BYTES_PER_SECOND,
              rtNext);
    // Each packet of at most 10 ms reaches the reader as it falls due, however long the parser's
    // samples: from the first packet to the last the reader waits as long as the stream time
    // between them.
    ASSERT_GE(packets.size(), 3u);
    for (const ReportedPacket& packet : packets) {
        EXPECT_LE(packet.cbLength, WAVE_BYTES_PER_SECOND / 100);
    }
    const double dPacedMs = packets.back().dwTick - packets.front().dwTick;
    // A millisecond has 10,000 units. If all packets but the last are full, the last starts 2,490
    // ms after the first, and the reader's ticks may differ from that by 249 ms either way, so
    // packets handed over in a burst fail as well as late ones.
    const double dStreamMs = (packets.back().rtStart - packets.front().rtStart) / 10000.0;
    EXPECT_NEAR(dStreamMs, dPacedMs, dStreamMs * 0.1);
}
