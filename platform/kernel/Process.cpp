// Handles on other processes, for the one question the channel asks of them: does the process
// still run. A handle is signalled once the process has ended (a zombie that nobody has reaped
// yet has ended too).
#include "HandleTable.h"
#include "KernelObject.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace dv_kernel {
namespace {

// The state letter of /proc/<pid>/stat, after the name in parentheses; 0 when unreadable.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    const std::string::size_type close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

bool IsRunning(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    const char state = ProcessState(pid);
    return state != 'Z' && state != 'X';
}

class Process : public Waitable {
public:
    explicit Process(pid_t pid) : m_pid(pid) {}

    bool TryTakeLocked(bool* abandoned) override {
        *abandoned = false;
        return !IsRunning(m_pid);
    }
    // Its end is nothing this process is told of: waits re-check it in short steps.
    bool ChangesElsewhere() const override { return true; }

private:
    const pid_t m_pid;
};

} // namespace
} // namespace dv_kernel

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
    const auto pid = static_cast<pid_t>(dwProcessId);
    if (pid <= 0 || !dv_kernel::IsRunning(pid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dv_kernel::InsertHandle(std::make_shared<dv_kernel::Process>(pid));
}
