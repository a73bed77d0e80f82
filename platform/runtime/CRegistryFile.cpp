/*
 * Keeps the registry tree in one text file under a path taken from the environment. A change runs
 * in a fixed order: construct a CWriteLock and check its Result, Load the tree, alter it, then
 * Save it while the lock is still held. Loading only after the lock is taken is what keeps another
 * writer's change from being lost. Readers need no lock, because Save swaps in a finished file by
 * rename.
 */
#include "platform/runtime/CRegistryFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates every missing directory above the file.
bool MakeParentDirectories(const std::string& file) {
    // The search starts at 1 to skip a leading slash: "/a/b/f" makes "/a", then "/a/b", and leaves
    // "f" alone.
    for (size_t cut = file.find('/', 1); cut != std::string::npos; cut = file.find('/', cut + 1)) {
        std::string dir = file.substr(0, cut);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

LONG ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ERROR_CANTREAD;
        }
        if (got == 0) {
            return ERROR_SUCCESS;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the text, so the loop goes on from done. A result of 0
        // counts as failure, or the loop might never end.
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

} // namespace

std::string CRegistryFile::Location() {
    const char* chosen = std::getenv("DRAVENHOLT_REGISTRY");
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the file's place would then depend on the working
    // directory.
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/dravenholt/registry";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/dravenholt/registry";
}

LONG CRegistryFile::Load(CRegistryTree& tree) {
    std::string path = Location();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            tree = CRegistryTree();
            return ERROR_SUCCESS;
        }
        return ERROR_CANTOPEN;
    }
    std::string text;
    LONG result = ReadAll(fd, text);
    close(fd);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    // A damaged file is reported, never repaired or overwritten: a write needs a good read first.
    return tree.Parse(text) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

CRegistryFile::CWriteLock::CWriteLock() : m_lResult(ERROR_CANTOPEN) {
    // The lock sits on a file of its own because Save replaces the registry file: a lock on that
    // would stay with the old file while the next writer locked the new one.
    std::string lockPath = Location() + ".lock";
    if (!MakeParentDirectories(lockPath)) {
        return;
    }
    m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        return;
    }
    int locked;
    do {
        // Each CWriteLock opens the file anew, so two in one process exclude each other too; a
        // thread that takes a second while holding the first waits forever.
        locked = flock(m_fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    m_lResult = locked == 0 ? ERROR_SUCCESS : ERROR_CANTOPEN;
}

CRegistryFile::CWriteLock::~CWriteLock() {
    if (m_fd >= 0) {
        close(m_fd); // releases the lock
    }
}

LONG CRegistryFile::Save(const CRegistryTree& tree) {
    std::string path = Location();
    std::string temporary = path + ".new";
    // One fixed temporary name is enough since the lock admits one writer at a time, and O_TRUNC
    // clears what an interrupted save left behind.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return ERROR_CANTWRITE;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool written = WriteAll(fd, tree.Serialize()) && fsync(fd) == 0;
    // close stands first so that the descriptor is closed even when writing failed.
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}
