// One party's attachment to the shared audio channel: the writer that creates the section, or
// a reader that opens it. Hands out the section's packet slots as CSharedStream objects.
//
// This class is the wire protocol as any peer that follows the section format speaks it: the
// section "<full name>", its header mutex "<full name>Mutex" and the slot mutexes
// "<full name>MutexStream<k>"; attaching, the locked read and write passes with the slot choice
// of CSlotRules, a leaving reader's give-back of the reads it was owed, and detaching. What our
// own parties add on top (the commit wake-up, the writer's presence, the readers' roll, a plain
// writer's silence) belongs to CChannelExtensions, which this class calls at named points.
//
// Locks, in the order they are taken: m_csOpenClose (Open, Close, Listen), then the header
// mutex, then a slot mutex (never a slot mutex and then the header mutex), then m_csLock,
// m_csSeen and the extensions' own lock, each held for this process's fields alone and never
// two at once. The header is read and written only under the header mutex, a slot header only
// under its slot mutex. The looks without them are ReadSlots' (under the header mutex, locking
// every slot whose view shows a change) and the extensions' hints, which decide nothing alone.
// m_pHeader, m_pSlots, m_nSlots and the slot objects stay as they are between the end of Open
// and Close, which first waits for every operation in progress (CUse) to leave.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/CAMEvent.h"
#include "baseclasses/CCritSec.h"
#include "channel/CAMMutex.h"
#include "channel/CChannelExtensions.h"
#include "channel/CSharedStream.h"
#include "channel/CSlotRules.h"
#include "channel/SharedFormat.h"

// Open flags (they travel as one byte).
constexpr BYTE SHM_CREATE = 0x01;
constexpr BYTE SHM_OPEN = 0x02;
constexpr BYTE SHM_TAKE_WRITER = 0x40;

// Acquisition modes.
constexpr int ACQUIRE_WAIT = 0;
constexpr int ACQUIRE_NOWAIT = 1;
constexpr int ACQUIRE_OVERWRITE = 2;

class CSharedMemory {
public:
    CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    virtual HRESULT Open(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, BYTE fFlags);
    virtual HRESULT OpenExisting(LPCWSTR pszName);
    virtual HRESULT AcquireReadSlot(CSharedStream** ppSlot, int nMode);
    virtual HRESULT AcquireWriteSlot(CSharedStream** ppSlot, int nMode);
    virtual BOOL IsOpen();
    virtual BOOL HasReadableSlot();
    virtual BOOL HasFreeSlot();
    virtual int GetSlotCount();
    virtual LONGLONG GetPacketSize();
    virtual HRESULT DiscardReadableSlots();
    virtual BOOL IsWriter();
    virtual BOOL IsWriterPresent();
    virtual int GetReaderCount();
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pmt);
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppmt);
    virtual BOOL IsStopped();
    virtual HRESULT SetStopped();
    virtual HRESULT ClearStopped();
    virtual int GetMultiReader();
    virtual HRESULT SetMultiReader(int bMulti);
    virtual HRESULT Close();
    virtual ~CSharedMemory();

    // A reader's question after a pass that found nothing: whether to leave the section and look
    // for the channel anew. TRUE when the writer has detached (or has ended) and the channel is
    // stopped, or when a writer that follows the wire format alone, and so gives no sign of
    // life, has committed nothing for a few seconds while running, or for a moment while a
    // writer of ours waits to make the channel. A section left for its writer's silence is not
    // joined again until it shows a commit made since: until then OpenExisting fails with
    // 0x80070002, as for no section. FALSE while not open.
    BOOL IsDeserted();

    // A reader's wait for the writer's next commit: S_FALSE at once when hAbort is or becomes
    // signalled; else S_OK when a packet may have been committed since this object's last
    // read pass, or after at most 10 ms with a writer that gives no wake-up and about a second
    // with one that does, or after dwMaxWaitMs if that is sooner. S_OK at once while the
    // channel is not open; E_INVALIDARG for an hAbort that cannot be waited on.
    HRESULT WaitForCommit(HANDLE hAbort, DWORD dwMaxWaitMs = INFINITE);
    // After a read pass that found a packet: FALSE when that pass saw no other packet owed to
    // this reader, so that the next pass may wait for the next commit first. TRUE otherwise.
    BOOL MayHaveMore();

    // A writer's Open(pszName, cbPacket, nSlots, SHM_CREATE) that outlasts a section whose
    // writer has gone (detached, or ended without a Close) while readers still hold it: our
    // readers are woken to leave it and the creation is tried again every 10 ms, for at most
    // dwMaxWaitMs or until hCancel (may be null) is signalled; then 0x800700B7 as from Open. A
    // section whose writer is still there fails at once.
    HRESULT CreateWhenFree(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, DWORD dwMaxWaitMs,
                           HANDLE hCancel);
    // The writer, before its first packet: wakes our listeners and waits until each one that
    // looked for the channel lately reads from it (or has ended), for at most dwMaxWaitMs or
    // until hCancel (may be null) is signalled. S_OK when every one came, S_FALSE when the wait
    // ended first; S_OK at once for an object that is no writer.
    HRESULT WaitForListeners(DWORD dwMaxWaitMs, HANDLE hCancel);

    // This object listens for the channel pszName from now until StopListening or its
    // destruction, also between its attachments: a writer of ours that makes the section waits
    // for it to read before its first packet (WaitForListeners). Call it before every look
    // (OpenExisting) for the section, which it dates. S_FALSE, listening to nothing, while
    // attached without listening.
    HRESULT Listen(LPCWSTR pszName);
    void StopListening();
    // A listener's wait after a look that found no section: S_FALSE at once when hAbort is or
    // becomes signalled; else S_OK when a writer of ours may have made one since, or after
    // dwMaxWaitMs (a writer that follows the wire format alone gives no wake-up).
    HRESULT WaitForChannel(HANDLE hAbort, DWORD dwMaxWaitMs);

    // AcquireWriteSlot whose waiting passes end after dwMaxWaitMs (INFINITE: as
    // AcquireWriteSlot) with E_PENDING, so that a writer whose slots all stay held can give up.
    HRESULT AcquireWriteSlotWithin(CSharedStream** ppSlot, int nMode, DWORD dwMaxWaitMs);

private:
    friend class CSharedStream;

    // Keeps Close from tearing down under an operation of another thread: an operation that
    // gets no entry finds the channel closed and returns its neutral result.
    class CUse {
    public:
        explicit CUse(CSharedMemory* pChannel)
            : m_pChannel(pChannel), m_bEntered(pChannel->Enter()) {}
        ~CUse() {
            if (m_bEntered) {
                m_pChannel->Leave();
            }
        }
        CUse(const CUse&) = delete;
        CUse& operator=(const CUse&) = delete;
        explicit operator bool() const { return m_bEntered; }

    private:
        CSharedMemory* m_pChannel;
        BOOL m_bEntered;
    };

    enum class PassResult { Found, NotFound, Waiting };

    // How a writer's creation waits for a section whose writer has gone.
    struct CreateWait {
        DWORD dwMaxWaitMs;
        HANDLE hCancel;
    };

    BOOL Enter();
    void Leave();
    BOOL IsClosing();

    HRESULT OpenWaiting(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, BYTE fFlags,
                        const CreateWait& wait);
    HRESULT Attach(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, BYTE fFlags,
                   const CreateWait& wait);
    // CreateSection again while the section of that name has a writer that has gone.
    HRESULT CreateSectionWhenFree(LPCWSTR pszSectionName, const BYTE* pBlock, WORD cbFormat,
                                  const CreateWait& wait);
    HRESULT BuildFormatBlock(int nSlots, LONGLONG cbPacket, BYTE** ppBlock, WORD* pcbFormat);
    HRESULT CreateSection(LPCWSTR pszSectionName, const BYTE* pBlock, WORD cbFormat);
    HRESULT OpenSection(LPCWSTR pszSectionName);
    HRESULT AttachSection(LPCWSTR pszSectionName, BYTE fFlags);
    // Holding the header mutex: the opener's reading of the header, its slot objects and its
    // role, all in one hold.
    HRESULT JoinSection(SIZE_T cbView, BYTE fFlags, WORD* pcbFormat);
    HRESULT ReadHeader(SIZE_T cbView, WORD* pcbFormat);
    HRESULT JoinAsReader();
    // The section as the silence watch compares sections, with its stopped bit as read.
    SectionLook LookAtSection(BOOL bStopped);
    // A slot's bytes in the section, its header included.
    LONGLONG SlotSize() const { return m_cbPacket + SHM_SLOT_HEADER_SIZE; }
    HRESULT MapSection(SIZE_T* pcbView);
    HRESULT CreateSlotObjects();

    template <typename Visit> void ForEachSlot(Visit visit);
    // Holding the header mutex: whether some slot's class is one that wanted accepts.
    template <typename Wanted> BOOL AnySlot(Wanted wanted);
    // Holding the header mutex: every slot's header, and its object, in slot order; with bReclaim
    // (the writer) every slot a reader of ours held when it ended is given back first.
    int ReadSlots(SlotState* pStates, CSharedStream** ppSlots, BOOL bReclaim);
    // Under the slot's mutex: the slot header becomes what change makes of it.
    template <typename Change> void ChangeSlot(CSharedStream* pSlot, Change change);
    BOOL TakeSlot(CSharedStream* pSlot, int nState, const WORD* pcPendingReads);
    PassResult ReadPass(BOOL bStopWaiting, CSharedStream** ppSlot);
    PassResult WritePass(int nMode, CSharedStream** ppSlot);
    // Holding the header mutex: every slot a reader of ours held when it ended is given back, as
    // its Release would have.
    void ReclaimEndedReadersSlots();
    // Holding the header mutex, at most every so often: every reader of ours that ended without
    // a Close is counted out, as its Close would have, by any party that finds it.
    void CountOutEndedReaders();
    // Holding the header mutex: one reader, with the cursor rules, leaves ReaderCount and gives
    // back the reads it was owed and did not make.
    void CountOut(CSlotRules& rules);

    void WaitForUsers();
    void WaitForRelease(CSharedStream* pSlot);
    void GiveBackOwedReads();
    // Holding the header mutex: a reader whose writer announced its presence and has gone
    // without a Close marks the channel stopped and writerless, as that Close would have.
    void NoticeWriterGone();
    void WriteStatus(WORD wStatus);
    // The Tick of the writer's next commit: now, but always after the previous commit, so that
    // readers can order packets committed within one millisecond.
    DWORD NextCommitTick();

    SharedHeader* m_pHeader;
    BOOL m_bWriter;
    CAMMutex* m_pMutex;
    BYTE* m_pSlots;
    HANDLE m_hMapping;
    int m_nSlots;
    LONGLONG m_cbPacket;
    LONGLONG m_cbSection;
    LPWSTR m_pszFullName;
    CCritSec m_csLock;
    CAMEvent m_evCancel;
    // The slot objects, in slot order: made by Open, deleted by Close.
    CSharedStream* m_apSlots[SHM_MAX_SLOTS];
    int m_cSlotObjects;
    // What this party last found in each slot header under the slot's mutex
    // (CSharedStream::m_seen): taken last, under a slot mutex or none, and held for those
    // records alone.
    CCritSec m_csSeen;
    // Reader only, under the header mutex: which packets this reader is owed.
    CSlotRules m_rules;
    AM_MEDIA_TYPE* m_pmtFormat;

    // Serialises Open and Close: the source calls them on one object from several threads.
    CCritSec m_csOpenClose;

    // Under m_csLock: Open has finished and Close has not begun; operations in progress.
    BOOL m_bAttached;
    LONG m_cUsers;
    // This object's Open added one to ReaderCount and joined as a reader.
    BOOL m_bCountedReader;
    // Writer only, touched by the one slot it holds.
    BOOL m_bCommitted;
    DWORD m_dwLastCommitTick;
    // Under m_csLock: what MayHaveMore answers.
    BOOL m_bMoreOwed;
    // Under m_csLock: the Status the writer last wrote.
    WORD m_wStatusWritten;
    // What our own parties add on top of the wire format.
    CChannelExtensions m_ext;
};
