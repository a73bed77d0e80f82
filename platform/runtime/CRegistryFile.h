// The file that holds the registry: where it is, how it is read, and how a change is written
// so that concurrent writers in any process never lose each other's changes.
#pragma once

#include "platform/runtime/CRegistryTree.h"

#include <string>

class CRegistryFile {
public:
    // DRAVENHOLT_REGISTRY if set, else the per-user data directory.
    static std::string Location();

    // Reads the current tree; a missing file is an empty registry. Returns a Win32 error.
    static LONG Load(CRegistryTree& tree);

    // Holds the writers' lock for the life of the object.
    class CWriteLock {
    public:
        CWriteLock();
        ~CWriteLock();
        CWriteLock(const CWriteLock&) = delete;
        CWriteLock& operator=(const CWriteLock&) = delete;
        LONG Result() const { return m_lResult; }

    private:
        int m_fd = -1;
        LONG m_lResult;
    };

    // Replaces the file with the tree in one rename; the caller holds a CWriteLock.
    static LONG Save(const CRegistryTree& tree);
};
