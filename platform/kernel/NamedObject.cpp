#include "NamedObject.h"

#include "ObjectName.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dv_kernel {
namespace {

constexpr std::uint32_t kReady = 0x52445659; // set last, once the object is fully made

DWORD Win32ErrorOf(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case ENOMEM:
    case EFBIG:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::nullptr_t FailWith(DWORD error) {
    SetLastError(error);
    return nullptr;
}

int Lock(int fd, int operation) {
    int result;
    while ((result = flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result;
}

// Whether the open object is still the one its name leads to (not removed, not replaced).
bool StillNamed(int fd, const std::string& posixName) {
    struct stat held {};
    if (fstat(fd, &held) != 0 || held.st_nlink == 0)
        return false;
    const int again = shm_open(posixName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (again < 0)
        return false;
    struct stat named {};
    const bool same =
        fstat(again, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    close(again);
    return same;
}

void PauseForMaker() {
    timespec step{0, 1000000L};
    nanosleep(&step, nullptr);
}

ControlBlock* MapControl(int fd) {
    void* page =
        mmap(nullptr, NamedObject::DataOffset(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return page == MAP_FAILED ? nullptr : static_cast<ControlBlock*>(page);
}

// Sizes, commits and fills in a fresh object; the memory is committed now so that running out
// of it is an error here and not a crash on first touch later.
ControlBlock* Make(int fd, NamedObject::Kind kind, const NewObject& made, DWORD* error) {
    const std::uint64_t dataSize = made.dataSize;
    const std::uint64_t offset = NamedObject::DataOffset();
    if (dataSize > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const auto total = static_cast<off_t>(offset + dataSize);
    if (ftruncate(fd, total) != 0) {
        *error = Win32ErrorOf(errno);
        return nullptr;
    }
    const int committed = posix_fallocate(fd, 0, total);
    if (committed != 0) {
        *error = Win32ErrorOf(committed);
        return nullptr;
    }
    ControlBlock* control = MapControl(fd);
    if (!control) {
        *error = Win32ErrorOf(errno);
        return nullptr;
    }
    control->kind = kind;
    control->dataSize = dataSize;
    if (kind == NamedObject::kMutex && !InitMutexCell(&control->mutex, true)) {
        munmap(control, offset);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    control->semaphore.count.store(made.initialCount);
    control->semaphore.maximum = made.maximumCount;
    control->event.signalled.store(made.signalled ? 1 : 0);
    control->event.manualReset = made.manualReset ? 1 : 0;
    control->state.store(kReady);
    return control;
}

enum class Outcome { kDone, kRetry, kFailed };

// Makes the object under a name this process has just created exclusively.
Outcome MakeNamed(int fd, const std::string& posixName, NamedObject::Kind kind,
                  const NewObject& made, ControlBlock** control, DWORD* error) {
    if (!StillNamed(fd, posixName))
        return Outcome::kRetry; // an opener took it for abandoned before we held it
    *control = Make(fd, kind, made, error);
    if (*control)
        return Outcome::kDone;
    shm_unlink(posixName.c_str());
    return Outcome::kFailed;
}

// Only objects of this user that nobody else may open are ours to join, or to remove.
bool IsPrivateToThisUser(int fd, DWORD* error) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = Win32ErrorOf(errno);
        return false;
    }
    if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

// Done while some other holder keeps the object (this one then holds it too); else the
// object is removed and the open has to start again.
Outcome HoldUnlessAbandoned(int fd, const std::string& posixName, DWORD* error) {
    // Alone on it (the exclusive lock is granted): every holder died, or a maker died before
    // it was done. Remove it while holding it exclusively, so that nobody can join it.
    if (Lock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (StillNamed(fd, posixName) && shm_unlink(posixName.c_str()) != 0 && errno != ENOENT) {
            *error = Win32ErrorOf(errno);
            return Outcome::kFailed;
        }
        return Outcome::kRetry;
    }
    // The failed conversion may have dropped the shared lock: take it again and re-check.
    if (Lock(fd, LOCK_SH) != 0 || !StillNamed(fd, posixName))
        return Outcome::kRetry;
    return Outcome::kDone;
}

// Maps the first page of a held object once its maker is done with it.
Outcome MapReadyControl(int fd, NamedObject::Kind kind, ControlBlock** control, DWORD* error) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = Win32ErrorOf(errno);
        return Outcome::kFailed;
    }
    if (static_cast<std::uint64_t>(status.st_size) < NamedObject::DataOffset()) {
        PauseForMaker();
        return Outcome::kRetry;
    }
    *control = MapControl(fd);
    if (!*control) {
        *error = Win32ErrorOf(errno);
        return Outcome::kFailed;
    }
    if ((*control)->state.load() != kReady) {
        munmap(*control, NamedObject::DataOffset());
        PauseForMaker();
        return Outcome::kRetry;
    }
    if ((*control)->kind != kind) {
        munmap(*control, NamedObject::DataOffset());
        *error = ERROR_INVALID_HANDLE; // the name belongs to an object of another kind
        return Outcome::kFailed;
    }
    return Outcome::kDone;
}

// Joins an object some other handle made, unless its holders are all gone.
Outcome JoinExisting(int fd, const std::string& posixName, NamedObject::Kind kind,
                     ControlBlock** control, DWORD* error) {
    if (!StillNamed(fd, posixName))
        return Outcome::kRetry;
    if (!IsPrivateToThisUser(fd, error))
        return Outcome::kFailed;
    const Outcome held = HoldUnlessAbandoned(fd, posixName, error);
    if (held != Outcome::kDone)
        return held;
    return MapReadyControl(fd, kind, control, error);
}

std::shared_ptr<NamedObject> OpenPosix(const std::string& posixName, NamedObject::Kind kind,
                                       bool create, const NewObject& made, bool* created) {
    for (;;) {
        int fd = -1;
        bool making = false;
        if (create) {
            fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            making = fd >= 0;
            if (!making && errno != EEXIST)
                return FailWith(Win32ErrorOf(errno));
        }
        if (!making) {
            fd = shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0 && errno == ENOENT && create)
                continue; // removed since our create found it: try to make it again
            if (fd < 0)
                return FailWith(Win32ErrorOf(errno));
        }
        ControlBlock* control = nullptr;
        DWORD error = ERROR_GEN_FAILURE;
        Outcome outcome = Outcome::kFailed;
        if (Lock(fd, LOCK_SH) != 0)
            error = Win32ErrorOf(errno);
        else if (making)
            outcome = MakeNamed(fd, posixName, kind, made, &control, &error);
        else
            outcome = JoinExisting(fd, posixName, kind, &control, &error);
        if (outcome == Outcome::kDone) {
            *created = making;
            return std::make_shared<NamedObject>(fd, posixName, control);
        }
        close(fd);
        if (outcome == Outcome::kFailed)
            return FailWith(error);
    }
}

// One object per name in this process, so that all its handles share one mapping and one
// lock. Entries are weak: the object goes with its last handle, and the entry is replaced or
// pruned later (an object's destructor never takes this lock).
class Registry {
public:
    std::shared_ptr<NamedObject> Open(const std::string& posixName, NamedObject::Kind kind,
                                      bool create, const NewObject& made, bool* created) {
        std::shared_ptr<NamedObject> object;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            object = m_objects[posixName].lock();
            if (!object) {
                Prune();
                object = OpenPosix(posixName, kind, create, made, created);
                if (!object) {
                    m_objects.erase(posixName);
                    return nullptr;
                }
                m_objects[posixName] = object;
                return object;
            }
        }
        // Released outside the lock: this may be the last reference.
        if (object->Control()->kind != kind)
            return FailWith(ERROR_INVALID_HANDLE);
        *created = false;
        return object;
    }

private:
    void Prune() {
        for (auto it = m_objects.begin(); it != m_objects.end();)
            it = it->second.expired() ? m_objects.erase(it) : std::next(it);
    }

    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<NamedObject>> m_objects;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

std::uint64_t NamedObject::DataOffset() {
    static const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

NamedObject::NamedObject(int descriptor, std::string posixName, ControlBlock* control)
    : m_fd(descriptor), m_posixName(std::move(posixName)),
      m_control(control, [](ControlBlock* page) { munmap(page, DataOffset()); }) {}

NamedObject::~NamedObject() {
    // The last holder anywhere removes the name; the exclusive lock proves it is the last.
    if (!m_posixName.empty() && Lock(m_fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(m_fd, m_posixName))
        shm_unlink(m_posixName.c_str());
    close(m_fd);
}

std::shared_ptr<NamedObject> NamedObject::Open(LPCWSTR name, Kind kind, bool create,
                                               const NewObject& made, bool* created) {
    const std::string posixName = PosixObjectName(name);
    if (posixName.empty())
        return nullptr;
    return TheRegistry().Open(posixName, kind, create, made, created);
}

std::shared_ptr<NamedObject> NamedObject::MakeUnnamed(Kind kind, const NewObject& made) {
    const int fd = memfd_create("dv-unnamed", MFD_CLOEXEC);
    if (fd < 0)
        return FailWith(Win32ErrorOf(errno));
    DWORD error = ERROR_GEN_FAILURE;
    ControlBlock* control = Make(fd, kind, made, &error);
    if (!control) {
        close(fd);
        return FailWith(error);
    }
    return std::make_shared<NamedObject>(fd, std::string(), control);
}

std::shared_ptr<Mutex> OpenNamedMutex(LPCWSTR name, bool create, bool* created) {
    auto object = NamedObject::Open(name, NamedObject::kMutex, create, NewObject{0, 0, 0}, created);
    if (!object)
        return nullptr;
    MutexCell* cell = &object->Control()->mutex;
    std::shared_ptr<void> memory = object->ControlMapping();
    return std::make_shared<Mutex>(cell, std::move(memory), std::move(object), true);
}

} // namespace dv_kernel
