// Stand-ins for what a graph gives a filter: an event sink (the graph, as far as JoinFilterGraph
// and NotifyEvent need it) and a reference clock whose time the test sets.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

// One Notify call as it was recorded. The parameters stay raw values whose meaning depends on the
// code; with EC_ERRORABORT, for example, the tests read param1 as an HRESULT.
struct GraphEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// A stack object: its reference count is not used for its lifetime.
class FakeGraph : public IFilterGraph, public IMediaEventSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // Both base interfaces derive from IUnknown, so a request for it must settle on one of
        // them. Going through IFilterGraph each time gives callers the same identity pointer.
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Fixed answers that never reach zero, so unbalanced calls go unnoticed here and nothing
    // deletes the object. The graph must outlive the filters that joined it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

    // Filters may call this from a streaming thread while the test thread waits, hence the lock.
    // Events are only ever appended, so a later wait or count still sees them.
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({code, param1, param2});
        m_changed.notify_all();
        return S_OK;
    }

    // Waits up to dwMs for an event with this code; copies it out when found.
    bool WaitForEvent(LONG code, DWORD dwMs, GraphEvent* pEvent = nullptr) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before any waiting, so an event that came earlier is found at
        // once and a timeout of 0 is a plain poll. The first match is copied under the lock and
        // stays in the list: a second wait for the same code finds the same event again. On a
        // timeout *pEvent is left as it was.
        bool found = m_changed.wait_for(lock, std::chrono::milliseconds(dwMs), [&] {
            for (const GraphEvent& e : m_events) {
                if (e.code == code) {
                    if (pEvent != nullptr) {
                        *pEvent = e;
                    }
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    size_t CountOf(LONG code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const GraphEvent& e : m_events) {
            n += e.code == code ? 1 : 0;
        }
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<GraphEvent> m_events;
};

// A clock that stands still until the test moves it; advises fire when their time is reached.
class FakeClock : public IReferenceClock {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
            *ppv = static_cast<IReferenceClock*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0 for a clock on the stack, and reaching 0 destroys nothing. It exists
    // so that a test can check through References() that a filter let go of the clock.
    ULONG STDMETHODCALLTYPE AddRef() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<ULONG>(++m_cRef);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<ULONG>(--m_cRef);
    }

    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pTime = m_now;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                         HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Incrementing first makes 1 the first cookie, which leaves 0 free to mean no advise.
        const DWORD_PTR cookie = ++m_lastCookie;
        // Both times add up to one absolute due time: base 200000 and stream time 500000 are due
        // at 700000, so a clock standing at 600000 leaves the advise pending.
        m_advises[cookie] = {baseTime + streamTime, reinterpret_cast<HANDLE>(hEvent)};
        *pdwAdviseCookie = cookie;
        // A time already reached must signal here, since the clock may never be moved again and
        // the waiter would hang. The cookie returned is then already spent.
        FireDue();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                             DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // S_FALSE covers a cookie that has fired as well as one that was never given out.
        return m_advises.erase(dwAdviseCookie) == 1 ? S_OK : S_FALSE;
    }

    void SetTime(REFERENCE_TIME now) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now = now;
        FireDue();
    }
    size_t PendingAdvises() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_advises.size();
    }
    LONG References() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cRef;
    }

private:
    struct Advise {
        REFERENCE_TIME due;
        HANDLE hEvent;
    };
    // Call with m_mutex held; it is not recursive, so this must not lock it again. An advise due
    // exactly now fires, and each fires once because it is erased with its signal. Events are
    // signalled in cookie order, not in order of due time.
    void FireDue() {
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            if (it->second.due <= m_now) {
                SetEvent(it->second.hEvent);
                // erase returns the next entry; the old iterator is no longer valid.
                it = m_advises.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    LONG m_cRef = 0;
    REFERENCE_TIME m_now = 0;
    DWORD_PTR m_lastCookie = 0;
    std::map<DWORD_PTR, Advise> m_advises;
};
