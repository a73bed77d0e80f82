// The writer process of the source tests: it attaches to the filters' channel as the writer,
// the way the sink does, and takes commands line by line on its standard input, answering each
// with one line:
//   create <format words> <packet bytes>  publish the format in a new section ("created")
//   createbare <packet bytes>             a new section without a format ("created")
//   waitreader                            until a reader has stayed attached 100 ms ("reader")
//   write <count> <bytes>                 count packets, each as soon as a slot is free
//                                         ("wrote <bytes sent in all>")
//   readers                               the readers attached ("readers <count>")
//   stop                                  mark the channel stopped, as a stopped sink does
//                                         ("stopped")
//   close                                 stop and detach ("closed")
// A command that cannot be done answers "failed <what>".
#include "channel/CSharedMemory.h"
#include "tests/source/TestFormat.h"
#include "tests/support/ChildProcess.h"

#include <iostream>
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
        std::vector<BYTE> block = format.Block();
        const AM_MEDIA_TYPE mt = format.Type(block);
        return Publish(&mt, in);
    }

    std::string CreateWithoutFormat(std::istream& in) { return Publish(nullptr, in); }

    std::string WaitForReader() {
        const bool bAttached = PollUntil([&] {
            if (m_channel.GetReaderCount() < 1) {
                return false;
            }
            // A reader that attached just to read the format leaves at once.
            Sleep(100);
            return m_channel.GetReaderCount() >= 1;
        });
        // Its cursor starts at its first look: a packet must come after that tick.
        Sleep(50);
        return bAttached ? "reader" : "failed no reader";
    }

    std::string Write(std::istream& in) {
        int nCount = 0;
        UINT cb = 0;
        in >> nCount >> cb;
        std::vector<BYTE> data(cb);
        for (int k = 0; k < nCount; ++k) {
            for (UINT i = 0; i < cb; ++i) {
                data[i] = StreamByte(m_cbSent + i);
            }
            // Never an overwrite: every packet must reach the reader.
            CSharedStream* pSlot = nullptr;
            if (!PollUntil([&] { return m_channel.HasFreeSlot(); }) ||
                FAILED(m_channel.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE))) {
                return "failed no slot";
            }
            UINT cbWritten = 0;
            const HRESULT hr = pSlot->Write(data.data(), cb, &cbWritten);
            pSlot->Release();
            if (FAILED(hr) || cbWritten != cb) {
                return "failed write";
            }
            m_cbSent += cb;
        }
        return "wrote " + std::to_string(m_cbSent);
    }

    std::string Readers() { return "readers " + std::to_string(m_channel.GetReaderCount()); }

    std::string Stop() {
        m_channel.SetStopped();
        return "stopped";
    }

    std::string Close() {
        m_channel.SetStopped();
        m_channel.Close();
        return "closed";
    }

private:
    std::string Publish(const AM_MEDIA_TYPE* pmt, std::istream& in) {
        LONGLONG cbPacket = 0;
        in >> cbPacket;
        m_channel.Close();
        if (FAILED(m_channel.SetMediaType(pmt))) {
            return "failed media type";
        }
        // Readers of an earlier section must detach before the name is free again.
        HRESULT hr = E_FAIL;
        if (!PollUntil([&] {
                hr = m_channel.Open(CHANNEL_NAME, cbPacket, SLOT_COUNT, SHM_CREATE);
                return SUCCEEDED(hr);
            })) {
            return "failed open " + std::to_string(hr);
        }
        // Single-reader mode: every slot is free from the start and again once the reader has
        // read it (the multi-reader flag leaves each slot owed a read until a reader detaches).
        // Running from the start: a reader that found it stopped would detach again.
        m_channel.ClearStopped();
        return "created";
    }

    CSharedMemory m_channel;
    std::uint64_t m_cbSent = 0;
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
        } else if (command == "createbare") {
            dv_test::Report(writer.CreateWithoutFormat(in));
        } else if (command == "waitreader") {
            dv_test::Report(writer.WaitForReader());
        } else if (command == "write") {
            dv_test::Report(writer.Write(in));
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
