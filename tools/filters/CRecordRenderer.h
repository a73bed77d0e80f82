// The recorder's renderer: writes every sample it gets into a WAV file the moment it arrives,
// measuring each channel's peak. A change of format starts the next file of the sequence
// (OUT-2.wav, ...), so that no file mixes two formats. Each file is written under a name of its
// own beside its target (OUT.wav.part) and takes the target's name only once it is finished, so
// that a recording that fails or is killed never costs a file that was there. Standard output
// ("-") is written as the audio comes and carries one format.
#pragma once

#include "baseclasses/CBaseRenderer.h"
#include "baseclasses/CCritSec.h"
#include "tools/filters/CPeakMeter.h"
#include "tools/wav/CFileSequence.h"
#include "tools/wav/CWavWriter.h"

#include <string>
#include <vector>

// {97F56BBE-4EAA-4825-AD28-2A76E18509B3}
static const CLSID CLSID_VacardRecorder = {
    0x97f56bbe, 0x4eaa, 0x4825, {0xad, 0x28, 0x2a, 0x76, 0xe1, 0x85, 0x09, 0xb3}};

class CRecordRenderer : public CBaseRenderer {
public:
    struct RecordedFile {
        std::wstring path;     // where the file is once finished
        std::wstring partPath; // where it is written until then
        CWaveFormat format;
        LONGLONG llFrames;
    };
    struct Progress {
        REFERENCE_TIME rtRecorded; // audio in all files
        std::vector<RecordedFile> files;
        bool bDone;           // the time limit was reached, or a file is full
        std::wstring problem; // why recording failed; empty while all is well
    };

    // The name that records to standard output.
    static constexpr const wchar_t* STANDARD_OUTPUT = L"-";
    // How a file's name is shown: standard output in words.
    static std::wstring ShownName(const std::wstring& path);

    // rtLimit: the audio to record in all, -1 for no limit; bReplace: the first file may replace
    // a file of its name.
    CRecordRenderer(const std::wstring& path, REFERENCE_TIME rtLimit, bool bReplace, HRESULT* phr);
    ~CRecordRenderer() override;

    // Creates the first file before any audio arrives: false, with the reason, when it cannot
    // be written or its name is taken and may not be replaced.
    bool CreateFirstFile(std::wstring* pProblem);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    // Audio is written as it comes: a capture stream's times order it but do not pace it.
    HRESULT ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* pStartTime,
                                REFERENCE_TIME* pEndTime) override;

    Progress GetProgress();
    CPeakMeter& Meter() { return m_meter; }
    // Finishes the files (call it once the graph has stopped): the last one gets its final
    // header; a file without audio is removed. False, with the reason, when a file failed.
    bool Close(std::wstring* pProblem);

private:
    HRESULT StartFile(const CWaveFormat& format);
    // Creates the next file, to be named path once finished.
    bool CreateFile(const std::wstring& path, std::wstring* pProblem);
    // Finishes the current file and gives it its name; false, with the reason, when the
    // recording cannot go on: the file failed, could not be named, or filled the disk (and
    // keeps what fit).
    bool FinishCurrentFile();
    // Records the problem, removes the file being written and tells the graph.
    HRESULT Fail(const std::wstring& problem);

    CCritSec m_csFiles; // everything below; taken inside the renderer's own locks
    CFileSequence m_names;
    int m_nNextName = 2; // the sequence's names from this one on may still be free
    CWavWriter m_writer;
    const REFERENCE_TIME m_rtLimit;
    const bool m_bReplace;
    REFERENCE_TIME m_rtFinished = 0; // audio in the files finished before the current one
    std::vector<RecordedFile> m_files;
    bool m_bDone = false;
    std::wstring m_strProblem;
    CPeakMeter m_meter;
};
