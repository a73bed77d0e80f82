// vacard status: a snapshot of the card's channel written out as lines for people.
#include "tools/commands/CStatusCommand.h"

#include "channel/SharedFormat.h"
#include "tools/card/CardIdentity.h"
#include "tools/console/CInterruptSignal.h"
#include "tools/console/ResultText.h"
#include "tools/console/Text.h"

namespace {

// The help text of --watch says "twice a second", so the two have to change together.
constexpr DWORD kWatchIntervalMs = 500;

// The order of the tests matters: bRead comes first, as a slot that could not be read has no
// contents to judge, and length and pendingReads are weighed only for an idle slot. An idle slot
// of 1920 bytes is unread with 2 pending reads and stale with 0.
std::wstring SlotStateText(const CChannelSnapshot::Slot& slot) {
    if (!slot.bRead) {
        return L"locked";
    }
    if (slot.state == SLOT_READING) {
        return L"reading";
    }
    if (slot.state == SLOT_WRITING) {
        return L"writing";
    }
    // A state outside the known three is shown by its number, so the report still has a line for
    // the slot.
    if (slot.state != SLOT_IDLE) {
        return Printf(L"state %d", slot.state);
    }
    if (slot.length == 0 && slot.pendingReads == 0) {
        return L"empty";
    }
    return slot.length > 0 && slot.pendingReads > 0 ? L"unread" : L"stale";
}

// The count is tested first, since the sharing mode says nothing useful without readers. The
// results are literals, so the pointer stays valid for Report's Printf.
const wchar_t* ReadersText(const CChannelSnapshot& snapshot) {
    if (snapshot.ReaderCount() == 0) {
        return L"no recorder";
    }
    return snapshot.MultiReader() ? L"each gets every packet" : L"a single reader only";
}

// Stopped() is asked only while a writer is present; without one the stream exists only through
// its readers.
std::wstring WriterText(const CChannelSnapshot& snapshot) {
    if (!snapshot.WriterPresent()) {
        return L"gone (its readers still hold the stream)";
    }
    return snapshot.Stopped() ? L"connected, stopped" : L"playing";
}

} // namespace

CStatusCommand::CStatusCommand() {
    m_syntax.name = L"status";
    m_syntax.summary = L"show the card's channel: player, recorders, format and packets";
    m_syntax.options = {{L"--watch", L"", L"show it again twice a second until Ctrl-C"}};
    m_syntax.minOperands = 0;
    m_syntax.maxOperands = 0;
    m_syntax.details =
        L"Reads the shared section the card's filters exchange audio through, under their\n"
        L"locks, without becoming one of its readers. A slot is empty, unread (holding a packet\n"
        L"still owed to recorders), stale (a packet nobody is owed), or held while a party\n"
        L"writes or reads it. Fails (exit code 1) when the card has no stream.";
}

// Works from the snapshot alone and never goes back to the live channel, so its lines all describe
// the same moment.
std::vector<std::wstring> CStatusCommand::Report(const std::wstring& section,
                                                 const CChannelSnapshot& snapshot) {
    std::vector<std::wstring> lines;
    lines.push_back(L"Stream " + section +
                    Printf(L": %d slots of %lld bytes, %lld bytes in all", snapshot.SlotCount(),
                           static_cast<long long>(snapshot.PacketSize()),
                           static_cast<long long>(snapshot.SectionBytes())));
    lines.push_back(L"  player:   " + WriterText(snapshot));
    lines.push_back(Printf(L"  readers:  %d (%ls)", snapshot.ReaderCount(), ReadersText(snapshot)));
    lines.push_back(L"  format:   " + (snapshot.Format().IsValid()
                                           ? snapshot.Format().Describe()
                                           : L"unreadable (" + snapshot.FormatProblem() + L")"));
    lines.push_back(L"  slot  state     length  pending  age");
    for (size_t i = 0; i < snapshot.Slots().size(); ++i) {
        // A slot that could not be read keeps its line, with "-" as its age. Otherwise the age is
        // the milliseconds from the slot's tick to the snapshot: 1500 shows as "1.50 s".
        const CChannelSnapshot::Slot& slot = snapshot.Slots()[i];
        // A slot that never held a packet has no age.
        const std::wstring age = !slot.bRead || slot.tick == 0
                                     ? L"-"
                                     : Printf(L"%.2f s", (snapshot.TakenAt() - slot.tick) / 1000.0);
        // The casts give each argument the exact type its format letter expects, which a variable
        // argument list does not do by itself. The widths line up with the heading above the loop.
        lines.push_back(Printf(L"  %4u  %-7ls %7lld  %7u  %ls", static_cast<unsigned>(i),
                               SlotStateText(slot).c_str(), static_cast<long long>(slot.length),
                               static_cast<unsigned>(slot.pendingReads), age.c_str()));
    }
    return lines;
}

// Fills pLines on failure too, with the reason as a sentence, so callers can print them either
// way; the result only tells which kind they are.
bool CStatusCommand::Look(std::vector<std::wstring>* pLines) {
    CChannelSnapshot snapshot;
    const HRESULT hr = snapshot.Take(CARD_SECTION_NAME);
    if (SUCCEEDED(hr)) {
        *pLines = Report(CARD_SECTION_NAME, snapshot);
        return true;
    }
    // A section that does not exist is the ordinary idle state, so it gets a plain explanation
    // instead of an error code.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        *pLines = {L"Nothing is playing into the card: it has no stream (no player is connected "
                   L"and no recorder holds one)."};
    } else if (hr == VFW_E_TIMEOUT) {
        *pLines = {L"The card's stream is locked by a process that does not let go of it."};
    } else {
        *pLines = {L"The card's stream cannot be read: " + DescribeResult(hr) + L"."};
    }
    return false;
}

int CStatusCommand::Run(const CArguments& args, COutput& out) {
    std::vector<std::wstring> lines;
    if (!args.Has(L"--watch")) {
        const bool bStream = Look(&lines);
        for (const std::wstring& line : lines) {
            // Only the failure text goes out as an error with the command's name; a report is
            // plain output.
            bStream ? out.Line(line) : out.Error(L"vacard status: " + line);
        }
        return bStream ? EXIT_DONE : EXIT_FAILED;
    }
    do {
        // The result is dropped on purpose of the loop: a missing stream is shown like a report
        // and watching goes on, so a player started later appears. Ctrl-C then ends with
        // EXIT_DONE.
        Look(&lines);
        // Cleared only once the new lines are ready, so that the screen is not blank while the
        // channel's locks are waited for.
        if (out.IsTerminal()) {
            out.ClearScreen();
        }
        for (const std::wstring& line : lines) {
            out.Line(line);
        }
        // In a pipe or file the reports follow one another, with an empty line between them.
        if (!out.IsTerminal()) {
            out.Line(L"");
        }
    } while (!CInterruptSignal::WaitFor(kWatchIntervalMs));
    return EXIT_DONE;
}
