// The filter graph's event queue: what filters send through IMediaEventSink and what the
// application reads through IMediaEventEx. EC_COMPLETE is handled by default: the application
// gets one when every renderer of the run has sent its own.
#pragma once

#include "platform/win32.h"
#include "platform/directshow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

class CGraphEvents {
public:
    CGraphEvents();
    ~CGraphEvents();
    CGraphEvents(const CGraphEvents&) = delete;
    CGraphEvents& operator=(const CGraphEvents&) = delete;

    // A new run from stopped: the renderers whose EC_COMPLETE the application waits for.
    void StartRun(size_t renderers);
    void Stopped();

    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2);
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout);
    // Waits for the run to end: EC_COMPLETE, EC_ERRORABORT or EC_USERABORT reaching the
    // application. The event stays in the queue.
    HRESULT WaitForCompletion(LONG msTimeout, LONG* code);
    HRESULT SetDefaultHandling(LONG code, bool enabled);
    void SetNotifyFlags(LONG flags);
    LONG NotifyFlags();
    // Manual reset: set when an event is queued, reset by a GetEvent that finds none.
    HANDLE Handle() const { return m_hEvent; }

private:
    struct Event {
        LONG m_lCode;
        LONG_PTR m_lParam1;
        LONG_PTR m_lParam2;
    };

    void QueueLocked(const Event& event);
    // Waits on m_changed until ready() holds or the time is up; msTimeout < 0 waits forever.
    template <class Ready>
    bool WaitLocked(std::unique_lock<std::mutex>& guard, LONG msTimeout, Ready ready);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Event> m_queue;
    std::set<LONG> m_cancelled;         // codes whose default handling the application turned off
    std::set<LONG_PTR> m_completedBy;   // renderers that have sent EC_COMPLETE in this run
    LONG_PTR m_lUnnamedCompletions = 0; // EC_COMPLETEs that named no renderer
    size_t m_cRenderers = 0;
    bool m_bCompleteSent = false; // the application has had this run's EC_COMPLETE
    LONG m_lCompletion = 0;       // the code that ended the run, 0 while it goes on
    LONG m_lNotifyFlags = 0;
    HANDLE m_hEvent;
};
