// A COM interface pointer that owns one reference: released when it goes out of scope or is
// overwritten, so that every early return of the commands balances its references.
#pragma once

#include "platform/com.h"

template <class T> class CComPointer {
public:
    CComPointer() = default;
    // Takes over a reference the caller already holds.
    explicit CComPointer(T* p) : m_p(p) {}
    CComPointer(const CComPointer& other) : m_p(other.m_p) {
        if (m_p) {
            m_p->AddRef();
        }
    }
    CComPointer& operator=(const CComPointer& other) {
        if (other.m_p) {
            other.m_p->AddRef();
        }
        Reset(other.m_p);
        return *this;
    }
    ~CComPointer() { Reset(nullptr); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // The address to hand to a call that returns a new reference; the old one is released.
    T** Receive() {
        Reset(nullptr);
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    // Adds a reference to p and holds it.
    void Attach(T* p) {
        if (p) {
            p->AddRef();
        }
        Reset(p);
    }

    // Another interface of the same object; a null pointer on failure.
    template <class U> HRESULT QueryInto(REFIID riid, CComPointer<U>* pOther) const {
        if (!m_p) {
            return E_POINTER;
        }
        return m_p->QueryInterface(riid, pOther->ReceiveVoid());
    }

private:
    void Reset(T* p) {
        T* old = m_p;
        m_p = p;
        if (old) {
            old->Release();
        }
    }

    T* m_p = nullptr;
};
