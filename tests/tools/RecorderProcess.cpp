/*
 * Runs one recorder program as a child and holds the test until it is seen recording. The
 * constructor launches it and reads its output up to that sign; Finish() then waits for it to end
 * by itself once its duration is over. Vacard's output stays with its VacardProcess, while
 * ffmpeg's lines are gathered here, so Output() has ffmpeg's last ones only after Finish().
 */
#include "tests/tools/RecorderProcess.h"

#ifdef _WIN32
#include "tests/module/ConsoleProgram.h"
#endif
#include "tools/console/Text.h"

namespace dv_test {

namespace {

constexpr DWORD kLineMs = 60000;

} // namespace

RecorderProcess::RecorderProcess(Recorder kind, const std::wstring& out, double seconds,
                                 const std::vector<std::wstring>& options)
    : m_dwLaunchTick(GetTickCount()) {
    const std::wstring duration = std::to_wstring(seconds);
    if (kind == Recorder::Vacard) {
        std::vector<std::wstring> arguments = {L"record", out, L"-f", L"--seconds", duration};
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_pVacard.reset(new VacardProcess(arguments));
        m_bRunning = m_pVacard->Says("Recording");
    } else {
#ifdef _WIN32
        std::wstring program = HostFileForWindows(DV_FFMPEG);
        program.resize(program.size() - 4); // the helper's ".exe" is added back
        // Progress goes to the standard output once ffmpeg records; errors to its own.
        std::vector<std::wstring> arguments = {L"-nostdin", L"-hide_banner", L"-loglevel",
                                               L"error",    L"-progress",    L"pipe:1",
                                               L"-f",       L"dshow"};
        // These go before -i because ffmpeg applies options to the next file named: here they set
        // up the capture, not the WAV file.
        arguments.insert(arguments.end(), options.begin(), options.end());
        const std::vector<std::wstring> rest = {L"-i",   L"audio=Dravenholt Virtual Audio Card",
                                                L"-t",   duration,
                                                L"-c:a", L"pcm_s16le",
                                                L"-y",   out};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        m_pFfmpeg.reset(new ChildProcess(ToUtf8(program), arguments, ChildErrors::WithOutput));
        // An empty line ends the wait with m_bRunning still false.
        for (std::string line = m_pFfmpeg->ReadLine(kLineMs); !line.empty() && !m_bRunning;
             line = m_pFfmpeg->ReadLine(kLineMs)) {
            m_ffmpegLines.push_back(line);
            m_bRunning = line.rfind("progress=", 0) == 0;
        }
#endif
    }
    // Set even if recording was never seen, so check Running() before relying on it.
    m_dwRunningTick = GetTickCount();
}

// Blocks until the recorder ends. For ffmpeg the remaining output is read first, then the exit is
// waited for.
long RecorderProcess::Finish() {
    if (m_pVacard) {
        return m_pVacard->Finish();
    }
    for (std::string line = m_pFfmpeg->ReadLine(kLineMs); !line.empty();
         line = m_pFfmpeg->ReadLine(kLineMs)) {
        m_ffmpegLines.push_back(line);
    }
    DWORD dwCode = 0;
    return m_pFfmpeg->Wait(kLineMs, &dwCode) ? static_cast<long>(dwCode) : -1;
}

std::string RecorderProcess::Output() const {
    if (m_pVacard) {
        return m_pVacard->Output();
    }
    std::string text;
    for (const std::string& line : m_ffmpegLines) {
        // Progress lines say nothing a failure needs.
        if (line.find('=') == std::string::npos) {
            text += line + "\n";
        }
    }
    return text;
}

} // namespace dv_test
