// Our readers' roll, in named objects beside the channel's: each reader of ours takes an entry of
// the section "<full name>Readers" when it joins and holds the entry's CPresenceMutex
// "<full name>Reader<entry>" until it leaves, publishing there what it remembers of the slots'
// packets. A reader that ends without a Close leaves its entry in use and its mutex free to
// take; any other party of ours that finds it so counts that reader out of ReaderCount and gives
// back the reads it was owed, as its Close would have. A peer that follows the wire format alone
// is never on the roll, needs nothing of it, and is never counted out.
//
// Everything but Open and Close is called holding the channel's header mutex, which serialises
// the roll among all parties.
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

    // The creator of a new section: no reader is on its roll yet.
    void Clear();
    // A reader joins: takes a free entry and holds its mutex. FALSE when there is none.
    BOOL Claim();
    // The joined reader's cursor, for whoever counts it out should it end.
    void Publish(const CSlotRules& rules, int nSlots);
    // The reader leaves: its entry is free again. The mutex is let go at Close, after this.
    void Withdraw();
    // An entry other than this reader's whose reader ended without leaving: frees it and gives
    // that reader's cursor in *pRules. FALSE when there is none.
    BOOL TakeEnded(CSlotRules* pRules, int nSlots);

private:
    BOOL HasEnded(int nEntry);

    HANDLE m_hSection;
    ReaderRollEntry* m_pEntries;
    WCHAR m_szFullName[SHM_NAME_CHARS];
    int m_nEntry; // this reader's entry, -1 for none
    CPresenceMutex m_presence;
    // Handles on the other entries' mutexes, made when an entry is first looked at.
    CAMMutex* m_apMutexes[SHM_MAX_ROLL_READERS];
};
