/*
 * Keeps the list as heap nodes that move between the chain from m_pFirst to m_pLast and a bounded
 * cache. An insertion gets its node from NewNode and hands it to Link; a removal goes through
 * RemoveI, which unhooks the node and passes it to the cache. A position is the node's own
 * address, so it stays usable while other elements come and go, but not once its own element is
 * removed, since the node may be freed or reused.
 */
#include "baseclasses/CBaseList.h"

#include <new>

CBaseList::CNodeCache::~CNodeCache() {
    while (CNode* pNode = RemoveFromCache()) {
        delete pNode;
    }
}

void CBaseList::CNodeCache::AddToCache(CNode* pNode) {
    if (m_iUsed >= m_iCacheSize) {
        // Nodes beyond the limit are freed: with an empty cache of 10, draining a list of 12 keeps
        // the first ten nodes and deletes the last two.
        delete pNode;
        return;
    }
    pNode->m_pNext = m_pHead;
    m_pHead = pNode;
    ++m_iUsed;
}

CBaseList::CNode* CBaseList::CNodeCache::RemoveFromCache() {
    CNode* pNode = m_pHead;
    if (pNode != nullptr) {
        m_pHead = pNode->m_pNext;
        --m_iUsed;
    }
    return pNode;
}

CBaseList::CBaseList(LPCTSTR /*pName*/, INT iItems) : m_Cache(iItems) {}

CBaseList::CBaseList(LPCTSTR pName) : CBaseList(pName, DEFAULTCACHE) {}

CBaseList::~CBaseList() {
    // Runs before m_Cache is destroyed, so the nodes handed over here are freed by the cache's own
    // destructor.
    RemoveAll();
}

void CBaseList::RemoveAll() {
    while (m_pFirst != nullptr) {
        RemoveHeadI();
    }
}

POSITION CBaseList::Next(POSITION pos) const {
    return pos == nullptr ? nullptr : Position(Node(pos)->m_pNext);
}

POSITION CBaseList::Prev(POSITION pos) const {
    return pos == nullptr ? nullptr : Position(Node(pos)->m_pPrev);
}

void* CBaseList::GetNextI(POSITION& rp) const {
    if (rp == nullptr) {
        return nullptr;
    }
    void* pObj = Node(rp)->m_pObject;
    // rp moves on before the object is returned, so the caller may remove that element without
    // breaking the walk.
    rp = Next(rp);
    return pObj;
}

void* CBaseList::GetPrevI(POSITION& rp) const {
    if (rp == nullptr) {
        return nullptr;
    }
    void* pObj = Node(rp)->m_pObject;
    rp = Prev(rp);
    return pObj;
}

void* CBaseList::GetI(POSITION pos) const {
    return pos == nullptr ? nullptr : Node(pos)->m_pObject;
}

POSITION CBaseList::FindI(void* pObj) const {
    for (CNode* pNode = m_pFirst; pNode != nullptr; pNode = pNode->m_pNext) {
        if (pNode->m_pObject == pObj) {
            return Position(pNode);
        }
    }
    return nullptr;
}

CBaseList::CNode* CBaseList::NewNode(void* pObj) {
    CNode* pNode = m_Cache.RemoveFromCache();
    if (pNode == nullptr) {
        pNode = new (std::nothrow) CNode;
        if (pNode == nullptr) {
            return nullptr;
        }
    }
    // A reused node still carries its old links; Link overwrites both.
    pNode->m_pObject = pObj;
    return pNode;
}

// A NULL neighbour means that end of the list, so m_pFirst or m_pLast is updated instead; in an
// empty list both are.
POSITION CBaseList::Link(CNode* pNode, CNode* pPrev, CNode* pNext) {
    pNode->m_pPrev = pPrev;
    pNode->m_pNext = pNext;
    (pPrev != nullptr ? pPrev->m_pNext : m_pFirst) = pNode;
    (pNext != nullptr ? pNext->m_pPrev : m_pLast) = pNode;
    ++m_Count;
    return Position(pNode);
}

POSITION CBaseList::AddHeadI(void* pObj) {
    CNode* pNode = NewNode(pObj);
    return pNode == nullptr ? nullptr : Link(pNode, nullptr, m_pFirst);
}

POSITION CBaseList::AddTailI(void* pObj) {
    CNode* pNode = NewNode(pObj);
    return pNode == nullptr ? nullptr : Link(pNode, m_pLast, nullptr);
}

POSITION CBaseList::AddAfterI(POSITION pos, void* pObj) {
    // NULL lies before the head here, so the element goes first; AddBeforeI takes NULL as past the
    // tail and appends.
    if (pos == nullptr) {
        return AddHeadI(pObj);
    }
    CNode* pNode = NewNode(pObj);
    return pNode == nullptr ? nullptr : Link(pNode, Node(pos), Node(pos)->m_pNext);
}

POSITION CBaseList::AddBeforeI(POSITION pos, void* pObj) {
    if (pos == nullptr) {
        return AddTailI(pObj);
    }
    CNode* pNode = NewNode(pObj);
    return pNode == nullptr ? nullptr : Link(pNode, Node(pos)->m_pPrev, Node(pos));
}

void* CBaseList::RemoveHeadI() {
    return RemoveI(Position(m_pFirst));
}

void* CBaseList::RemoveTailI() {
    return RemoveI(Position(m_pLast));
}

void* CBaseList::RemoveI(POSITION pos) {
    CNode* pNode = Node(pos);
    if (pNode == nullptr) {
        return nullptr;
    }
    (pNode->m_pPrev != nullptr ? pNode->m_pPrev->m_pNext : m_pFirst) = pNode->m_pNext;
    (pNode->m_pNext != nullptr ? pNode->m_pNext->m_pPrev : m_pLast) = pNode->m_pPrev;
    --m_Count;
    // Read before AddToCache, which may delete the node.
    void* pObj = pNode->m_pObject;
    m_Cache.AddToCache(pNode);
    return pObj;
}
