// Loadable modules: shared objects loaded by path, their exported functions and their file
// names. A module that exports DllMain(HINSTANCE, DWORD, LPVOID) is told of its first load and
// its last unload, as on Windows; it is never told of threads.
#pragma once

#include "platform/linux/types.h"

using FARPROC = INT_PTR(WINAPI*)();

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

// The path is used as given (a name without a slash is searched as the dynamic linker searches).
// A second load of a loaded module counts one more reference and returns the same handle.
// NULL with ERROR_MOD_NOT_FOUND for a missing file, ERROR_BAD_EXE_FORMAT for a file that is no
// loadable module, ERROR_DLL_INIT_FAILED when DllMain refused the attach.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// Only with hFile NULL and dwFlags 0 (else ERROR_INVALID_PARAMETER): the same as LoadLibraryW.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Functions the module itself defines, not those of the modules it depends on; NULL with
// ERROR_PROC_NOT_FOUND for a missing name, ERROR_MOD_NOT_FOUND for an unknown handle.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The last FreeLibrary of a module calls its DllMain with DLL_PROCESS_DETACH, then unloads it.
BOOL FreeLibrary(HMODULE hLibModule);
// The full path of a loaded module, or of the executable for NULL. A path that does not fit
// fills all nSize characters, unterminated; the result is then nSize with
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Always TRUE: no module is ever told of threads.
BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
