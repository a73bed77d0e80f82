// The writer process of the source tests: it attaches to the filters' channel as the writer,
// the way the sink does, and takes commands line by line on its standard input, answering each
// with one line:
//   create <format words> <packet bytes> [<slots> [multi]]
//                                         publish the format in a new section of 6 slots, or
//                                         of that many, for one reader or, with multi, for
//                                         several as the sink's is ("created")
//   createbare <packet bytes>             a new section without a format ("created")
//   createplain <format words> <packet bytes>
//                                         a new section made, and written from then on, the
//                                         way a writer that knows only the wire format does:
//                                         no wake-up for readers ("created")
//   waitreader                            until a reader has stayed attached 100 ms ("reader")
//   write <count> <bytes>                 count packets, each as soon as a slot is free
//                                         ("wrote <bytes sent in all>")
//   tone <hz>                             the packets written from now on hold a sine of hz
//                                         at half of full scale in every channel, its first
//                                         frame at phase 0, instead of the counting bytes
//                                         ("tone")
//   stream <bytes> [overwrite]            a packet every 10 ms of the writer's clock until
//                                         killed or a minute is up ("streaming" after the
//                                         first, "streamed" at the end); with overwrite, as
//                                         the sink writes: when no slot is free the oldest
//                                         unread packet goes
//   readers                               the readers attached ("readers <count>")
//   stop                                  mark the channel stopped, as a stopped sink does
//                                         ("stopped")
//   close                                 stop and detach ("closed")
// A command that cannot be done answers "failed <what>".
#include "channel/CSharedMemory.h"
#include "channel/SharedFormat.h"
#include "convert/CSampleCodec.h"
#include "tests/channel/PlainPeer.h"
#include "tests/source/TestFormat.h"
#include "tests/support/ChildProcess.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

constexpr WCHAR CHANNEL_NAME[] = L"AudioStream1";
constexpr int SLOT_COUNT = 6;
constexpr DWORD COMMAND_LIMIT_MS = 20000;

template <typename Done> bool PollUntil(Done done) {
    const DWORD dwStart = GetTickCount();
    while (!done()) {
        if (GetTickCount() - dwStart > COMMAND_LIMIT_MS) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

class Writer {
public:
    std::string Create(std::istream& in) {
        const TestFormat format = TestFormat::FromWords(in);
        m_block = format.Block();
        const AM_MEDIA_TYPE mt = format.Type(m_block);
        m_dwToneHz = 0;
        return Publish(&mt, in);
    }

    std::string CreateWithoutFormat(std::istream& in) { return Publish(nullptr, in); }

    std::string CreatePlain(std::istream& in) {
        const TestFormat format = TestFormat::FromWords(in);
        std::vector<BYTE> block = format.Block();
        const AM_MEDIA_TYPE mt = format.Type(block);
        LONGLONG cbPacket = 0;
        in >> cbPacket;
        m_channel.Close();
        HANDLE hExisting = OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"X64AudioStream1");
        if (hExisting != nullptr) {
            CloseHandle(hExisting);
            return "failed exists";
        }
        // The media type as a 64-bit process lays it out (whatever this process's bitness),
        // then its format bytes.
        SharedMediaType shared = {};
        shared.majortype = mt.majortype;
        shared.subtype = mt.subtype;
        shared.bFixedSizeSamples = mt.bFixedSizeSamples;
        shared.bTemporalCompression = mt.bTemporalCompression;
        shared.lSampleSize = mt.lSampleSize;
        shared.formattype = mt.formattype;
        shared.cbFormat = mt.cbFormat;
        std::vector<BYTE> formatBlock(sizeof shared + block.size());
        std::memcpy(formatBlock.data(), &shared, sizeof shared);
        std::memcpy(formatBlock.data() + sizeof shared, block.data(), block.size());
        m_pPlain.reset(new PlainPeer(
            PlainPeer::CreateWriter(CHANNEL_NAME, cbPacket, SLOT_COUNT, false, formatBlock)));
        if (!m_pPlain->IsValid()) {
            return "failed plain writer";
        }
        // Running from the start, as our writer's sections are here.
        m_pPlain->MarkRunning();
        return "created";
    }

    std::string WaitForReader() {
        const bool bAttached = PollUntil([&] {
            if (ReaderCount() < 1) {
                return false;
            }
            // A reader that attached just to read the format leaves at once.
            Sleep(100);
            return ReaderCount() >= 1;
        });
        // Its cursor starts at its first look: a packet must come after that tick.
        Sleep(50);
        return bAttached ? "reader" : "failed no reader";
    }

    std::string Tone(std::istream& in) {
        in >> m_dwToneHz;
        m_llToneFrame = 0;
        return CWaveFormat::Parse(m_block.data(), m_block.size(), &m_format, nullptr)
                   ? "tone"
                   : "failed tone of a format the codec does not take";
    }

    // The stream's next bytes, as many as the packet holds, written as one packet.
    std::string SendNext(std::vector<BYTE>* pData) {
        std::vector<BYTE>& data = *pData;
        if (m_dwToneHz != 0) {
            FillTone(&data);
        } else {
            for (size_t i = 0; i < data.size(); ++i) {
                data[i] = StreamByte(m_cbSent + i);
            }
        }
        const std::string failure = m_pPlain ? WritePlain(data) : WriteOurs(data);
        if (failure.empty()) {
            m_cbSent += data.size();
        }
        return failure;
    }

    std::string Write(std::istream& in) {
        int nCount = 0;
        UINT cb = 0;
        in >> nCount >> cb;
        std::vector<BYTE> data(cb);
        for (int k = 0; k < nCount; ++k) {
            const std::string failure = SendNext(&data);
            if (!failure.empty()) {
                return failure;
            }
        }
        return "wrote " + std::to_string(m_cbSent);
    }

    std::string Stream(std::istream& in) {
        UINT cb = 0;
        std::string overwrite;
        in >> cb >> overwrite;
        m_bOverwrite = overwrite == "overwrite";
        std::vector<BYTE> data(cb);
        const DWORD dwStart = GetTickCount();
        for (DWORD k = 0; GetTickCount() - dwStart < COMMAND_LIMIT_MS * 3; ++k) {
            const std::string failure = SendNext(&data);
            if (!failure.empty()) {
                return failure;
            }
            if (k == 0) {
                dv_test::Report("streaming");
            }
            // On a schedule, so that the stream keeps the pace of the clock however long each
            // write takes.
            const DWORD dwNext = dwStart + (k + 1) * 10;
            while (static_cast<LONG>(dwNext - GetTickCount()) > 0) {
                Sleep(1);
            }
        }
        return "streamed";
    }

    std::string Readers() { return "readers " + std::to_string(ReaderCount()); }

    std::string Stop() {
        m_channel.SetStopped();
        return "stopped";
    }

    std::string Close() {
        m_pPlain.reset();
        m_channel.SetStopped();
        m_channel.Close();
        return "closed";
    }

private:
    void FillTone(std::vector<BYTE>* pData) {
        const CSampleCodec codec(m_format);
        const double w = 2 * 3.14159265358979323846 * m_dwToneHz / m_format.Rate();
        for (size_t at = 0; at + m_format.BlockAlign() <= pData->size();
             at += m_format.BlockAlign(), ++m_llToneFrame) {
            const double v = 0.5 * std::sin(w * static_cast<double>(m_llToneFrame));
            for (WORD c = 0; c < m_format.Channels(); ++c) {
                codec.Encode(v, pData->data() + at, c);
            }
        }
    }

    int ReaderCount() { return m_pPlain ? m_pPlain->ReaderCount() : m_channel.GetReaderCount(); }

    // Never an overwrite unless asked for: every packet must reach the reader. Empty when
    // written.
    std::string WriteOurs(const std::vector<BYTE>& data) {
        CSharedStream* pSlot = nullptr;
        if ((!m_bOverwrite && !PollUntil([&] { return m_channel.HasFreeSlot(); })) ||
            FAILED(m_channel.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE))) {
            return "failed no slot";
        }
        UINT cbWritten = 0;
        const HRESULT hr = pSlot->Write(data.data(), static_cast<UINT>(data.size()), &cbWritten);
        pSlot->Release();
        return FAILED(hr) || cbWritten != data.size() ? "failed write" : "";
    }

    // One packet a tick: the wire format orders packets by their ticks alone, so packets of one
    // tick in several slots carry no order a reader could follow.
    std::string WritePlain(const std::vector<BYTE>& data) {
        WaitForNextTick();
        const bool bWritten = PollUntil([&] {
            return m_pPlain->WriteBytes(data.data(), static_cast<UINT>(data.size()),
                                        GetTickCount());
        });
        return bWritten ? "" : "failed no slot";
    }

    std::string Publish(const AM_MEDIA_TYPE* pmt, std::istream& in) {
        LONGLONG cbPacket = 0;
        int nSlots = 0;
        std::string multi;
        in >> cbPacket;
        if (!(in >> nSlots)) {
            nSlots = SLOT_COUNT;
        }
        in >> multi;
        m_bOverwrite = false;
        m_channel.Close();
        if (FAILED(m_channel.SetMediaType(pmt))) {
            return "failed media type";
        }
        // Readers of an earlier section must detach before the name is free again.
        HRESULT hr = E_FAIL;
        if (!PollUntil([&] {
                hr = m_channel.Open(CHANNEL_NAME, cbPacket, nSlots, SHM_CREATE);
                return SUCCEEDED(hr);
            })) {
            return "failed open " + std::to_string(hr);
        }
        // Single-reader mode unless asked: every slot is free from the start and again once the
        // reader has read it (the multi-reader flag leaves each slot owed a read until a reader
        // detaches). Running from the start: a reader that found it stopped would detach again.
        if (multi == "multi" && FAILED(m_channel.SetMultiReader(1))) {
            return "failed multi-reader";
        }
        m_channel.ClearStopped();
        return "created";
    }

    CSharedMemory m_channel;
    std::unique_ptr<PlainPeer> m_pPlain;
    std::uint64_t m_cbSent = 0;
    // The published format block, and the tone written in it (0 Hz: the counting bytes).
    std::vector<BYTE> m_block;
    CWaveFormat m_format;
    DWORD m_dwToneHz = 0;
    LONGLONG m_llToneFrame = 0;
    // Writes overwrite the oldest unread packet when no slot is free.
    bool m_bOverwrite = false;
};

} // namespace

int main() {
    Writer writer;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "create") {
            dv_test::Report(writer.Create(in));
        } else if (command == "createplain") {
            dv_test::Report(writer.CreatePlain(in));
        } else if (command == "createbare") {
            dv_test::Report(writer.CreateWithoutFormat(in));
        } else if (command == "waitreader") {
            dv_test::Report(writer.WaitForReader());
        } else if (command == "tone") {
            dv_test::Report(writer.Tone(in));
        } else if (command == "write") {
            dv_test::Report(writer.Write(in));
        } else if (command == "stream") {
            dv_test::Report(writer.Stream(in));
        } else if (command == "readers") {
            dv_test::Report(writer.Readers());
        } else if (command == "stop") {
            dv_test::Report(writer.Stop());
        } else if (command == "close") {
            dv_test::Report(writer.Close());
        } else {
            dv_test::Report("failed unknown command " + command);
        }
    }
    return 0;
}
