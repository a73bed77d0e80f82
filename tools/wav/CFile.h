// A file of the C library named by a wide path (the user's file names may hold any character),
// closed with its owner. Failures keep the C library's error number for the message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CFile {
public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool OpenForReading(const std::wstring& path);
    // Creates the file, or empties an existing one, for reading and writing.
    bool Create(const std::wstring& path);
    // Opens an existing file for reading and writing, keeping its contents.
    bool OpenForUpdate(const std::wstring& path);
    // The process's standard input or output, switched to binary; closing it here only flushes.
    bool OpenStandardInput();
    bool OpenStandardOutput();
    bool IsOpen() const { return m_pFile != nullptr; }
    bool IsStandardStream() const { return m_bStandard; }
    // Whether Seek reaches every byte from the file's start: a file on a disk, read or written
    // from its start; not a pipe, a terminal or a file whose start lies before the position.
    bool IsSeekable() const;

    // The bytes read; fewer than asked at the end of the file or on a failure (see Failed).
    size_t Read(void* pBuffer, size_t cb);
    bool Write(const void* pData, size_t cb);
    bool Seek(std::int64_t offset);
    // The file's size, leaving the position where it was; -1 on a failure.
    std::int64_t Size();
    bool Flush();
    // Cuts the file after its first cb bytes, writing what is buffered first; the position is
    // then its end.
    bool Truncate(std::int64_t cb);
    // False when data still buffered could not be written.
    bool Close();

    bool Failed() const { return m_iError != 0; }
    // Whether the last failure was the file system taking no more: a full disk (whatever the C
    // library called the failure), a quota, the largest file it allows.
    bool IsOutOfRoom() const;
    // The reason of the last failure in words ("No such file or directory").
    std::wstring ErrorText() const;

    static bool Remove(const std::wstring& path);
    static bool Exists(const std::wstring& path);
    // Gives the file at from the name to; with bReplace a file of that name is replaced, else the
    // move fails while one exists. False, with the C library's error number in errno, on a
    // failure.
    static bool Move(const std::wstring& from, const std::wstring& to, bool bReplace);

private:
    bool Fail();

    bool Open(const std::wstring& path, const wchar_t* mode, bool bWriting);
    bool OpenStandard(std::FILE* pStream);

    std::FILE* m_pFile = nullptr;
    bool m_bStandard = false;
    int m_iError = 0;
    std::wstring m_strWrittenPath; // of a file open for writing, whose disk a failure asks
};
