/*
 * Passes events from filters to the application under one mutex. Notify merges the renderers'
 * completions, QueueLocked stores the event and wakes the waiters, and GetEvent takes events out
 * in order. The code that ended the run is kept apart from the queue, so reading events doesn't
 * disturb WaitForCompletion. StartRun has to come before the renderers report, since it forgets
 * earlier completions.
 */
#include "platform/runtime/CGraphEvents.h"

#include <chrono>

namespace {

constexpr LONG kNoNotify = 1; // AM_MEDIAEVENT_NONOTIFY

bool EndsRun(LONG code) {
    return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

} // namespace

CGraphEvents::CGraphEvents() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CGraphEvents::~CGraphEvents() {
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
}

// Unread events of an earlier run stay in the queue; only the completion record starts afresh.
void CGraphEvents::StartRun(size_t renderers) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cRenderers = renderers;
    m_completedBy.clear();
    m_bCompleteSent = false;
    m_lCompletion = 0;
}

void CGraphEvents::Stopped() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_completedBy.clear();
    m_bCompleteSent = false;
    m_lCompletion = 0;
}

// The caller must hold m_lock, which isn't recursive and so can't be taken again here.
void CGraphEvents::QueueLocked(const Event& event) {
    // The first ending code wins: an EC_USERABORT after EC_COMPLETE leaves EC_COMPLETE recorded.
    if (EndsRun(event.m_lCode) && m_lCompletion == 0) {
        m_lCompletion = event.m_lCode;
    }
    if ((m_lNotifyFlags & kNoNotify) != 0) {
        m_changed.notify_all(); // nothing is queued, but a completion wait may end
        return;
    }
    m_queue.push_back(event);
    SetEvent(m_hEvent);
    m_changed.notify_all();
}

HRESULT CGraphEvents::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> guard(m_lock);
    // With the default handling cancelled, each EC_COMPLETE goes through with its own parameters,
    // and the first already ends the run for WaitForCompletion.
    if (code == EC_COMPLETE && m_cancelled.count(EC_COMPLETE) == 0) {
        // Param2 names the renderer, so one that completes twice in a run counts once.
        m_completedBy.insert(param2 != 0 ? param2 : -(++m_lUnnamedCompletions));
        // With two renderers, the first completion makes the set size 1 and is held back, the
        // second makes it 2 and is sent, and later ones are swallowed. Unnamed completions get the
        // keys -1, -2 and so on, so each counts as another renderer.
        if (m_bCompleteSent || m_completedBy.size() < m_cRenderers) {
            return S_OK;
        }
        m_bCompleteSent = true;
        param1 = S_OK;
        param2 = 0;
    }
    QueueLocked({code, param1, param2});
    return S_OK;
}

// The condition is tested before sleeping, so a timeout of 0 is a plain poll, and tested again
// after each wake-up. The mutex is released while waiting, which lets Notify in.
template <class Ready>
bool CGraphEvents::WaitLocked(std::unique_lock<std::mutex>& guard, LONG msTimeout, Ready ready) {
    if (msTimeout < 0) {
        m_changed.wait(guard, ready);
        return true;
    }
    return m_changed.wait_for(guard, std::chrono::milliseconds(msTimeout), ready);
}

HRESULT CGraphEvents::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) {
        return E_POINTER;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    // The reset happens under the same lock as SetEvent, so an event arriving now can't lose its
    // signal.
    if (!WaitLocked(guard, msTimeout, [this] { return !m_queue.empty(); })) {
        // As with the system's graph, the handle stays signalled until a read finds nothing.
        ResetEvent(m_hEvent);
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    const Event event = m_queue.front();
    m_queue.pop_front();
    *code = event.m_lCode;
    *param1 = event.m_lParam1;
    *param2 = event.m_lParam2;
    return S_OK;
}

HRESULT CGraphEvents::WaitForCompletion(LONG msTimeout, LONG* code) {
    if (code == nullptr) {
        return E_POINTER;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    // The code stays set until StartRun or Stopped clears it, so repeated calls return at once.
    if (!WaitLocked(guard, msTimeout, [this] { return m_lCompletion != 0; })) {
        *code = 0;
        return E_ABORT;
    }
    *code = m_lCompletion;
    return S_OK;
}

HRESULT CGraphEvents::SetDefaultHandling(LONG code, bool enabled) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (code != EC_COMPLETE) {
        return S_FALSE; // only EC_COMPLETE has a default handling here
    }
    if (enabled) {
        m_cancelled.erase(code);
    } else {
        m_cancelled.insert(code);
    }
    return S_OK;
}

void CGraphEvents::SetNotifyFlags(LONG flags) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lNotifyFlags = flags;
    // Unread events are dropped for good, but m_lCompletion is kept and completion waits still
    // work.
    if ((flags & kNoNotify) != 0) {
        m_queue.clear();
        ResetEvent(m_hEvent);
    }
}

LONG CGraphEvents::NotifyFlags() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lNotifyFlags;
}
