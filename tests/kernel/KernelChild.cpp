// The child process of the kernel tests: takes hold of a named object as told, reports on its
// standard output and then waits to be killed, or reports what it found and exits.
//   hold-section <name> <size> <byte>  create the section, fill it with <byte>, "ready", wait
//   read-section <name>                 exit with the section's first byte; 200 + error if none
//   churn-section <name> <rounds>       create, map, write and close the section again and
//                                       again: exit 0, or 200 + error
//   hold-mutex <name>                   own the mutex, "ready", wait
//   exit-holding-mutex <name>           own the mutex, then end the process holding it
//   try-mutex <name>                    wait 0 ms on the mutex: exit 0 owned, 1 owned but
//                                       abandoned, 2 timed out; 200 + error if none
//   release-semaphore <name> <count>    open the semaphore and release it by <count>: exit 0,
//                                       or 200 + error
//   answer-semaphore <name> <reply> <n> <n> times: wait for the semaphore (with an event, as the
//                                       channel's readers wait), then release <reply>: exit 0,
//                                       or 200 + error
//   wait-event <name>                   open the event, "waiting", wait for it (with an event,
//                                       as the channel's readers wait): exit 0 when it ended
//                                       the wait, 1 at the time-out, or 200 + error
//   set-reset-event <name>              open the event, set it and reset it at once: exit 0, or
//                                       200 + error
#include "platform/win32.h"
#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring Wide(const char* text) {
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], needed);
    out.resize(static_cast<size_t>(needed) - 1);
    return out;
}

[[noreturn]] void WaitToBeKilled() {
    dv_test::Report("ready");
    for (;;)
        Sleep(INFINITE);
}

int Failed() {
    return 200 + static_cast<int>(GetLastError() % 50);
}

int HoldSection(const std::wstring& name, DWORD size, int fill) {
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    void* view = section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (!view)
        return Failed();
    std::memset(view, fill, size);
    WaitToBeKilled();
}

int ReadSection(const std::wstring& name) {
    HANDLE section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    const void* view = section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (!view)
        return Failed();
    return *static_cast<const unsigned char*>(view);
}

int ChurnSection(const std::wstring& name, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                            name.c_str());
        auto* view =
            section
                ? static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                : nullptr;
        if (!view)
            return Failed();
        ++view[0];
        UnmapViewOfFile(view);
        CloseHandle(section);
    }
    return 0;
}

HANDLE OwnMutex(const std::wstring& name) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex || WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0)
        std::exit(Failed());
    return mutex;
}

int TryMutex(const std::wstring& name) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex)
        return Failed();
    const DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        ReleaseMutex(mutex);
    return result == WAIT_OBJECT_0    ? 0
           : result == WAIT_ABANDONED ? 1
           : result == WAIT_TIMEOUT   ? 2
                                      : 3;
}

int ReleaseNamedSemaphore(const std::wstring& name, LONG count) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, name.c_str());
    if (!semaphore || GetLastError() != ERROR_ALREADY_EXISTS)
        return 200 + static_cast<int>(GetLastError());
    const BOOL released = ReleaseSemaphore(semaphore, count, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(semaphore);
    return released ? 0 : 200 + static_cast<int>(error);
}

int AnswerNamedSemaphore(const std::wstring& name, const std::wstring& replyName, int rounds) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, name.c_str());
    HANDLE reply = CreateSemaphoreW(nullptr, 0, 1, replyName.c_str());
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int code = semaphore && reply && never ? 0 : 200 + static_cast<int>(GetLastError());
    const HANDLE handles[] = {never, semaphore};
    for (int i = 0; i < rounds && code == 0; ++i) {
        if (WaitForMultipleObjects(2, handles, FALSE, 10000) != WAIT_OBJECT_0 + 1 ||
            !ReleaseSemaphore(reply, 1, nullptr))
            code = 200 + static_cast<int>(GetLastError());
    }
    for (HANDLE handle : handles)
        if (handle)
            CloseHandle(handle);
    if (reply)
        CloseHandle(reply);
    return code;
}

HANDLE OpenNamedEvent(const std::wstring& name) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event && GetLastError() != ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return nullptr;
    }
    return event;
}

int WaitForNamedEvent(const std::wstring& name) {
    HANDLE event = OpenNamedEvent(name);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event || !never)
        return Failed();
    dv_test::Report("waiting");
    const HANDLE handles[] = {never, event};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, 10000);
    CloseHandle(never);
    CloseHandle(event);
    return result == WAIT_OBJECT_0 + 1 ? 0 : result == WAIT_TIMEOUT ? 1 : Failed();
}

int SetAndResetNamedEvent(const std::wstring& name) {
    HANDLE event = OpenNamedEvent(name);
    if (!event)
        return Failed();
    const BOOL done = SetEvent(event) && ResetEvent(event);
    CloseHandle(event);
    return done ? 0 : Failed();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 100;
    const std::string command = argv[1];
    const std::wstring name = Wide(argv[2]);
    if (command == "hold-section" && argc == 5)
        return HoldSection(name, static_cast<DWORD>(std::atol(argv[3])), std::atoi(argv[4]));
    if (command == "read-section")
        return ReadSection(name);
    if (command == "churn-section" && argc == 4)
        return ChurnSection(name, std::atoi(argv[3]));
    if (command == "hold-mutex") {
        OwnMutex(name);
        WaitToBeKilled();
    }
    if (command == "exit-holding-mutex") {
        OwnMutex(name);
        return 0;
    }
    if (command == "try-mutex")
        return TryMutex(name);
    if (command == "release-semaphore" && argc == 4)
        return ReleaseNamedSemaphore(name, std::atol(argv[3]));
    if (command == "answer-semaphore" && argc == 5)
        return AnswerNamedSemaphore(name, Wide(argv[3]), std::atoi(argv[4]));
    if (command == "wait-event")
        return WaitForNamedEvent(name);
    if (command == "set-reset-event")
        return SetAndResetNamedEvent(name);
    return 100;
}
