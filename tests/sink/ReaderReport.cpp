/*
 * Turns what a reader saw in the channel into single lines of text and reads most of them back. A
 * line is a keyword followed by decimal numbers separated by spaces, without field names, so the
 * formatter and parser of one kind must keep the same field order. Status lines are only formatted
 * here.
 */
#include "tests/sink/ReaderReport.h"

#include <sstream>

namespace {

// The words after the line's keyword, or an empty stream when the keyword differs.
std::istringstream WordsAfter(const std::string& line, const std::string& keyword) {
    // The space is compared too, so a longer word that begins with the keyword does not match. The
    // empty stream makes the caller's first extraction fail, and with it the parse.
    if (line.compare(0, keyword.size() + 1, keyword + " ") != 0) {
        return std::istringstream();
    }
    return std::istringstream(line.substr(keyword.size() + 1));
}

} // namespace

std::uint32_t HashBytes(const BYTE* pData, size_t cb) {
    // For cb of 0 this starting value is the result. The multiplication wraps at 32 bits, as the
    // hash requires.
    std::uint32_t uHash = 2166136261u;
    for (size_t i = 0; i < cb; ++i) {
        uHash = (uHash ^ pData[i]) * 16777619u;
    }
    return uHash;
}

std::string FormatPacketLine(const ReportedPacket& packet) {
    std::ostringstream out;
    out << "packet " << packet.cbLength << ' ' << packet.rtStart << ' ' << packet.rtStop << ' '
        << packet.wFlags << ' ' << packet.uHash << ' ' << packet.dwTick;
    return out.str();
}

bool ParsePacketLine(const std::string& line, ReportedPacket* pPacket) {
    std::istringstream in = WordsAfter(line, "packet");
    unsigned uFlags = 0;
    in >> pPacket->cbLength >> pPacket->rtStart >> pPacket->rtStop >> uFlags >> pPacket->uHash >>
        pPacket->dwTick;
    pPacket->wFlags = static_cast<WORD>(uFlags);
    // Tests fail() and not eof(), because reading the last number reaches the end of the line
    // without being an error. After a false result the packet may be partly overwritten.
    return !in.fail();
}

std::string FormatFormatLine(const ReportedFormat& format) {
    std::ostringstream out;
    out << "format " << format.wFormatTag << ' ' << format.nChannels << ' ' << format.nSamplesPerSec
        << ' ' << format.wBitsPerSample << ' ' << format.nAvgBytesPerSec << ' ' << format.cbPacket
        << ' ' << format.nSlots;
    return out.str();
}

bool ParseFormatLine(const std::string& line, ReportedFormat* pFormat) {
    std::istringstream in = WordsAfter(line, "format");
    in >> pFormat->wFormatTag >> pFormat->nChannels >> pFormat->nSamplesPerSec >>
        pFormat->wBitsPerSample >> pFormat->nAvgBytesPerSec >> pFormat->cbPacket >> pFormat->nSlots;
    return !in.fail();
}

std::string FormatSlotsLine(const std::vector<LONGLONG>& lengths) {
    std::ostringstream out;
    out << "slots";
    for (LONGLONG cb : lengths) {
        out << ' ' << cb;
    }
    return out.str();
}

bool ParseSlotsLine(const std::string& line, std::vector<LONGLONG>* pLengths) {
    // No space is required after the keyword, since an empty list is written as "slots" alone and
    // reads back as an empty list.
    if (line.compare(0, 5, "slots") != 0) {
        return false;
    }
    std::istringstream in(line.substr(5));
    // Cleared only once the keyword matched, so a line of another kind leaves the caller's list as
    // it was.
    pLengths->clear();
    for (LONGLONG cb = 0; in >> cb;) {
        pLengths->push_back(cb);
    }
    return true;
}

std::string FormatStatusLine(bool bStopped, bool bWriterPresent) {
    return std::string("status ") + (bStopped ? "1" : "0") + ' ' + (bWriterPresent ? "1" : "0");
}
