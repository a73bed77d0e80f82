#include "tests/runtime/RuntimeTestKey.h"

#include <atomic>

RuntimeTestKey::RuntimeTestKey() {
    static std::atomic<int> counter{0};
    m_strPath = L"DravenholtRuntimeTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
}

RuntimeTestKey::~RuntimeTestKey() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, m_strPath.c_str());
    // The shared parent goes when the last test process leaves it empty.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L"DravenholtRuntimeTest");
}
