// HRESULTs in words for people: the same text on both builds, so that messages and tests agree.
#pragma once

#include "platform/com.h"

#include <string>

// "0x80070002 (the file was not found)"; the code alone when it has no text here.
std::wstring DescribeResult(HRESULT hr);
// The code as "0x8004022A".
std::wstring HexResult(HRESULT hr);
