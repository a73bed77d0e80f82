// C library files opened by wide paths, with their error numbers kept for the messages.
#include "tools/wav/CFile.h"

#include "tools/console/Text.h"

#include "platform/win32.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::FILE* OpenPath(const std::wstring& path, const wchar_t* mode) {
    return _wfopen(path.c_str(), mode);
}
#else
// Linux file names are bytes; the tool's wide names are their UTF-8 reading.
std::FILE* OpenPath(const std::wstring& path, const wchar_t* mode) {
    const std::string narrowMode(mode, mode + std::wcslen(mode));
    return std::fopen(ToUtf8(path).c_str(), narrowMode.c_str());
}
#endif

// Both variants take 64-bit offsets, since a plain long may end at 2 GiB.
bool SeekTo(std::FILE* pFile, std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(pFile, offset, origin) == 0;
#else
    return fseeko(pFile, static_cast<off_t>(offset), origin) == 0;
#endif
}

std::int64_t Position(std::FILE* pFile) {
#ifdef _WIN32
    return _ftelli64(pFile);
#else
    return static_cast<std::int64_t>(ftello(pFile));
#endif
}

// Whether the disk that holds the file at path has no room left for this user.
bool DiskIsFull(const std::wstring& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash + 1);
    ULARGE_INTEGER free = {};
    return GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) && free.QuadPart == 0;
#else
    struct statvfs disk;
    return statvfs(ToUtf8(path).c_str(), &disk) == 0 && disk.f_bavail == 0;
#endif
}

} // namespace

// A failure to write the last buffered data is lost here; a writer that must know calls Close
// itself and looks at the result.
CFile::~CFile() {
    Close();
}

bool CFile::OpenStandardInput() {
    return OpenStandard(stdin);
}

bool CFile::OpenStandardOutput() {
    return OpenStandard(stdout);
}

bool CFile::OpenStandard(std::FILE* pStream) {
    Close();
    m_iError = 0;
    m_strWrittenPath.clear();
#ifdef _WIN32
    // Text mode would turn every byte 10 of the audio into 13 10.
    if (_setmode(_fileno(pStream), _O_BINARY) == -1) {
        return Fail();
    }
#endif
    m_pFile = pStream;
    m_bStandard = true;
    return true;
}

bool CFile::IsSeekable() const {
    if (!m_pFile) {
        return false;
    }
    // A standard stream handed over part way, or opened to append, would have its earlier
    // bytes overwritten by a seek to the start.
    if (m_bStandard && Position(m_pFile) != 0) {
        return false;
    }
#ifdef _WIN32
    const HANDLE hFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_pFile)));
    return hFile != INVALID_HANDLE_VALUE && GetFileType(hFile) == FILE_TYPE_DISK;
#else
    // With O_APPEND the system puts every write at the end of the file whatever the position, so
    // seeking back to rewrite earlier bytes would not work.
    struct stat info;
    return fstat(fileno(m_pFile), &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) &&
           (fcntl(fileno(m_pFile), F_GETFL) & O_APPEND) == 0;
#endif
}

bool CFile::OpenForReading(const std::wstring& path) {
    return Open(path, L"rb", false);
}

bool CFile::Create(const std::wstring& path) {
    return Open(path, L"w+b", true);
}

bool CFile::OpenForUpdate(const std::wstring& path) {
    return Open(path, L"r+b", true);
}

bool CFile::Open(const std::wstring& path, const wchar_t* mode, bool bWriting) {
    Close();
    m_iError = 0;
    m_strWrittenPath.clear();
    m_pFile = OpenPath(path, mode);
    if (!m_pFile) {
        return Fail();
    }
    if (bWriting) {
        m_strWrittenPath = path;
    }
    return true;
}

size_t CFile::Read(void* pBuffer, size_t cb) {
    if (cb == 0) {
        return 0;
    }
    const size_t got = std::fread(pBuffer, 1, cb, m_pFile);
    // A short count alone may just be the end of the file; only the stream's error flag makes it a
    // failure.
    if (got < cb && std::ferror(m_pFile)) {
        Fail();
    }
    return got;
}

bool CFile::Write(const void* pData, size_t cb) {
    if (cb == 0) {
        return true;
    }
    // Success means that the C library took the bytes, perhaps only into its buffer. A full disk
    // may not show until Flush or Close.
    return std::fwrite(pData, 1, cb, m_pFile) == cb || Fail();
}

bool CFile::Seek(std::int64_t offset) {
    return SeekTo(m_pFile, offset, SEEK_SET) || Fail();
}

// Works by seeking to the end and back, so it needs a seekable file. If the way back fails, the
// size is withheld too, because the next read or write would happen at the wrong place.
std::int64_t CFile::Size() {
    const std::int64_t here = Position(m_pFile);
    if (here < 0 || !SeekTo(m_pFile, 0, SEEK_END)) {
        Fail();
        return -1;
    }
    const std::int64_t size = Position(m_pFile);
    if (!SeekTo(m_pFile, here, SEEK_SET)) {
        Fail();
        return -1;
    }
    return size;
}

bool CFile::Flush() {
    return std::fflush(m_pFile) == 0 || Fail();
}

bool CFile::Truncate(std::int64_t cb) {
    if (!Flush()) {
        return false;
    }
#ifdef _WIN32
    const HANDLE hFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_pFile)));
    LARGE_INTEGER size;
    size.QuadPart = cb;
    if (!SetFilePointerEx(hFile, size, nullptr, FILE_BEGIN) || !SetEndOfFile(hFile)) {
        errno = EIO;
        return Fail();
    }
#else
    if (ftruncate(fileno(m_pFile), static_cast<off_t>(cb)) != 0) {
        return Fail();
    }
#endif
    return Seek(cb);
}

bool CFile::Close() {
    if (!m_pFile) {
        return true;
    }
    // fclose gives up the stream even when it fails, so the pointer is cleared in either case and
    // a second Close does nothing. A standard stream belongs to the process and stays open.
    const bool closed = m_bStandard ? std::fflush(m_pFile) == 0 : std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    m_bStandard = false;
    return closed || Fail();
}

bool CFile::Fail() {
    // A failure the C library gave no number for still reads as an input/output error.
    m_iError = errno != 0 ? errno : EIO;
    // Wine's C library names a disk that filled part way through a write EINVAL, with no error
    // of the system's: the disk itself tells.
    if (!IsOutOfRoom() && !m_strWrittenPath.empty() && DiskIsFull(m_strWrittenPath)) {
        m_iError = ENOSPC;
    }
    return false;
}

bool CFile::IsOutOfRoom() const {
#ifdef EDQUOT
    if (m_iError == EDQUOT) {
        return true;
    }
#endif
    return m_iError == ENOSPC || m_iError == EFBIG;
}

std::wstring CFile::ErrorText() const {
    const std::wstring text = FromAnsi(std::strerror(m_iError));
    return text.empty() ? L"error " + std::to_wstring(m_iError) : text;
}

bool CFile::Remove(const std::wstring& path) {
#ifdef _WIN32
    return _wremove(path.c_str()) == 0;
#else
    return std::remove(ToUtf8(path).c_str()) == 0;
#endif
}

bool CFile::Exists(const std::wstring& path) {
#ifdef _WIN32
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // taken.
    return lstat(ToUtf8(path).c_str(), &info) == 0;
#endif
}

bool CFile::Move(const std::wstring& from, const std::wstring& to, bool bReplace) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), bReplace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return true;
    }
    // Windows errors are reduced to two numbers, so that a caller can tell a taken name (EEXIST)
    // from other failures.
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST
                                                                                          : EACCES;
    return false;
#else
    const std::string source = ToUtf8(from);
    const std::string target = ToUtf8(to);
    if (bReplace) {
        // rename puts the new file in place of the old in one step, so the name does not go
        // missing in between.
        return std::rename(source.c_str(), target.c_str()) == 0;
    }
    // A new link fails while the name is taken, so no file that appeared meanwhile is lost.
    return link(source.c_str(), target.c_str()) == 0 && unlink(source.c_str()) == 0;
#endif
}
