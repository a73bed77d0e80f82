// A typed list of OBJECT pointers over CBaseList. The list never owns the objects.
#pragma once

#include "baseclasses/CBaseList.h"

template <class OBJECT> class CGenericList : public CBaseList {
public:
    CGenericList(LPCTSTR pName, INT cItems = DEFAULTCACHE) : CBaseList(pName, cItems) {}

    POSITION GetHeadPosition() const { return CBaseList::GetHeadPosition(); }
    POSITION GetTailPosition() const { return CBaseList::GetTailPosition(); }
    INT GetCount() const { return CBaseList::GetCount(); }

    // The object at rp, moving rp on to the next (previous) position; NULL for a NULL rp.
    OBJECT* GetNext(POSITION& rp) const { return static_cast<OBJECT*>(GetNextI(rp)); }
    OBJECT* GetPrev(POSITION& rp) const { return static_cast<OBJECT*>(GetPrevI(rp)); }
    OBJECT* Get(POSITION pos) const { return static_cast<OBJECT*>(GetI(pos)); }
    OBJECT* GetHead() const { return Get(GetHeadPosition()); }
    OBJECT* GetTail() const { return Get(GetTailPosition()); }
    POSITION Find(OBJECT* pObj) const { return FindI(pObj); }

    // Each Add returns the new position, or NULL when no node could be had.
    POSITION AddHead(OBJECT* pObj) { return AddHeadI(pObj); }
    POSITION AddTail(OBJECT* pObj) { return AddTailI(pObj); }
    // A NULL pos adds at the head.
    POSITION AddAfter(POSITION pos, OBJECT* pObj) { return AddAfterI(pos, pObj); }
    // A NULL pos adds at the tail.
    POSITION AddBefore(POSITION pos, OBJECT* pObj) { return AddBeforeI(pos, pObj); }

    // Each Remove returns the removed object, or NULL when there was none.
    OBJECT* RemoveHead() { return static_cast<OBJECT*>(RemoveHeadI()); }
    OBJECT* RemoveTail() { return static_cast<OBJECT*>(RemoveTailI()); }
    OBJECT* Remove(POSITION pos) { return static_cast<OBJECT*>(RemoveI(pos)); }
};
