// The writer of the source tests: a process of its own attached to the filters' channel (the
// sink's side of it), driven command by command.
#pragma once

#include "tests/source/TestFormat.h"
#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <string>

class ChannelWriter {
public:
    ChannelWriter();

    // Each is true when the writer did what was asked; Answer() then tells what it said.
    // A new section with the format and nSlots packets of up to cbPacket bytes (the sink's way
    // of publishing a format: the section is made anew), for one reader or, with bMultiReader,
    // several.
    bool Create(const TestFormat& format, LONG cbPacket, int nSlots = 6, bool bMultiReader = false);
    // The same made and written the way a writer that knows only the wire format does: it
    // gives readers no wake-up.
    bool CreatePlain(const TestFormat& format, LONG cbPacket);
    // A section with no format at all.
    bool CreateWithoutFormat(LONG cbPacket);
    // Until a reader has attached (and so will read what is written from now on).
    bool WaitForReader();
    // count packets of cb bytes, each written as soon as a slot is free.
    bool Write(int count, UINT cb);
    // The packets written from now on hold a sine of dwHz in the published format (which must
    // be one CWaveFormat takes), its first frame at phase 0.
    bool Tone(DWORD dwHz);
    // Packets of cb bytes, one every 10 ms, from now until the writer is killed; where a reader
    // falls behind, the writer waits for it, or with bOverwrite goes on over its oldest unread
    // packet, as the sink does.
    bool Stream(UINT cb, bool bOverwrite = false);
    // Ends the writer's process at once, as a crash would.
    void Kill() { m_child.Kill(); }
    // Marks the channel stopped, as a sink whose graph stops does.
    bool Stop();
    bool Close();
    // What the writer has seen attached.
    int Readers();
    // A format change while a reader runs: detach, create, and wait for the reader to follow.
    bool Replace(const TestFormat& format, LONG cbPacket) {
        return Close() && Create(format, cbPacket) && WaitForReader();
    }

    const std::string& Answer() const { return m_answer; }

private:
    bool Command(const std::string& line, const std::string& expected);
    std::string GoneWriter();

    dv_test::ChildProcess m_child;
    std::string m_answer;
};
