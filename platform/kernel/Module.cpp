// The module loader: shared objects under the dynamic linker, with the Windows loader's
// reference counting, its DllMain notifications and its view of a module's own exports.
#include "platform/win32.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

constexpr char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};

bool ToUtf8(LPCWSTR text, std::string* out) {
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) {
        return false;
    }
    out->resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &(*out)[0], size, nullptr,
                        nullptr);
    out->pop_back(); // the terminating null the conversion counted
    return true;
}

std::wstring ToWide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    out.pop_back();
    return out;
}

// Why dlopen refused a path: a file that is not ELF is no module at all; anything else (no such
// file, or a module whose own dependencies are missing) is a module not found. A bare name is
// searched by the dynamic linker, not here, so it can only have been not found.
DWORD LoadFailure(const std::string& path) {
    if (path.find('/') == std::string::npos) {
        return ERROR_MOD_NOT_FOUND;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return ERROR_MOD_NOT_FOUND;
    }
    char magic[4] = {};
    file.read(magic, sizeof(magic));
    const bool elf = file.gcount() == sizeof(magic) && std::memcmp(magic, kElfMagic, 4) == 0;
    return elf ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT;
}

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// A symbol of this very module: dlsym also finds what the module's dependencies define, which
// the Windows loader would not give for it.
void* OwnExport(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info;
    if (address == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return holder == own ? address : nullptr;
}

std::string FullPath(void* handle, const std::string& requested) {
    link_map* map = nullptr;
    const std::string loaded =
        dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map->l_name[0] ? map->l_name : requested;
    char* resolved = realpath(loaded.c_str(), nullptr);
    if (resolved == nullptr) {
        return loaded;
    }
    std::string path = resolved;
    std::free(resolved);
    return path;
}

struct LoadedModule {
    std::string path;
    int references = 0;
};

class ModuleTable {
public:
    // Never destroyed: a module may still be freed while the process's statics go away.
    static ModuleTable& Instance() {
        static ModuleTable* table = new ModuleTable;
        return *table;
    }

    HMODULE Load(const std::string& path) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(LoadFailure(path));
            return nullptr;
        }
        auto known = m_modules.find(handle);
        if (known != m_modules.end()) {
            ++known->second.references;
            dlclose(handle); // the table holds one dynamic-linker reference per module
            return handle;
        }
        LoadedModule& module = m_modules[handle];
        module.path = FullPath(handle, path);
        module.references = 1;
        const auto entry = reinterpret_cast<EntryPoint>(OwnExport(handle, "DllMain"));
        if (entry != nullptr && !entry(handle, DLL_PROCESS_ATTACH, nullptr)) {
            // As on Windows, a module that refused its attach is told of its detach and goes.
            entry(handle, DLL_PROCESS_DETACH, nullptr);
            m_modules.erase(handle);
            dlclose(handle);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        return handle;
    }

    BOOL Free(HMODULE handle) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto known = m_modules.find(handle);
        if (known == m_modules.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        if (--known->second.references > 0) {
            return TRUE;
        }
        const auto entry = reinterpret_cast<EntryPoint>(OwnExport(handle, "DllMain"));
        if (entry != nullptr) {
            entry(handle, DLL_PROCESS_DETACH, nullptr);
        }
        m_modules.erase(handle);
        dlclose(handle);
        return TRUE;
    }

    bool IsLoaded(HMODULE handle, std::string* path) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto known = m_modules.find(handle);
        if (known == m_modules.end()) {
            return false;
        }
        if (path != nullptr) {
            *path = known->second.path;
        }
        return true;
    }

private:
    // The loader lock: DllMain runs under it, and may load or free modules itself.
    std::recursive_mutex m_lock;
    std::map<void*, LoadedModule> m_modules; // by dynamic-linker handle, which is the HMODULE
};

} // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path;
    // An empty name would give dlopen's handle of the executable, which is no loaded module.
    if (!ToUtf8(lpLibFileName, &path) || path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return ModuleTable::Instance().Load(path);
}

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    if (hFile != nullptr || dwFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryW(lpLibFileName);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!ModuleTable::Instance().IsLoaded(hModule, nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Values below 0x10000 are export ordinals, which shared objects do not have.
    void* address = reinterpret_cast<std::uintptr_t>(lpProcName) > 0xFFFF
                        ? OwnExport(hModule, lpProcName)
                        : nullptr;
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    return ModuleTable::Instance().Free(hLibModule);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string path;
    if (hModule == nullptr) {
        path = ExecutablePath();
    } else if (!ModuleTable::Instance().IsLoaded(hModule, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (path.empty()) {
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    const std::wstring wide = ToWide(path);
    if (wide.size() < nSize) {
        wide.copy(lpFilename, wide.size());
        lpFilename[wide.size()] = L'\0';
        return static_cast<DWORD>(wide.size());
    }
    // As the system loader does: as much of the name as fits, without a terminating null.
    wide.copy(lpFilename, nSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}
