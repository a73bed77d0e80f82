/*
 * Turns each call into one text line to a child process and checks the one line that comes back,
 * so a call blocks until the writer has answered or the time limit has passed. The last answer, or
 * the reason why the command could not be sent, stays in m_answer for the test's failure message.
 */
#include "tests/source/ChannelWriter.h"

#include <cstdio>

namespace {

// Longer than any command takes: a create may wait for readers of an old section to leave.
constexpr DWORD ANSWER_LIMIT_MS = 30000;

} // namespace

ChannelWriter::ChannelWriter() : m_child("source_writer_child", {}) {}

// Why a command could not reach the writer process: what a failure in a loaded run needs told.
std::string ChannelWriter::GoneWriter() {
    if (!m_child.Started()) {
        return "the writer is gone: its process did not start";
    }
    DWORD dwExit = 0;
    // The second's wait lets a process that is just ending finish, so that its exit code can be
    // reported.
    if (m_child.Wait(1000, &dwExit)) {
        char szExit[16];
        std::snprintf(szExit, sizeof szExit, "0x%08lX", static_cast<unsigned long>(dwExit));
        return std::string("the writer is gone: its process ended with ") + szExit;
    }
    return "the writer is gone: its input could not be written to, and it still runs";
}

bool ChannelWriter::Command(const std::string& line, const std::string& expected) {
    if (!m_child.WriteLine(line)) {
        m_answer = GoneWriter();
        return false;
    }
    m_answer = m_child.ReadLine(ANSWER_LIMIT_MS);
    // Only the start has to match, so an answer may carry more after the expected word, as the
    // count after "readers " does.
    return m_answer.compare(0, expected.size(), expected) == 0;
}

bool ChannelWriter::Create(const TestFormat& format, LONG cbPacket, int nSlots, bool bMultiReader) {
    return Command("create " + format.Words() + " " + std::to_string(cbPacket) + " " +
                       std::to_string(nSlots) + (bMultiReader ? " multi" : ""),
                   "created");
}

bool ChannelWriter::CreatePlain(const TestFormat& format, LONG cbPacket) {
    return Command("createplain " + format.Words() + " " + std::to_string(cbPacket), "created");
}

bool ChannelWriter::CreateWithoutFormat(LONG cbPacket) {
    return Command("createbare " + std::to_string(cbPacket), "created");
}

bool ChannelWriter::WaitForReader() {
    return Command("waitreader", "reader");
}

bool ChannelWriter::Write(int count, UINT cb) {
    return Command("write " + std::to_string(count) + " " + std::to_string(cb), "wrote");
}

bool ChannelWriter::Tone(DWORD dwHz) {
    return Command("tone " + std::to_string(dwHz), "tone");
}

bool ChannelWriter::Stream(UINT cb, bool bOverwrite) {
    return Command("stream " + std::to_string(cb) + (bOverwrite ? " overwrite" : ""), "streaming");
}

bool ChannelWriter::Stop() {
    return Command("stop", "stopped");
}

bool ChannelWriter::Close() {
    return Command("close", "closed");
}

// Gives -1 when the command fails. Otherwise the 8 characters of "readers " are skipped, so
// "readers 2" gives 2.
int ChannelWriter::Readers() {
    if (!Command("readers", "readers ")) {
        return -1;
    }
    return std::stoi(m_answer.substr(8));
}
