// What our own parties add on top of the channel's wire format, in one place: the commit
// wake-up (CCommitWake "<full name>CommitWake" and its two events), the writer's sign of
// life (CPresenceMutex "<full name>Writer"), the readers' roll (CReaderRoll "<full name>ReaderRoll"
// and "<full name>ReaderRoll<k>"), a reader's watch on a plain writer's silence (CWriterSilence)
// and its unlocked look at an unchanged view (CPassHint), and the header's Extensions bits that
// announce them (SHM_EXT_*). None of it is part of the wire format: a peer that follows the
// format alone never opens these objects, and Extensions is zero from such a writer. Without
// them (when they cannot be had, or the other party is such a peer) the channel works as the
// format alone makes it work: by polling, and without counting out a party that ended.
//
// CSharedMemory speaks the wire protocol and calls this object at named points: attaching,
// attached as writer or as reader, a read pass begins, reads the slots and ends, a commit, a
// stop, leaving and closing; and for the waits that only our parties make (WaitForCommit,
// WaitForChannel, WaitForListeners, CreateWhenFree's waiting) this object waits.
//
// Locks: the points said to be called holding the header mutex are called in the channel's
// hold of it; this object takes the header mutex itself only in WaitForListeners, Listen,
// StopListening and MayComeFree, holding no other lock but the channel's serialisation of Open,
// Close and Listen, and never a slot mutex (header mutex before slot mutex, never the reverse, is
// the channel's rule). m_csState is taken last and held for in-process fields alone: never across a
// call into the channel, a wait or another party's lock. Read without any lock: the mapped view in
// HasNothingNew and LooksLeft, and the wake-up's count; both are hints only, and a pass that sees a
// change, or a hint grown old, reads again under the locks. The listening state is touched only
// under the channel's serialisation of Open, Close and Listen.
#pragma once

#include "platform/win32.h"
#include "channel/CAMMutex.h"
#include "channel/CCommitWake.h"
#include "channel/CPassHint.h"
#include "channel/CPresenceMutex.h"
#include "channel/CReaderRoll.h"
#include "channel/CSlotRules.h"
#include "channel/CWriterSilence.h"
#include "channel/SharedFormat.h"
#include "baseclasses/CCritSec.h"

#include <functional>

class CChannelExtensions {
public:
    CChannelExtensions();
    ~CChannelExtensions();
    CChannelExtensions(const CChannelExtensions&) = delete;
    CChannelExtensions& operator=(const CChannelExtensions&) = delete;

    // The writer is attached and announces no presence: it follows the wire format alone.
    static BOOL HasPlainWriter(const SharedHeader* pHeader);
    // Without a wait: S_FALSE when hAbort is signalled, E_INVALIDARG when it cannot be waited on,
    // else S_OK.
    static HRESULT LookAtAbort(HANDLE hAbort);

    // Attaching to the channel of this full name: a listener of another channel stops
    // listening (bMapped: a section is mapped still).
    void Attaching(LPCWSTR pszFullName, BOOL bMapped);
    // A reader's look found no section: one left for its writer's silence has gone for good.
    void FoundNoSection();
    // The side objects of the channel are opened (a listener's are open already).
    void Opening(LPCWSTR pszFullName);
    // The writer began to make its section at dwStart; listeners that looked lately before then
    // are waited for.
    void Creating(DWORD dwStart);
    // Holding the header mutex: the writer announces its wake-up and its presence; on a new
    // section, a roll that outlived an earlier section of this name is cleared.
    void AttachedAsWriter(SharedHeader* pHeader, BOOL bNewSection);

    // Before joining, without any lock (a hint only; the join looks again under the locks): the
    // view shows the section left for its writer's silence, with nothing new.
    BOOL LooksLeft(const SharedHeader* pHeader, SIZE_T cbView);
    // Holding the header mutex, before the reader is counted: whether it may join (a section
    // left for its plain writer's silence only once it shows a commit made since); when it may,
    // the silence watch starts on what the pass read, and pbCameSinceLeft[i] tells whether slot
    // i holds a packet committed while the reader was away from that section.
    BOOL AdmitsReader(const SharedHeader* pHeader, const SectionLook& look,
                      const SlotState* pStates, int nSlots, BOOL* pbCameSinceLeft);
    // Holding the header mutex: a reader notes the commit count before it reads the slots, so
    // that a commit after it read them ends its next wait at once.
    void NoteCommitsSeen(const SharedHeader* pHeader);
    // Holding the header mutex: the counted reader takes its place on the roll with its cursor.
    void AttachedAsReader(SharedHeader* pHeader, const CSlotRules& rules, int nSlots);

    // A reader of a writer that gives no wake-up: the view, looked at without any lock, shows
    // nothing changed since the last pass that found nothing.
    BOOL HasNothingNew(const SharedHeader* pHeader, const BYTE* pSlots, LONGLONG cbSlot);
    // Holding the header mutex, as a read pass begins: a plain writer's reader learns whether a
    // writer of ours asks for the channel, and notes the commit count.
    void ReadPassBegins(const SharedHeader* pHeader);
    // Holding the header mutex: the pass read these slot headers.
    void ReadPassSaw(const SharedHeader* pHeader, const SlotState* pStates, int nSlots);
    // Holding the header mutex, as the pass ends: the cursor it left goes on the roll, and what
    // it read is what the next pass compares with when it found nothing (bFoundNothing).
    void ReadPassEnds(const SharedHeader* pHeader, const CSlotRules& rules,
                      const SlotState* pStates, int nSlots, BOOL bFoundNothing);

    // Holding the header mutex: time for a look at the roll for readers of ours that ended
    // without a Close (at most every so often).
    BOOL IsTimeToLookAtRoll(const SharedHeader* pHeader);
    // Holding the header mutex: a reader of ours that ended without leaving, taken off the roll,
    // with its cursor in *pRules; FALSE when there is none.
    BOOL TakeEndedReader(CSlotRules* pRules, int nSlots);

    // The writer committed a packet, stopped, or left: our readers wake.
    void Committed();
    void Stopped();
    void WriterLeft();

    // Holding the header mutex of pHeader: whether its writer is gone, marking it stopped and
    // writerless, as its Close would have, when it announced its presence and ended without one.
    BOOL WriterHasGone(SharedHeader* pHeader);
    // IsDeserted without any lock: TRUE when the hint alone gives the answer for a plain writer
    // (in *pbDeserted), the section being left when that writer is silent. look gives the
    // section's shape.
    BOOL AnswersDeserted(const SharedHeader* pHeader, const BYTE* pSlots, LONGLONG cbSlot,
                         SectionLook look, BOOL* pbDeserted);
    // Holding the header mutex: the writer follows the wire format alone and is silent; the
    // section look is left, and remembered.
    BOOL LeavesSilentPlainWriter(const SharedHeader* pHeader, const SectionLook& look);

    // Holding the header mutex, as the party leaves: the writer withdraws its announcements, the
    // reader its entry on the roll.
    void LeavingAsWriter(SharedHeader* pHeader);
    void LeavingAsReader();
    // The channel has closed: the side objects are let go (a listener keeps the wake-up and the
    // roll), after the announcements and the roll entry were withdrawn.
    void Closed();

    // CreateWhenFree: the section of that name exists and its writer has gone (it is then marked
    // so) or follows the wire format alone. Looked at in a view of its own, let go before this
    // returns.
    BOOL MayComeFree(LPCWSTR pszSectionName, CAMMutex* pHeaderMutex);
    // CreateWhenFree, after a creation found such a section: our readers are asked to leave it,
    // and the next try comes after a pause. FALSE when the wait is over (dwMaxWaitMs since
    // dwStart) or hCancel (may be null) is signalled.
    BOOL AskForChannel(DWORD dwStart, DWORD dwMaxWaitMs, HANDLE hCancel);

    // As CSharedMemory's, for a writer whose header mutex is pHeaderMutex; isClosing tells that
    // the channel is closing.
    HRESULT WaitForListeners(CAMMutex* pHeaderMutex, DWORD dwMaxWaitMs, HANDLE hCancel,
                             const std::function<BOOL()>& isClosing);
    // As CSharedMemory's, for the channel of this full name (bMapped: a section is mapped).
    HRESULT Listen(LPCWSTR pszFullName, BOOL bMapped);
    void StopListening(BOOL bMapped);
    // The waits of an attached reader and of a listener; hCancel is the channel's close event.
    // A reader's wait ends after dwMaxWaitMs at the latest.
    HRESULT WaitForCommit(HANDLE hAbort, HANDLE hCancel, DWORD dwMaxWaitMs);
    HRESULT WaitForChannel(HANDLE hAbort, HANDLE hCancel, DWORD dwMaxWaitMs);

private:
    // Holding the header mutex: the writer's announcement of its wake-up, on or off.
    void AnnounceWake(SharedHeader* pHeader, BOOL bOn);
    // Holding the header mutex: the writer takes its presence mutex and announces it, or
    // withdraws the announcement.
    void AnnouncePresence(SharedHeader* pHeader, BOOL bOn);
    // Holding the header mutex: a reader that finds the commit count moved while its writer
    // gives no wake-up learns that a writer of ours asks for the channel.
    void NoticeSuccessor(const SharedHeader* pHeader);
    // Under m_csState: the plain writer is silent; the section is left, and remembered.
    BOOL LeaveIfSilent(const SectionLook& look);
    // How long a packet of this section lasts at its published rate.
    static DWORD PacketMs(const SharedHeader* pHeader, LONGLONG cbPacket);

    CCommitWake m_wake;
    CPresenceMutex m_presence;
    CReaderRoll m_roll;
    // Under the header mutex: when the roll was last looked at.
    DWORD m_dwRollLookTick;
    // Writer only: when it began to make its section.
    DWORD m_dwCreateTick;

    CCritSec m_csState;
    // Under m_csState. A reader's view of the wake-up: the commit count at its last pass, and
    // whether the writer then announced wake-ups.
    LONG m_lCommitsSeen;
    BOOL m_bWriterWakes;
    // Under m_csState. What it saw of a plain writer's commits, and the section it left for that
    // writer's silence, until that section is gone (survives Close); and what its last pass that
    // found nothing read.
    CWriterSilence m_silence;
    CPassHint m_hint;
    // Under m_csState: the wake-up's count at the listener's last look.
    LONG m_lListenSeen;

    // Listening: the roll and the wake-up stay open between attachments, for the channel of this
    // full name, whose header mutex guards the roll while no section is mapped.
    BOOL m_bListening;
    WCHAR m_szListenName[SHM_NAME_CHARS];
    CAMMutex* m_pListenMutex;
};
