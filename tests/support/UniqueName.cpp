#include "tests/support/UniqueName.h"

#include "platform/win32.h"

#include <atomic>
#include <random>

namespace dv_test {

std::wstring UniqueName(const std::wstring& prefix) {
    static std::atomic<unsigned> counter{0};
    // A process id may be reused by a later run while a killed earlier one's name lingers.
    static const unsigned runTag = std::random_device{}();
    return prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(runTag) +
           L"-" + std::to_wstring(++counter);
}

} // namespace dv_test
