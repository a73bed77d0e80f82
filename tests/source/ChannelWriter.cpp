#include "tests/source/ChannelWriter.h"

namespace {

// Longer than any command takes: a create may wait for readers of an old section to leave.
constexpr DWORD ANSWER_LIMIT_MS = 30000;

} // namespace

ChannelWriter::ChannelWriter() : m_child("source_writer_child", {}) {}

bool ChannelWriter::Command(const std::string& line, const std::string& expected) {
    if (!m_child.WriteLine(line)) {
        m_answer = "the writer is gone";
        return false;
    }
    m_answer = m_child.ReadLine(ANSWER_LIMIT_MS);
    return m_answer.compare(0, expected.size(), expected) == 0;
}

bool ChannelWriter::Create(const TestFormat& format, LONG cbPacket) {
    return Command("create " + format.Words() + " " + std::to_string(cbPacket), "created");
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

bool ChannelWriter::Stream(UINT cb) {
    return Command("stream " + std::to_string(cb), "streaming");
}

bool ChannelWriter::Stop() {
    return Command("stop", "stopped");
}

bool ChannelWriter::Close() {
    return Command("close", "closed");
}

int ChannelWriter::Readers() {
    if (!Command("readers", "readers ")) {
        return -1;
    }
    return std::stoi(m_answer.substr(8));
}
