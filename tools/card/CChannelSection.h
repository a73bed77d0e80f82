// The card's section opened and mapped for looking, never for joining: the view, the header
// mutex and, where the writer announces one, its presence mutex, all opened and none created.
// A one-shot look opens it and lets it go; the panel keeps it between looks while its writer
// stays, since every open, map and close is a call into the system.
//
// Holding the section keeps its name: a next writer cannot make its own under that name until
// this is closed, so a keeper lets go as soon as the writer has left (CCardWatcher).
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "tools/card/CNamedMutex.h"

#include <string>

class CChannelSection {
public:
    CChannelSection() = default;
    ~CChannelSection() { Close(); }
    CChannelSection(const CChannelSection&) = delete;
    CChannelSection& operator=(const CChannelSection&) = delete;

    // Opens and maps the section pszSectionName ("X64" and the channel's name) with its mutexes.
    // S_OK; the code of ERROR_FILE_NOT_FOUND when the section does not exist (or its header
    // mutex does not); E_INVALIDARG for a name the objects' names cannot be made of; the code of
    // the system's error otherwise. Closed first when open.
    HRESULT Open(LPCWSTR pszSectionName);
    void Close();
    bool IsOpen() const { return m_pView != nullptr; }

    const std::wstring& Name() const { return m_name; }
    const BYTE* View() const { return m_pView; }
    SIZE_T ViewBytes() const { return m_cbView; }
    const CNamedMutex& HeaderMutex() const { return m_header; }

    // Whether the writer's presence mutex could be opened: only then can WriterHasEnded tell.
    bool CanTellWriterEnded() const { return m_presence.IsOpen(); }
    // The writer's presence mutex is held by no one: a writer that announced its presence has
    // ended, with or without a Close. A call into the system, never a wait.
    bool WriterHasEnded() const;

private:
    std::wstring m_name;
    HANDLE m_hSection = nullptr;
    const BYTE* m_pView = nullptr;
    SIZE_T m_cbView = 0;
    CNamedMutex m_header;
    CNamedMutex m_presence;
};
