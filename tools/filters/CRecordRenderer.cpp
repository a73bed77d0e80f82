// The recorder's renderer: every sample written into the recording's WAV files as it arrives.
#include "tools/filters/CRecordRenderer.h"

#include "tools/console/Text.h"

#include <cerrno>
#include <cstring>

namespace {

// A name beside the target that no file has: OUT.wav.part, else OUT.wav-2.part and so on.
// Standard output is written as it is.
std::wstring PartName(const std::wstring& path) {
    if (path == CRecordRenderer::STANDARD_OUTPUT) {
        return path;
    }
    int n = 1;
    return CFileSequence(path + L".part").FirstFree(&n);
}

} // namespace

CRecordRenderer::CRecordRenderer(const std::wstring& path, REFERENCE_TIME rtLimit, bool bReplace,
                                 HRESULT* phr)
    : CBaseRenderer(CLSID_VacardRecorder, NAME("vacard recorder"), nullptr, phr), m_names(path),
      m_rtLimit(rtLimit), m_bReplace(bReplace) {}

// Finishes a recording that was not closed explicitly. After an explicit Close the writer is no
// longer open and nothing is left to do.
CRecordRenderer::~CRecordRenderer() {
    Close(nullptr);
}

bool CRecordRenderer::CreateFirstFile(std::wstring* pProblem) {
    CAutoLock lock(&m_csFiles);
    const std::wstring path = m_names.Name(1);
    // Refuses a taken name before any audio is recorded. A file that appears later is caught by
    // the move in FinishCurrentFile, which gets the same permission to replace.
    if (!m_bReplace && path != STANDARD_OUTPUT && CFile::Exists(path)) {
        *pProblem = path + L" exists already: give --force (-f or -y) to replace it";
        return false;
    }
    return CreateFile(path, pProblem);
}

bool CRecordRenderer::CreateFile(const std::wstring& path, std::wstring* pProblem) {
    const std::wstring partPath = PartName(path);
    // The entry goes in without a format, which StartFile sets once the type is known. If the file
    // cannot be created it is taken out again, so m_files lists no file that was never opened.
    m_files.push_back({path, partPath, CWaveFormat(), 0});
    if (!m_writer.Create(partPath)) {
        *pProblem = L"cannot write " + partPath + L": " + m_writer.ErrorText();
        m_files.pop_back();
        return false;
    }
    return true;
}

HRESULT CRecordRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CWaveFormat format;
    return CWaveFormat::FromMediaType(*pmt, &format, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRecordRenderer::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CWaveFormat format;
    std::wstring problem;
    if (!CWaveFormat::FromMediaType(*pmt, &format, &problem)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    CAutoLock lock(&m_csFiles);
    // CreateFirstFile must have succeeded before the pin is given a type, and after a recorded
    // problem no new type is taken.
    if (m_files.empty() || !m_strProblem.empty()) {
        return E_UNEXPECTED;
    }
    // Setting the same format again goes on in the current file instead of starting another.
    if (format == m_files.back().format) {
        return S_OK;
    }
    return StartFile(format);
}

HRESULT CRecordRenderer::StartFile(const CWaveFormat& format) {
    // A file still without audio takes the new format; one with audio is finished first.
    if (m_files.back().llFrames > 0 && m_writer.IsStandardOutput()) {
        // Sets the problem directly instead of calling Fail, which would abandon the output
        // already written. The stored problem makes DoRenderSample drop what still arrives.
        m_strProblem = L"the format changed to " + format.Describe() +
                       L", and standard output carries one format: the recording ends here";
        NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (m_files.back().llFrames > 0) {
        // On failure FinishCurrentFile has already stored the reason, so none is added here.
        if (!FinishCurrentFile()) {
            return E_FAIL;
        }
        std::wstring problem;
        if (!CreateFile(m_names.FirstFree(&m_nNextName), &problem)) {
            m_strProblem = problem;
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
            return E_FAIL;
        }
    }
    if (!m_writer.Start(format)) {
        return Fail(L"cannot write " + m_writer.Path() + L": " + m_writer.ErrorText());
    }
    // Stored only after the writer has started, because DoRenderSample takes a valid format as
    // leave to write.
    m_files.back().format = format;
    m_meter.SetFormat(format);
    return S_OK;
}

bool CRecordRenderer::FinishCurrentFile() {
    RecordedFile& file = m_files.back();
    if (!m_writer.Finish()) {
        // Fail removes the last entry of m_files, which file refers to, so file must not be used
        // after this call.
        Fail(L"cannot finish " + file.partPath + L": " + m_writer.ErrorText());
        return false;
    }
    // A file the disk took no more of keeps only the frames that reached it.
    file.llFrames = m_writer.DataBytes() / file.format.BlockAlign();
    // Added up as time, not frames, since the files of one recording may differ in rate.
    m_rtFinished += file.format.FramesToTime(file.llFrames);
    // The file is still renamed below, so the user finds what fit under the expected name; the
    // return value at the end then stops the recording.
    if (m_writer.IsOutOfRoom()) {
        m_strProblem = L"cannot write more of " + file.path + L": " + m_writer.ErrorText() +
                       L"; it keeps the " +
                       FormatDuration(file.format.FramesToTime(file.llFrames)) +
                       L" recorded until then";
    }
    // PartName leaves standard output's name unchanged, so there is nothing to rename.
    if (file.partPath == file.path) {
        return true;
    }
    // Only the first file is given a name the user named; the others take free names.
    const bool bReplace = m_bReplace && file.path == m_names.Name(1);
    if (!CFile::Move(file.partPath, file.path, bReplace)) {
        const std::wstring reason = errno == EEXIST ? L"a file of that name appeared meanwhile"
                                                    : FromAnsi(std::strerror(errno));
        m_strProblem = L"cannot rename " + file.partPath + L" to " + file.path + L": " + reason +
                       L"; the recording is in " + file.partPath;
        // The audio stays in the part file, so the entry now points there and GetProgress reports
        // where it really is.
        file.path = file.partPath;
        return false;
    }
    return !m_writer.IsOutOfRoom();
}

HRESULT CRecordRenderer::DoRenderSample(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_csFiles);
    // Samples that are no longer wanted are accepted and dropped with S_OK, so upstream sees no
    // error; GetProgress shows whether the recording is done or failed.
    if (m_bDone || !m_strProblem.empty() || m_files.empty() || !m_files.back().format.IsValid()) {
        return S_OK;
    }
    RecordedFile& file = m_files.back();
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData))) {
        return S_OK;
    }
    LONGLONG llFrames = pSample->GetActualDataLength() / file.format.BlockAlign();
    if (m_rtLimit >= 0) {
        // The frames still allowed in this file. With a limit of 10 s, 4 s in finished files and
        // 287,000 frames here at 48,000 Hz, 288,000 - 287,000 leaves 1,000, so a buffer of 4,800
        // is cut to 1,000 and the recording is done.
        const LONGLONG llAllowed =
            file.format.TimeToFrames(m_rtLimit - m_rtFinished) - file.llFrames;
        if (llFrames >= llAllowed) {
            // The allowance can be zero or negative when earlier audio has used up the limit;
            // nothing is written then.
            llFrames = llAllowed > 0 ? llAllowed : 0;
            m_bDone = true;
        }
    }
    const size_t cb = static_cast<size_t>(llFrames) * file.format.BlockAlign();
    if (!m_writer.Write(pData, cb)) {
        // A full file ends the recording normally, with no problem stored; Close finishes it
        // later.
        if (m_writer.IsFull()) {
            m_bDone = true;
            return S_OK;
        }
        // A full disk must not reach Fail, which would remove the file along with the audio that
        // fit.
        if (m_writer.IsOutOfRoom() && !m_writer.IsStandardOutput()) {
            // The recording ends here, and what fit is finished under its name.
            FinishCurrentFile();
            return E_FAIL;
        }
        return Fail(L"cannot write " + ShownName(file.path) + L": " + m_writer.ErrorText());
    }
    // Counted only after a successful write; StartFile and Close take a count of zero to mean a
    // file without audio.
    file.llFrames += llFrames;
    m_meter.Measure(pData, cb);
    return S_OK;
}

HRESULT CRecordRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    // S_OK has the base class render the sample at once; S_FALSE would make it wait for the
    // sample's start time on the clock.
    return S_OK;
}

CRecordRenderer::Progress CRecordRenderer::GetProgress() {
    CAutoLock lock(&m_csFiles);
    Progress progress{m_rtFinished, m_files, m_bDone, m_strProblem};
    // The current file counts only while the writer is open: once finished, its time is already in
    // m_rtFinished and would be counted twice.
    if (!m_files.empty() && m_files.back().format.IsValid() && m_writer.IsOpen()) {
        progress.rtRecorded += m_files.back().format.FramesToTime(m_files.back().llFrames);
    }
    return progress;
}

std::wstring CRecordRenderer::ShownName(const std::wstring& path) {
    return path == STANDARD_OUTPUT ? L"standard output" : path;
}

// Call it with m_csFiles held and a current file in m_files. It may leave m_files empty, which is
// why the other methods test for that before using the last entry.
HRESULT CRecordRenderer::Fail(const std::wstring& problem) {
    m_strProblem = problem + (m_writer.IsStandardOutput() ? L"" : L"; the file was removed");
    m_writer.Abandon();
    m_files.pop_back();
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
}

bool CRecordRenderer::Close(std::wstring* pProblem) {
    CAutoLock lock(&m_csFiles);
    if (m_writer.IsOpen()) {
        // A file that got no audio is removed instead of being left with a header alone.
        if (m_files.back().llFrames == 0) {
            m_writer.Abandon();
            m_files.pop_back();
        } else {
            FinishCurrentFile();
        }
    }
    if (pProblem) {
        *pProblem = m_strProblem;
    }
    // False also when the disk filled up or the rename failed, although the audio recorded until
    // then is kept.
    return m_strProblem.empty();
}
