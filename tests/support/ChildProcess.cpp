/*
 * Starts a helper process with its standard streams redirected, collects what it writes, feeds its
 * input, and waits for, suspends or kills it, with one body for Windows and one for Linux. Both
 * constructors create the pipes, start the child, close the child's ends in the parent and only
 * then call the common StartReading. Reader threads move the output into an OutputBuffer, whose
 * mutex and condition variable link them to the thread calling ReadLine or ReadToEnd. Tear-down
 * has a fixed order: kill the child, join the readers, then let Impl close the handles.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program; posix_spawn is given it so that the child gets our
// environment.
extern char** environ;
#else
#include <tlhelp32.h>
#endif

namespace dv_test {

void Report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output to a pipe is usually block buffered, so without the flush the line could
    // stay in the child while the parent's ReadLine runs out of time.
    std::fflush(stdout);
}

// What both systems share: the child's output is drained by a thread of ours into a buffer,
// so a read with a time limit is a plain condition wait and a silent child blocks nobody.
class OutputBuffer {
public:
    void Append(const char* bytes, size_t length) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text.append(bytes, length);
        m_changed.notify_all();
    }

    // Marks the end of the output. Text already buffered stays readable, and waiters wake at once
    // instead of using up their time.
    void Close() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bClosed = true;
        m_changed.notify_all();
    }

    // Takes one complete line off the front. A last piece without a line feed is never returned
    // here, even after Close; it stays buffered for ReadToEnd.
    std::string ReadLine(DWORD milliseconds) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return m_bClosed || m_text.find('\n') != std::string::npos; });
        // Searched again because the wait also ends on a time-out or on Close, with or without a
        // line in the buffer.
        const size_t end = m_text.find('\n');
        if (end == std::string::npos)
            return {};
        std::string line = m_text.substr(0, end);
        // With "ab\r\ncd" buffered, end is 3: the line is "ab\r", four characters are erased and
        // "cd" stays; dropping the carriage return then gives "ab".
        m_text.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    bool ReadToEnd(DWORD milliseconds, std::string* pText) {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool bClosed = m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                [this] { return m_bClosed; });
        // The text is handed over on a time-out too, and the buffer is left empty, so a later call
        // returns only what came after this one.
        pText->swap(m_text);
        m_text.clear();
        return bClosed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_text;
    bool m_bClosed = false;
};

#ifdef _WIN32

namespace {

std::wstring OwnDirectory() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    // Keeps the trailing separator, so that a file name can be appended directly.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Quotes one argument so that the child's runtime splits the command line back into it.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. There they are doubled and one more escapes
        // the quote: one backslash and a quote become three backslashes and a quote. Before
        // another character they are copied unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes come before our closing quote, so they are doubled; otherwise the last
    // would escape that quote and the next argument would run into this one.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

// Owns the handles and the two buffers. Its destructor neither ends the child nor joins the
// readers; ~ChildProcess does both before this object goes.
class ChildProcess::Impl {
public:
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr; // our end of the child's standard output
    HANDLE errors = nullptr; // our end of its standard error, when read apart
    HANDLE input = nullptr;  // our end of the child's standard input
    bool started = false;
    OutputBuffer buffer;
    OutputBuffer errorBuffer;
    std::thread reader;
    std::thread errorReader;

    ~Impl() {
        if (output)
            CloseHandle(output);
        if (errors)
            CloseHandle(errors);
        CloseInput();
        if (started) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }

    // Blocks until some output came; 0 once the child's end is closed.
    static size_t ReadChunk(HANDLE from, char* chunk, size_t size) {
        DWORD got = 0;
        return ReadFile(from, chunk, static_cast<DWORD>(size), &got, nullptr) ? got : 0;
    }

    // Clearing the handle makes a second call harmless, such as the destructor's after an explicit
    // close, and makes later writes return false.
    void CloseInput() {
        if (input) {
            CloseHandle(input);
            input = nullptr;
        }
    }

    bool ReadsErrorsApart() const { return errors != nullptr; }

    bool Write(const std::string& text) {
        DWORD written = 0;
        return input &&
               WriteFile(input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }
};

ChildProcess::ChildProcess(const std::string& helper, const std::vector<std::wstring>& arguments,
                           ChildErrors errors)
    : m_impl(new Impl) {
    const std::wstring name(helper.begin(), helper.end());
    // A path with a drive names an installed program rather than a helper of the build.
    const bool bAbsolute = name.size() > 2 && name[1] == L':';
    const std::wstring path = (bAbsolute ? name : OwnDirectory() + name) + L".exe";
    std::wstring commandLine = Quoted(path);
    for (const auto& argument : arguments)
        commandLine += L" " + Quoted(argument);
    // Makes both ends of each new pipe inheritable; our own end is then taken out of inheritance
    // before the child starts.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childEnd = nullptr;
    HANDLE childInput = nullptr;
    if (!CreatePipe(&m_impl->output, &childEnd, &inheritable, 0))
        return;
    SetHandleInformation(m_impl->output, HANDLE_FLAG_INHERIT, 0);
    if (!CreatePipe(&childInput, &m_impl->input, &inheritable, 0)) {
        CloseHandle(childEnd);
        return;
    }
    // If the child inherited our writing end of its own input, closing ours would not end that
    // input, and it would wait for more.
    SetHandleInformation(m_impl->input, HANDLE_FLAG_INHERIT, 0);
    HANDLE childErrors = nullptr;
    if (errors == ChildErrors::Apart) {
        if (!CreatePipe(&m_impl->errors, &childErrors, &inheritable, 0)) {
            CloseHandle(childEnd);
            CloseHandle(childInput);
            return;
        }
        SetHandleInformation(m_impl->errors, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childEnd;
    // Shared leaves childErrors null, so the child gets the standard error of this process.
    startup.hStdError = errors == ChildErrors::WithOutput ? childEnd
                        : childErrors                     ? childErrors
                                                          : GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
    // must be on for the redirected streams to reach the child.
    m_impl->started = CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &m_impl->process) != FALSE;
    // Only the child holds the writing ends now, so its exit ends our reads.
    CloseHandle(childEnd);
    CloseHandle(childInput);
    if (childErrors)
        CloseHandle(childErrors);
    if (m_impl->started)
        StartReading();
}

bool ChildProcess::Started() const {
    return m_impl->started;
}

bool ChildProcess::Wait(DWORD milliseconds, DWORD* exitCode) {
    if (!m_impl->started ||
        WaitForSingleObject(m_impl->process.hProcess, milliseconds) != WAIT_OBJECT_0)
        return false;
    return GetExitCodeProcess(m_impl->process.hProcess, exitCode) != FALSE;
}

void ChildProcess::Kill() {
    if (!m_impl->started)
        return;
    // The exit code 9 equals the number of SIGKILL, which the Linux Wait reports for a killed
    // child.
    TerminateProcess(m_impl->process.hProcess, 9);
    // TerminateProcess only starts the ending; the wait makes sure the process is gone on return.
    WaitForSingleObject(m_impl->process.hProcess, INFINITE);
}

namespace {

// Suspends (bHold) or resumes every thread of the process; false when one could not be.
bool HoldThreads(DWORD dwProcessId, bool bHold) {
    // The snapshot covers the threads of the whole system whatever process id is passed, so the
    // loop picks out the child's by owner.
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return false;
    bool bAll = true;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore;
         bMore = Thread32Next(hSnapshot, &entry)) {
        if (entry.th32OwnerProcessID != dwProcessId)
            continue;
        HANDLE hThread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        // Both calls return the previous suspend count, or -1 on failure; a thread that could not
        // be opened is counted as failed too. Windows counts suspensions per thread, so two calls
        // of Suspend need two of Resume.
        const DWORD dwCount = hThread == nullptr ? static_cast<DWORD>(-1)
                              : bHold            ? SuspendThread(hThread)
                                                 : ResumeThread(hThread);
        // One failure makes the result false but does not end the loop: the remaining threads are
        // still handled, and those already suspended stay so.
        bAll = bAll && dwCount != static_cast<DWORD>(-1);
        if (hThread != nullptr)
            CloseHandle(hThread);
    }
    CloseHandle(hSnapshot);
    return bAll;
}

} // namespace

bool ChildProcess::Suspend() {
    return m_impl->started && HoldThreads(m_impl->process.dwProcessId, true);
}

bool ChildProcess::Resume() {
    return m_impl->started && HoldThreads(m_impl->process.dwProcessId, false);
}

#else

namespace {

std::string OwnDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return "./";
    // readlink writes no terminating null, so the length it returned bounds the string.
    const std::string self(path, static_cast<size_t>(length));
    return self.substr(0, self.rfind('/') + 1);
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    // The length -1 makes the count include the terminating null: "ab" needs 3, the string is
    // sized to 3 for the call and then cut to 2. A count of 1 is an empty text and 0 a failure;
    // both give an empty string.
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed > 1) {
        out.resize(static_cast<size_t>(needed));
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], needed, nullptr, nullptr);
        out.resize(static_cast<size_t>(needed) - 1);
    }
    return out;
}

} // namespace

class ChildProcess::Impl {
public:
    // Stays -1 unless the child runs and can be waited for; Started tests just this.
    pid_t pid = -1;
    int pidfd = -1;  // readable once the child has ended
    int output = -1; // our end of the child's standard output
    int errors = -1; // our end of its standard error, when read apart
    int input = -1;  // our end of the child's standard input: a socket, so that a write to a
                     // child that has gone fails instead of raising SIGPIPE
    bool reaped = false;
    // The system hands out the status once, so it is kept here for later calls of Wait.
    int status = 0;
    OutputBuffer buffer;
    OutputBuffer errorBuffer;
    std::thread reader;
    std::thread errorReader;

    ~Impl() {
        if (output >= 0)
            close(output);
        if (errors >= 0)
            close(errors);
        CloseInput();
        if (pidfd >= 0)
            close(pidfd);
    }

    static size_t ReadChunk(int from, char* chunk, size_t size) {
        ssize_t got;
        while ((got = read(from, chunk, size)) < 0 && errno == EINTR) {
        }
        // A read error counts as the end of the output, as a closed pipe does.
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

    void CloseInput() {
        if (input >= 0) {
            close(input);
            input = -1;
        }
    }

    bool ReadsErrorsApart() const { return errors >= 0; }

    // The socket may take only part of the text: if 6 of 10 bytes are sent, done is 6 and the next
    // round sends the other 4. A closed input gives false even for an empty text.
    bool Write(const std::string& text) {
        size_t done = 0;
        while (input >= 0 && done < text.size()) {
            const ssize_t sent = send(input, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return input >= 0;
    }
};

ChildProcess::ChildProcess(const std::string& helper, const std::vector<std::wstring>& arguments,
                           ChildErrors errors)
    : m_impl(new Impl) {
    const std::string path = OwnDirectory() + helper;
    std::vector<std::string> words{path};
    for (const auto& argument : arguments)
        words.push_back(Narrow(argument));
    std::vector<char*> argv;
    // The pointers are taken only once words is complete, because growing the vector could move
    // the strings.
    for (auto& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int pipeEnds[2];
    // Close-on-exec keeps our ends out of the child; the copies made by dup2 below do not carry
    // the flag and stay open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    int inputEnds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputEnds) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return;
    }
    // The -1 values remain unless the errors are read apart, and Impl takes them as "no such
    // pipe".
    int errorEnds[2] = {-1, -1};
    if (errors == ChildErrors::Apart && pipe2(errorEnds, O_CLOEXEC) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        close(inputEnds[0]);
        close(inputEnds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (errors == ChildErrors::WithOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    if (errors == ChildErrors::Apart)
        posix_spawn_file_actions_adddup2(&actions, errorEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, inputEnds[1], STDIN_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]); // only the child holds the writing ends now
    // With our copy of the child's end closed, sending fails once the child has gone.
    close(inputEnds[1]);
    if (errorEnds[1] >= 0)
        close(errorEnds[1]);
    // Handed to Impl before the result of the spawn is looked at, so that its destructor closes
    // them after a failed start too.
    m_impl->errors = errorEnds[0];
    m_impl->output = pipeEnds[0];
    m_impl->input = inputEnds[0];
    if (spawned != 0)
        return;
    m_impl->pid = pid;
    // The system call itself: the C library's declaration of it lacks C linkage in C++.
    m_impl->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (m_impl->pidfd < 0) {
        // Without the descriptor Wait could have no time limit, so the child is ended, reaped to
        // leave no zombie, and reported as not started.
        kill(pid, SIGKILL);
        waitpid(pid, &m_impl->status, 0);
        m_impl->pid = -1;
        return;
    }
    StartReading();
}

bool ChildProcess::Started() const {
    return m_impl->pid > 0;
}

bool ChildProcess::Wait(DWORD milliseconds, DWORD* exitCode) {
    if (!Started())
        return false;
    if (!m_impl->reaped) {
        // The descriptor becomes readable when the child ends, not when it is stopped, so waiting
        // for a suspended child runs into the limit.
        pollfd ended{m_impl->pidfd, POLLIN, 0};
        const int limit = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
        int ready;
        while ((ready = poll(&ended, 1, limit)) < 0 && errno == EINTR) {
        }
        if (ready <= 0)
            return false;
        while (waitpid(m_impl->pid, &m_impl->status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the process number may be given to another process; Kill, Suspend and
        // Resume check this flag before they send a signal.
        m_impl->reaped = true;
    }
    // A killed child reports its signal number, as TerminateProcess reports the code given.
    *exitCode = WIFEXITED(m_impl->status) ? static_cast<DWORD>(WEXITSTATUS(m_impl->status))
                                          : static_cast<DWORD>(WTERMSIG(m_impl->status));
    return true;
}

void ChildProcess::Kill() {
    if (!Started() || m_impl->reaped)
        return;
    kill(m_impl->pid, SIGKILL);
    DWORD exitCode = 0;
    // Reaps the child and stores its status, so a Wait after Kill still returns the signal number.
    // SIGKILL ends a suspended child as well.
    Wait(INFINITE, &exitCode);
}

bool ChildProcess::Suspend() {
    return Started() && !m_impl->reaped && kill(m_impl->pid, SIGSTOP) == 0;
}

bool ChildProcess::Resume() {
    return Started() && !m_impl->reaped && kill(m_impl->pid, SIGCONT) == 0;
}

#endif

// Called only after a successful start. The threads hold plain pointers into Impl, which stay
// valid because the destructor joins them first.
void ChildProcess::StartReading() {
    Impl* impl = m_impl.get();
    auto drain = [](auto from, OutputBuffer* pBuffer) {
        char chunk[4096];
        size_t got;
        while ((got = Impl::ReadChunk(from, chunk, sizeof(chunk))) > 0)
            pBuffer->Append(chunk, got);
        // Wakes a caller waiting in ReadLine or ReadToEnd when no more output can come.
        pBuffer->Close();
    };
    impl->reader = std::thread(drain, impl->output, &impl->buffer);
    if (impl->ReadsErrorsApart())
        impl->errorReader = std::thread(drain, impl->errors, &impl->errorBuffer);
}

std::string ChildProcess::ReadLine(DWORD milliseconds) {
    return Started() ? m_impl->buffer.ReadLine(milliseconds) : std::string();
}

// Unless the errors are read apart, nothing fills or closes this buffer, and the call returns
// empty after the full time.
std::string ChildProcess::ReadErrorLine(DWORD milliseconds) {
    return Started() ? m_impl->errorBuffer.ReadLine(milliseconds) : std::string();
}

bool ChildProcess::ReadToEnd(DWORD milliseconds, std::string* pOutput) {
    // Cleared first, so that a child that never started leaves no old text with the caller.
    pOutput->clear();
    return Started() && m_impl->buffer.ReadToEnd(milliseconds, pOutput);
}

bool ChildProcess::WriteLine(const std::string& line) {
    return Started() && m_impl->Write(line + "\n");
}

bool ChildProcess::WriteBytes(const std::string& bytes) {
    return Started() && m_impl->Write(bytes);
}

void ChildProcess::CloseInput() {
    m_impl->CloseInput();
}

ChildProcess::~ChildProcess() {
    Kill(); // which closes the child's outputs and so ends the readers
    // The readers must have ended before m_impl is destroyed: they append to its buffers and read
    // from its handles, and destroying a joinable std::thread terminates the program.
    if (m_impl->reader.joinable())
        m_impl->reader.join();
    if (m_impl->errorReader.joinable())
        m_impl->errorReader.join();
}

} // namespace dv_test
