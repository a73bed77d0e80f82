// A downstream input pin of a foreign filter that has no allocator to offer but states buffer
// requirements; it records the allocator it is told about. Enough of IPin for a connection.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

// A stack object: its reference count is not used for its lifetime.
class FakeInputPin : public IPin, public IMemInputPin {
public:
    explicit FakeInputPin(const ALLOCATOR_PROPERTIES& requirements)
        : m_Requirements(requirements) {}
    // Gives back the references still held, which also covers a test that stops at a failed
    // assertion before its own cleanup.
    ~FakeInputPin() {
        if (m_pNotified != nullptr) {
            m_pNotified->Release();
        }
        if (m_pConnector != nullptr) {
            m_pConnector->Release();
        }
    }

    // The class inherits IUnknown twice, through IPin and IMemInputPin. IUnknown is answered with
    // the IPin side each time, because COM compares objects by that pointer. No reference is
    // added, as the count is a constant.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
        } else if (riid == IID_IMemInputPin) {
            *ppv = static_cast<IMemInputPin*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed non-zero values: Release never destroys the object, and a reference held elsewhere
    // does not keep it alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    // Takes whatever type is proposed. Disconnect has to come before another connection, because
    // the stored pin is overwritten here.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE*) override {
        m_pConnector = pConnector;
        m_pConnector->AddRef();
        return S_OK;
    }
    // Leaves m_pNotified alone, so a test can still look at the allocator after the connection has
    // ended.
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        if (m_pConnector == nullptr) {
            return S_FALSE;
        }
        m_pConnector->Release();
        m_pConnector = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** ppPin) override {
        *ppPin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override {
        *pPinDir = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return S_OK;
    }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** ppAllocator) override {
        *ppAllocator = nullptr;
        // This answer makes an output pin fall back on an allocator of its own.
        return VFW_E_NO_ALLOCATOR;
    }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* pAllocator, BOOL) override {
        // Referenced before the old one is released, so being told about the same allocator twice
        // cannot drop its last reference in between.
        pAllocator->AddRef();
        if (m_pNotified != nullptr) {
            m_pNotified->Release();
        }
        m_pNotified = pAllocator;
        return S_OK;
    }
    // Passes the values on as given, even an alignment of 0; raising that to 1 is left to the
    // output pin.
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override {
        *pProps = m_Requirements;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, LONG, LONG*) override {
        return E_NOTIMPL;
    }
    // S_FALSE says that Receive does not block, which holds because it returns at once.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

    // Null until NotifyAllocator is called; after that it owns one reference. A test that releases
    // it must also set it to null.
    IMemAllocator* m_pNotified = nullptr;

private:
    ALLOCATOR_PROPERTIES m_Requirements;
    IPin* m_pConnector = nullptr;
};
