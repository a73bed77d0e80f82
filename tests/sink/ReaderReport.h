// The lines the sink tests' helper process reports about the channel, and how the tests read
// them back. A packet is reported by its length, times, flags and a hash of its bytes.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include <cstdint>
#include <string>
#include <vector>

// FNV-1a over cb bytes.
std::uint32_t HashBytes(const BYTE* pData, size_t cb);

struct ReportedPacket {
    LONGLONG cbLength = 0;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    WORD wFlags = 0;
    std::uint32_t uHash = 0;
    DWORD dwTick = 0; // when the helper took it
};

// What a reader learns from the section's header and format block.
struct ReportedFormat {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    WORD wBitsPerSample = 0;
    DWORD nAvgBytesPerSec = 0;
    LONGLONG cbPacket = 0;
    int nSlots = 0;
};

// "packet <length> <start> <stop> <flags> <hash> <tick>"
std::string FormatPacketLine(const ReportedPacket& packet);
bool ParsePacketLine(const std::string& line, ReportedPacket* pPacket);

// "format <tag> <channels> <rate> <bits> <bytes per second> <packet size> <slots>"
std::string FormatFormatLine(const ReportedFormat& format);
bool ParseFormatLine(const std::string& line, ReportedFormat* pFormat);

// "slots <length of slot 0> <length of slot 1> ..."
std::string FormatSlotsLine(const std::vector<LONGLONG>& lengths);
bool ParseSlotsLine(const std::string& line, std::vector<LONGLONG>* pLengths);

// "status <stopped 0|1> <writer present 0|1>"
std::string FormatStatusLine(bool bStopped, bool bWriterPresent);
