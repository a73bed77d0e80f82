// Threads and process identity. A thread handle is signalled once the thread has ended.
#pragma once

#include "platform/linux/handles.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID lpThreadParameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

// CREATE_SUSPENDED is refused (ERROR_NOT_SUPPORTED); dwStackSize only ever enlarges the stack.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// A handle that is signalled once the process has ended; NULL (ERROR_INVALID_PARAMETER) for a
// process that is not running. Only SYNCHRONIZE access is of use here.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
