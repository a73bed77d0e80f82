/*
 * Loads the module from the test executable's directory, resolves its four entry points and
 * forwards calls to them. Construction ends either with the library loaded and all four pointers
 * set or with a null handle, so Loaded() has to be checked before an entry point is called: the
 * forwarding methods do not test their pointers.
 */
#include "tests/module/ModuleFile.h"

namespace dv_test {

namespace {

// void (*)() is the conversion between function types that says the export's type is known.
template <class Entry> Entry ExportOf(HMODULE hModule, LPCSTR name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, name)));
}

std::wstring ModuleFileName(HMODULE hModule) {
    WCHAR szPath[MAX_PATH] = {};
    const DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
    // A truncated path is reported as the full buffer size, so a length of MAX_PATH counts as
    // failure and gives an empty string.
    return cch > 0 && cch < MAX_PATH ? std::wstring(szPath, cch) : std::wstring();
}

} // namespace

std::wstring ModulePathBesideExecutable() {
    const std::wstring self = ModuleFileName(nullptr);
    const std::string name = DV_MODULE_FILE;
    return self.substr(0, self.find_last_of(L"\\/") + 1) + std::wstring(name.begin(), name.end());
}

ModuleFile::ModuleFile() : m_hModule(LoadLibraryW(ModulePathBesideExecutable().c_str())) {
    if (m_hModule == nullptr) {
        return;
    }
    m_pfnRegister = ExportOf<ServerEntry>(m_hModule, "DllRegisterServer");
    m_pfnUnregister = ExportOf<ServerEntry>(m_hModule, "DllUnregisterServer");
    m_pfnCanUnloadNow = ExportOf<ServerEntry>(m_hModule, "DllCanUnloadNow");
    m_pfnGetClassObject = ExportOf<ClassObjectEntry>(m_hModule, "DllGetClassObject");
    if (!m_pfnRegister || !m_pfnUnregister || !m_pfnCanUnloadNow || !m_pfnGetClassObject) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

ModuleFile::~ModuleFile() {
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
    }
}

std::wstring ModuleFile::Path() const {
    return ModuleFileName(m_hModule);
}

HRESULT ModuleFile::RegisterServer() const {
    return m_pfnRegister();
}

HRESULT ModuleFile::UnregisterServer() const {
    return m_pfnUnregister();
}

HRESULT ModuleFile::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    return m_pfnGetClassObject(rclsid, riid, ppv);
}

HRESULT ModuleFile::CanUnloadNow() const {
    return m_pfnCanUnloadNow();
}

} // namespace dv_test
