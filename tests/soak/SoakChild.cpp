// The reader processes of the soak test. Command:
//   follow <channel>  attach as a reader, report "ready", then read the counting stream as it
//                     comes; on a line "figures" report "figures <resident> <handles>"; on a
//                     line "stop" (or the end of its input) report "done <packets> <error>",
//                     "ok" for none, and end
#include "baseclasses/CAMEvent.h"
#include "tests/soak/CountingStream.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessFigures.h"

#include <iostream>
#include <string>
#include <thread>

namespace {

enum ExitCode { CHILD_PASSED = 0, CHILD_USAGE = 1, CHILD_NO_CHANNEL = 2, CHILD_WRONG_PACKET = 4 };

int Follow(const std::wstring& channel) {
    CSharedMemory reader;
    if (reader.OpenExisting(channel.c_str()) != S_OK) {
        dv_test::Report("no channel");
        return CHILD_NO_CHANNEL;
    }
    CAMEvent evStop(TRUE);
    CountingReader stream;
    std::thread reading([&] {
        while (reader.WaitForCommit(evStop) == S_OK && stream.ReadAvailable(reader)) {
        }
    });
    dv_test::Report("ready");
    for (std::string line; std::getline(std::cin, line) && line.rfind("stop", 0) != 0;) {
        if (line.rfind("figures", 0) == 0) {
            dv_test::Report("figures " + dv_test::FormatFigures(dv_test::CurrentProcessFigures()));
        }
    }
    evStop.Set();
    reading.join();
    // What the writer committed before it asked for the stop has been read by now.
    stream.ReadAvailable(reader);
    const std::string error = stream.Error().empty() ? "ok" : stream.Error();
    dv_test::Report("done " + std::to_string(stream.Packets()) + " " + error);
    return stream.Error().empty() ? CHILD_PASSED : CHILD_WRONG_PACKET;
}

std::wstring Wide(const char* psz) {
    return std::wstring(psz, psz + std::char_traits<char>::length(psz));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "follow") {
        return Follow(Wide(argv[2]));
    }
    return CHILD_USAGE;
}
