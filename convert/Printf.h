// swprintf into a string, for the words of messages about formats and everything above them.
#pragma once

#include <string>

// A message longer than 1024 characters is cut.
std::wstring Printf(const wchar_t* format, ...);
