// An enumeration (IEnumMoniker, IEnumFilters) over a snapshot of COM objects, each held with a
// reference of the enumerator's own.
#pragma once

#include "platform/directshow.h"
#include "platform/runtime/CRuntimeObject.h"

#include <algorithm>
#include <vector>

// Item pointers are copied when the enumeration is created, so later changes to the source list do
// not disturb a caller in the middle of it. m_position is the index of the next item and stays
// between 0 and the item count.
template <class IEnum, class Item, const IID& EnumIid>
class CEnumItems : public CRuntimeObject<IEnum> {
public:
    // Takes a reference on each item for the new enumerator; the caller keeps its own. A position
    // above zero lets Clone start in the middle.
    static HRESULT Create(const std::vector<Item*>& items, size_t position, IEnum** ppEnum) {
        if (ppEnum == nullptr) {
            return E_POINTER;
        }
        *ppEnum = nullptr;
        auto* enumerator = new (std::nothrow) CEnumItems();
        if (enumerator == nullptr) {
            return E_OUTOFMEMORY;
        }
        enumerator->m_items = items;
        enumerator->m_position = position;
        for (Item* item : items) {
            item->AddRef();
        }
        *ppEnum = enumerator;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) override {
        // Without fetched a caller could not tell how many items came back, so it may be null only
        // when at most one is asked for.
        if (items == nullptr || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        ULONG done = 0;
        for (; done < count && m_position < m_items.size(); ++done, ++m_position) {
            items[done] = m_items[m_position];
            // This reference belongs to the caller, who must release the item.
            items[done]->AddRef();
        }
        if (fetched != nullptr) {
            *fetched = done;
        }
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        size_t left = m_items.size() - m_position;
        // Stops at the end: with 5 items and position 3, Skip(4) moves to 5 and answers S_FALSE
        // because only 2 were left.
        m_position += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Reset() override {
        m_position = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IEnum** ppEnum) override {
        return Create(m_items, m_position, ppEnum);
    }

protected:
    // Gives back the references taken in Create.
    ~CEnumItems() override {
        for (Item* item : m_items) {
            item->Release();
        }
    }
    void* FindInterface(REFIID riid) override {
        return IsEqualIID(riid, EnumIid) ? static_cast<IEnum*>(this) : nullptr;
    }

private:
    CEnumItems() = default;
    std::vector<Item*> m_items;
    size_t m_position = 0;
};

using CEnumMoniker = CEnumItems<IEnumMoniker, IMoniker, IID_IEnumMoniker>;
using CEnumFilters = CEnumItems<IEnumFilters, IBaseFilter, IID_IEnumFilters>;
