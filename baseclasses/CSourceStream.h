// An output pin of a CSource with its own streaming thread: while the filter is active the thread
// takes an empty sample from the allocator, has FillBuffer fill it and delivers it, answering the
// thread commands between buffers. A concrete pin fills FillBuffer and its media types.
#pragma once

#include "baseclasses/CAMThread.h"
#include "baseclasses/CBaseOutputPin.h"

class CSource;

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    // Adds itself to the filter; a failure is stored through phr.
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    // Takes itself out of the filter's list.
    ~CSourceStream() override;

    // S_OK delivers the sample; S_FALSE ends the stream; a failure ends it with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;

    // Commits the allocator and starts the thread (connected pins only).
    HRESULT Active() override;
    // Decommits the allocator, then stops and joins the thread.
    HRESULT Inactive() override;

    // The pin's one type when it has no list: GetMediaType(int) answers position 0 with it.
    virtual HRESULT GetMediaType(CMediaType* pMediaType);
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Accepts exactly the type GetMediaType(CMediaType*) gives.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;

    // The thread.
    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();
    virtual HRESULT OnThreadCreate();
    virtual HRESULT OnThreadDestroy();
    virtual HRESULT OnThreadStartPlay();

    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
    using CBasePin::Run;

protected:
    CSource* m_pFilter; // the owning filter, as a CSource

private:
    HRESULT StopThread();
};
