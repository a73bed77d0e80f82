// A recorder in a process of its own, as users run one: vacard record, or (under Wine) ffmpeg
// with its DirectShow capture input, recording from the card into a WAV file.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/tools/VacardProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace dv_test {

enum class Recorder { Vacard, Ffmpeg };

class RecorderProcess {
public:
    // Records seconds of audio into out; options are the recorder's own (vacard's -r 48000,
    // ffmpeg's -sample_rate 48000). It has started once Running().
    RecorderProcess(Recorder kind, const std::wstring& out, double seconds,
                    const std::vector<std::wstring>& options = {});

    bool Running() const { return m_bRunning; }
    // When it was started, and when it was seen recording (ffmpeg tells it a while after).
    DWORD LaunchTick() const { return m_dwLaunchTick; }
    DWORD RunningTick() const { return m_dwRunningTick; }

    // The exit code once the recorder has ended (-1 when it did not in time).
    long Finish();
    std::string Output() const;

private:
    std::unique_ptr<VacardProcess> m_pVacard;
    std::unique_ptr<ChildProcess> m_pFfmpeg;
    std::vector<std::string> m_ffmpegLines;
    DWORD m_dwLaunchTick;
    bool m_bRunning = false;
    DWORD m_dwRunningTick = 0;
};

} // namespace dv_test
