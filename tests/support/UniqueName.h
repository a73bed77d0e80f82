// Object names no other test, process or run uses, so tests never meet each other's objects.
#pragma once

#include <string>

namespace dv_test {

// prefix + process id + a per-process counter + a per-run random part.
std::wstring UniqueName(const std::wstring& prefix);

} // namespace dv_test
