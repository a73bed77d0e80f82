// A doubly linked list of untyped object pointers; CGenericList gives it its typed face.
// Freed nodes are kept in a small cache so that a list that fills and drains repeatedly stops
// allocating. The list holds pointers only: it never deletes the objects. Not thread safe.
#pragma once

#include "platform/win32.h"

#include "baseclasses/BaseMacros.h"

struct tagPOSITION {};
// An opaque place in a list; NULL means "none" (before the head or past the tail).
typedef tagPOSITION* POSITION;

constexpr int DEFAULTCACHE = 10;

class CBaseList {
public:
    class CNode {
    public:
        CNode* m_pPrev = nullptr;
        CNode* m_pNext = nullptr;
        void* m_pObject = nullptr;
    };

    // Keeps up to m_iCacheSize freed nodes for reuse.
    class CNodeCache {
    public:
        explicit CNodeCache(INT iCacheSize) : m_iCacheSize(iCacheSize) {}
        ~CNodeCache();
        CNodeCache(const CNodeCache&) = delete;
        CNodeCache& operator=(const CNodeCache&) = delete;

        // Keeps the node, or deletes it when the cache is full.
        void AddToCache(CNode* pNode);
        // A cached node, or NULL when the cache is empty.
        CNode* RemoveFromCache();

    private:
        INT m_iCacheSize;
        INT m_iUsed = 0;
        CNode* m_pHead = nullptr;
    };

    CBaseList(LPCTSTR pName, INT iItems);
    explicit CBaseList(LPCTSTR pName);
    ~CBaseList();
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    // Empties the list; the objects themselves are left alone.
    void RemoveAll();

    POSITION GetHeadPosition() const { return Position(m_pFirst); }
    POSITION GetTailPosition() const { return Position(m_pLast); }
    INT GetCount() const { return m_Count; }
    // The position after (before) pos, or NULL at the end (start) of the list or for a NULL pos.
    POSITION Next(POSITION pos) const;
    POSITION Prev(POSITION pos) const;

protected:
    // The untyped operations behind CGenericList. Every Add returns the new node's position,
    // or NULL when no node could be had (the list is then unchanged).
    void* GetNextI(POSITION& rp) const;
    void* GetPrevI(POSITION& rp) const;
    void* GetI(POSITION pos) const;
    POSITION FindI(void* pObj) const;
    POSITION AddHeadI(void* pObj);
    POSITION AddTailI(void* pObj);
    POSITION AddAfterI(POSITION pos, void* pObj);
    POSITION AddBeforeI(POSITION pos, void* pObj);
    void* RemoveHeadI();
    void* RemoveTailI();
    void* RemoveI(POSITION pos);

private:
    static POSITION Position(CNode* pNode) { return reinterpret_cast<POSITION>(pNode); }
    static CNode* Node(POSITION pos) { return reinterpret_cast<CNode*>(pos); }
    CNode* NewNode(void* pObj);
    // Links pNode between pPrev and pNext (either may be NULL at an end of the list).
    POSITION Link(CNode* pNode, CNode* pPrev, CNode* pNext);

    CNode* m_pFirst = nullptr;
    CNode* m_pLast = nullptr;
    INT m_Count = 0;
    CNodeCache m_Cache;
};
