// The tool's reading of a WAV file a user names; the input is the whole file. A file the reader
// takes must hold a format that reads back as itself, and the audio it gives must be whole
// frames, exactly as many bytes as it reports, the same after a rewind, and taken in order from
// the file after its headers: never more than the file holds.
#include "tools/console/Text.h"
#include "tools/wav/CWavReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The RIFF header and the data chunk's own header come before any audio.
constexpr std::size_t kHeadersBytes = 12 + 8;

std::string g_strPath;

void Check(bool bHolds) {
    if (!bHolds) {
        __builtin_trap();
    }
}

bool WriteFile(const std::uint8_t* pData, std::size_t cbData) {
    std::FILE* pFile = std::fopen(g_strPath.c_str(), "wb");
    if (pFile == nullptr) {
        return false;
    }
    const bool bWritten = std::fwrite(pData, 1, cbData, pFile) == cbData;
    return std::fclose(pFile) == 0 && bWritten;
}

// The whole data chunk in reads of several sizes, each into a buffer of exactly its size.
std::vector<BYTE> ReadAll(CWavReader* pReader) {
    const LONG cbFrame = pReader->Format().BlockAlign();
    const LONG sizes[] = {cbFrame, 1, 3 * cbFrame + 1, 4096};
    std::vector<BYTE> audio;
    for (int i = 0; static_cast<std::int64_t>(audio.size()) < pReader->DataBytes(); ++i) {
        const LONG cb = sizes[i % 4];
        std::unique_ptr<BYTE[]> pBuffer(new BYTE[cb]);
        LONG cbRead = -1;
        Check(pReader->Read(pBuffer.get(), cb, &cbRead) == S_OK);
        // Whole frames only, and never none while a whole frame fits and audio is left.
        Check(cbRead >= 0 && cbRead <= cb && cbRead % cbFrame == 0);
        Check(cbRead > 0 || cb < cbFrame);
        audio.insert(audio.end(), pBuffer.get(), pBuffer.get() + cbRead);
    }
    LONG cbRead = -1;
    BYTE extra[1];
    Check(pReader->Read(extra, 1, &cbRead) == S_OK && cbRead == 0);
    return audio;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* pszTemp = std::getenv("TMPDIR");
    g_strPath = std::string(pszTemp != nullptr && *pszTemp ? pszTemp : "/tmp") +
                "/wav_reader_fuzz_" + std::to_string(getpid()) + ".wav";
    std::atexit([] { std::remove(g_strPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    if (!WriteFile(pData, cbData)) {
        return 0;
    }
    CWavReader reader;
    std::wstring problem;
    if (!reader.Open(FromUtf8(g_strPath), &problem)) {
        Check(!problem.empty());
        return 0;
    }
    const CWaveFormat& format = reader.Format();
    CWaveFormat again;
    Check(format.IsValid() &&
          CWaveFormat::Parse(format.Block().data(), format.Block().size(), &again, nullptr) &&
          again == format);
    CMediaType mt;
    Check(format.ToMediaType(&mt) == S_OK && CWaveFormat::FromMediaType(mt, &again, nullptr) &&
          again == format && !format.Describe().empty());

    const std::int64_t cbAudio = reader.DataBytes();
    Check(cbData >= kHeadersBytes && cbAudio >= 0 && cbAudio % format.BlockAlign() == 0 &&
          cbAudio <= static_cast<std::int64_t>(cbData - kHeadersBytes));
    const std::vector<BYTE> audio = ReadAll(&reader);
    Check(static_cast<std::int64_t>(audio.size()) == cbAudio);
    Check(reader.Rewind() == S_OK && ReadAll(&reader) == audio);
    if (!audio.empty()) {
        Check(memmem(pData + kHeadersBytes, cbData - kHeadersBytes, audio.data(), audio.size()) !=
              nullptr);
    }
    return 0;
}
