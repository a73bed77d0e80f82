// Maps a Win32 object name to the name of its POSIX shared-memory object.
#pragma once

#include "platform/win32.h"

#include <string>

namespace dv_kernel {

// "/dv-<uid>-<name>" (or "/dv-<uid>-<namespace>.<name>" when the environment names one): the
// user id keeps users apart, and the name is encoded so that every
// Win32 name gives a different POSIX name and none can leave the shared-memory directory:
// letters, digits and '_' stay, every other character becomes '%' and the hex digits of its
// UTF-8 bytes ('/' is "%2F", '.' is "%2E"). A "Local\" prefix names the default namespace,
// "Global\" a second one, as on Windows. Empty on failure, with the last error set:
// ERROR_INVALID_NAME for a name that is empty after its prefix or not Unicode text,
// ERROR_PATH_NOT_FOUND for one with a further backslash (a directory of objects, which does
// not exist), ERROR_FILENAME_EXCED_RANGE for one too long to encode.
std::string PosixObjectName(LPCWSTR name);

} // namespace dv_kernel
