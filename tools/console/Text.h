// Text helpers the tool's messages share: formatting and the conversions between the tool's wide
// strings and the bytes of files, terminals and the command line.
#pragma once

#include "convert/Printf.h"

#include <string>

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// Text in the system's ANSI code page (the C library's error messages).
std::wstring FromAnsi(const char* text);
// "1:02.5": minutes, seconds and tenths of a duration in 100-ns units.
std::wstring FormatDuration(long long rt);
// "1:02": the minutes and whole seconds of a duration in 100-ns units, as a clock counts them.
std::wstring FormatWholeSeconds(long long rt);
