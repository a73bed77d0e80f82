// The pin root: IPin connection and media-type negotiation, the connection type, and the hooks a
// concrete pin fills (CheckMediaType, GetMediaType, CheckConnect, CompleteConnect, BreakConnect).
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/CCritSec.h"
#include "baseclasses/CMediaType.h"
#include "baseclasses/CUnknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // pLock is the filter's state lock; pName is copied. A pin counts its references on its filter.
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector,
                                                const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** ppPin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                         double dRate) override;

    // IQualityControl: this pin does not act on quality messages.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* pSelf, Quality q) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* piqc) override;

    // S_OK for a type the pin can connect with; any other answer refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Stores the agreed type in m_mt.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // The pin's preferred types by position: S_OK, VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Checks the peer before each type is tried: its direction must be the opposite of ours.
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // Undoes CheckConnect, SetMediaType and CompleteConnect; called after every failed attempt
    // with a type and on Disconnect.
    virtual HRESULT BreakConnect();

    // State changes of the filter: Active when leaving stopped, Inactive when stopping.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    // The version of the pin's list of types: a pin whose list changes increments it, and
    // enumerators made before the change then report that they are out of sync.
    LONG GetMediaTypeVersion();
    void IncrementTypeVersion();

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped() const;
    LPCWSTR Name() const { return m_pName; }
    CMediaType& CurrentMediaType() { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    WCHAR* m_pName;
    IPin* m_Connected; // holds a reference
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    BOOL m_bRunTimeError; // a streaming error was reported; cleared when the pin stops
    BOOL m_bCanReconnectWhenActive;
    BOOL m_bTryMyTypesFirst; // the peer's types are tried first unless this is set
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink; // held without a reference
    CMediaType m_mt;           // the connection type
    REFERENCE_TIME m_tStart;   // the current segment
    REFERENCE_TIME m_tStop;
    double m_dRate;
    volatile LONG m_TypeVersion;

private:
    // The checks both ends of a connection make first, and a copy of the caller's type.
    HRESULT PrepareConnection(const AM_MEDIA_TYPE* pmt, CMediaType& mt);
    // A failed negotiation answers with the last refusal that says more than that a type was
    // not taken (for instance why the peer cannot take any), else VFW_E_NO_ACCEPTABLE_TYPES.
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    // One type, from CheckConnect to CompleteConnect; a failure is broken off with BreakConnect.
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    void DropConnection();
};
