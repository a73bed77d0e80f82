// What a floor recorder sleeps on until a word it watches moves on. Natively it is the word's
// own futex: the cheapest wake-up there is, and one wake reaches every recorder asleep on a
// shared word. Under Windows it is an auto-reset event of the recorder's own, since Wine gives no
// futex across processes: the writer sets each recorder's.
#pragma once

#include "platform/win32.h"

#include <atomic>
#include <cstdint>
#include <string>

class CFloorWake {
public:
    CFloorWake() = default;
    ~CFloorWake();
    CFloorWake(const CFloorWake&) = delete;
    CFloorWake& operator=(const CFloorWake&) = delete;

    // How many wake-ups the writer must give for nRecorders recorders asleep on one shared word.
    static int WakesFor(int nRecorders);

    // Watches *pWord. name: the event's, when other processes wake it (created or opened);
    // empty for a wake-up within the process. False when the event cannot be made.
    bool Open(std::atomic<std::uint32_t>* pWord, const std::wstring& name);
    // After the word has moved on: wakes whoever sleeps on it.
    void Wake();
    // The word's value once it differs from ulSeen, or ulSeen when dwMs passed first.
    std::uint32_t WaitPast(std::uint32_t ulSeen, DWORD dwMs);

private:
    std::atomic<std::uint32_t>* m_pWord = nullptr;
#ifdef _WIN32
    HANDLE m_hEvent = nullptr;
#else
    bool m_bShared = false;
#endif
};
