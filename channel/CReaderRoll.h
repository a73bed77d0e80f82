// Our readers' roll, in named objects beside the channel's: each reader of ours takes an entry of
// the section "<full name>ReaderRoll" when it joins and holds the entry's CPresenceMutex
// "<full name>ReaderRoll<entry>" until it leaves, publishing there what it remembers of the slots'
// packets. A reader that ends without a Close leaves its entry in use and its mutex abandoned;
// any other party of ours that finds it so (or finds the mutex free and the entry's process
// ended) counts that reader out of ReaderCount and gives back the reads it was owed, as its Close
// would have. An entry in use whose mutex is free while its process runs was never a reader's:
// it is freed and nobody is counted out. A peer that follows the wire format alone
// is never on the roll, needs nothing of it, and is never counted out.
//
// A party of ours that waits for the channel, or follows it from one writer to the next, is on
// the roll as a listener, with the time of its last look, also while no section exists: a writer
// that makes the section waits for the listeners to read from it before its first packet, so
// that they get the stream from its first byte.
//
// Everything but Open and Close is called holding the channel's header mutex, which serialises
// the roll among all parties; Look alone is not.
#pragma once

#include "platform/win32.h"
#include "channel/CAMMutex.h"
#include "channel/CPresenceMutex.h"
#include "channel/CSlotRules.h"
#include "channel/SharedFormat.h"

class CReaderRoll {
public:
    CReaderRoll();
    ~CReaderRoll();
    CReaderRoll(const CReaderRoll&) = delete;
    CReaderRoll& operator=(const CReaderRoll&) = delete;

    // Creates or opens the roll of the channel with this full name. FALSE when it cannot be
    // had; the channel works without it.
    BOOL Open(LPCWSTR pszFullName);
    // Lets go of this reader's entry and closes the roll.
    void Close();

    // The creator of a new section: no reader is on its roll yet; listeners stay.
    void Clear();
    // A party starts listening: takes a free entry and holds its mutex, or marks the entry it
    // holds as a reader. FALSE when there is none.
    BOOL Listen();
    // The listener looks for the channel now. Needs no lock: one store of its own entry.
    void Look();
    // The listener stops; its entry is free again unless it is a reader too, and then at Withdraw.
    void StopListening();
    // A reader joins: takes a free entry and holds its mutex, or marks the entry it listens on.
    // FALSE when there is none.
    BOOL Claim();
    // The joined reader's cursor, for whoever counts it out should it end.
    void Publish(const CSlotRules& rules, int nSlots);
    // The joined reader makes a read pass.
    void MarkReading();
    // The reader leaves: its entry is free again, or a listener's that has just looked. The mutex
    // is let go at Close (or StopListening), after this.
    void Withdraw();
    // An entry other than this reader's whose reader ended without leaving: frees it and gives
    // that reader's cursor in *pRules. Listeners that ended, and entries whose mutex nobody
    // holds that show no holder ended, are freed on the way. FALSE when there is none.
    BOOL TakeEnded(CSlotRules* pRules, int nSlots);
    // The entries among dwAmong (bit k for entry k) whose listener runs, has not made a read pass
    // of the section and looked at most dwFreshMs before dwAsOf, or after it and before now
    // (dwFreshMs INFINITE: at any time).
    DWORD WaitingListeners(DWORD dwAmong, DWORD dwFreshMs, DWORD dwAsOf);

private:
    enum class Holder {
        Running, // holds the entry's mutex
        Ended,   // left the mutex abandoned, or its process runs no more
        Unproven // the mutex is free and nothing shows that a holder ended
    };

    Holder HolderOf(int nEntry);
    // The entry's listener looked at most dwFreshMs before dwAsOf, or after it and before now;
    // a look found older is forgotten.
    static BOOL IsFreshLook(ReaderRollEntry& entry, DWORD dwFreshMs, DWORD dwAsOf);
    // The entry is free: the handle on its mutex goes.
    void ForgetHolder(int nEntry);
    BOOL HasProcessEnded(int nEntry);
    // Takes a free entry with these bits and holds its mutex.
    BOOL TakeFreeEntry(std::uint32_t dwBits);
    // Clears bits of this party's entry; a cleared entry is free, its mutex let go with bLetGo.
    void ClearBits(std::uint32_t dwBits, BOOL bLetGo);

    HANDLE m_hSection;
    ReaderRollEntry* m_pEntries;
    std::uint32_t* m_pProcessIds;
    WCHAR m_szFullName[SHM_NAME_CHARS];
    int m_nEntry; // this reader's entry, -1 for none
    CPresenceMutex m_presence;
    // Handles on the other entries' mutexes, made when an entry in use is first looked at and
    // let go once it is found free, so that a party holds handles for the readers there are,
    // not for every one there has been.
    CAMMutex* m_apMutexes[SHM_MAX_ROLL_READERS];
};
