/*
 * Negotiates a connection between two pins and keeps its result: the peer in m_Connected and the
 * type in m_mt. Connect collects candidate types from both ends and passes them one at a time to
 * AttemptConnection, which calls the virtual hooks here and ReceiveConnection on the peer;
 * ReceiveConnection runs the same hooks for the one type it is given. A failed attempt is undone
 * before the next type is tried. Connecting and disconnecting hold m_pLock throughout, and
 * reference counting is passed to the filter.
 */
#include "baseclasses/CBasePin.h"

#include "baseclasses/CBaseFilter.h"
#include "baseclasses/CEnumMediaTypes.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

// A segment without an end.
constexpr REFERENCE_TIME kEndOfTime = 0x7FFFFFFFFFFFFFFFLL;

// The documented refusal of a type: a pin's own failure codes pass, vague ones become
// VFW_E_TYPE_NOT_ACCEPTED.
HRESULT TypeRefusal(HRESULT hr) {
    // CheckMediaType may refuse with S_FALSE; passed on unchanged, that success code would let the
    // attempt continue with a refused type.
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return hr;
}

// An answer that only says a type was not taken; any other failure says more about why a
// connection cannot be made, and is what a failed negotiation reports.
bool IsMereTypeRefusal(HRESULT hr) {
    return hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_INVALIDMEDIATYPE || hr == E_FAIL ||
           hr == E_INVALIDARG;
}

// A deep copy of a caller's type, so the hooks always see a real CMediaType.
HRESULT CopyCallerType(const AM_MEDIA_TYPE* pmt, CMediaType& copy) {
    return pmt == nullptr ? S_OK : copy.Set(*pmt);
}

} // namespace

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(nullptr), m_Connected(nullptr), m_dir(dir),
      m_pLock(pLock), m_bRunTimeError(FALSE), m_bCanReconnectWhenActive(FALSE),
      m_bTryMyTypesFirst(FALSE), m_pFilter(pFilter), m_pQSink(nullptr), m_tStart(0),
      m_tStop(kEndOfTime), m_dRate(1.0), m_TypeVersion(1) {
    // The length includes the terminator, so L"In" takes three WCHARs. phr is written only on
    // failure, which keeps an error set earlier.
    if (pName != nullptr) {
        const size_t length = std::wcslen(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        if (m_pName != nullptr) {
            std::memcpy(m_pName, pName, length * sizeof(WCHAR));
        } else if (phr != nullptr) {
            *phr = E_OUTOFMEMORY;
        }
    }
}

// BreakConnect is not called here, as overrides are out of reach by now; a derived class has to
// release its own connection resources.
CBasePin::~CBasePin() {
    if (m_Connected != nullptr) {
        m_Connected->Release();
    }
    delete[] m_pName;
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), ppv);
    }
    if (riid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The filter owns its pins, so a reference to a pin keeps the filter.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() {
    // The count returned is the filter's. Releasing a pin therefore does not delete the pin by
    // itself; its filter has to do that.
    return m_pFilter->AddRef();
}
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

BOOL CBasePin::IsStopped() const {
    return m_pFilter->m_State == State_Stopped;
}

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock lock(m_pLock);
    CMediaType mt;
    // A refusal here returns without BreakConnect, because the pin may already be connected and
    // BreakConnect would take away what that connection uses.
    const HRESULT hr = PrepareConnection(pmt, mt);
    if (FAILED(hr)) {
        return hr;
    }
    // NULL is passed on as NULL, since the empty mt would otherwise be taken for a type the caller
    // asked for.
    return AgreeMediaType(pReceivePin, pmt == nullptr ? nullptr : &mt);
}

HRESULT CBasePin::PrepareConnection(const AM_MEDIA_TYPE* pmt, CMediaType& mt) {
    if (m_Connected != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    return CopyCallerType(pmt, mt);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A complete type gets this one attempt, with no fallback to the types either pin lists.
    if (pmt != nullptr && !pmt->IsPartiallySpecified()) {
        return AttemptConnection(pReceivePin, pmt);
    }
    HRESULT hrRefusal = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int round = 0; round < 2; ++round) {
        // With m_bTryMyTypesFirst FALSE, round 0 gives true == true, the peer's types, and round 1
        // gives false == true, our own. When it is set, the two rounds swap.
        const bool peerTypes = (round == 0) == (m_bTryMyTypesFirst == FALSE);
        IEnumMediaTypes* pEnum = nullptr;
        const HRESULT hrEnum =
            peerTypes ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        if (FAILED(hrEnum) || pEnum == nullptr) {
            continue;
        }
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) {
            return hr;
        }
        // VFW_E_NO_ACCEPTABLE_TYPES is TryMediaTypes' way of saying nothing specific, so it must
        // not overwrite a clearer reason from the first round.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) {
            hrRefusal = hr;
        }
    }
    return hrRefusal;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hrRefusal = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pCandidate = nullptr;
        ULONG fetched = 0;
        // Any answer other than one fetched type ends the walk, whether the list is finished or
        // the enumerator failed.
        if (pEnum->Next(1, &pCandidate, &fetched) != S_OK || fetched != 1) {
            return hrRefusal;
        }
        CMediaType candidate;
        HRESULT hr = candidate.Set(*pCandidate);
        // The copy is complete or has failed by now, so the enumerator's block is freed once here
        // for every path below.
        DeleteMediaType(pCandidate);
        // A candidate that does not fit the caller's partial type is skipped without counting as a
        // refusal.
        if (SUCCEEDED(hr) && pmt != nullptr && !candidate.MatchesPartial(pmt)) {
            continue;
        }
        if (SUCCEEDED(hr)) {
            hr = AttemptConnection(pReceivePin, &candidate);
            if (SUCCEEDED(hr)) {
                return hr;
            }
        }
        // If one type fails with E_OUTOFMEMORY and the next with VFW_E_TYPE_NOT_ACCEPTED, the walk
        // still reports E_OUTOFMEMORY.
        if (!IsMereTypeRefusal(hr)) {
            hrRefusal = hr;
        }
    }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(pmt);
        // Only S_OK accepts a type, so SUCCEEDED would be too weak a test here.
        if (hr != S_OK) {
            hr = TypeRefusal(hr);
        }
    }
    if (SUCCEEDED(hr)) {
        // Set before SetMediaType and ReceiveConnection, so that the hooks, and a peer that calls
        // back, already see this pin as connected.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(this, pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) {
                    return S_OK;
                }
                // The peer has already accepted and holds a reference to this pin, so it must be
                // told to let go.
                pReceivePin->Disconnect();
            }
        }
        DropConnection();
    }
    // Whatever this attempt took (the peer's transport, an allocator) goes before the next.
    BreakConnect();
    return hr;
}

void CBasePin::DropConnection() {
    if (m_Connected != nullptr) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
}

// The receiving end tries just the offered type and never proposes another; on failure it undoes
// its own side and leaves the connector to go on.
HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    CMediaType mt;
    HRESULT hr = PrepareConnection(pmt, mt);
    if (FAILED(hr)) {
        return hr;
    }
    hr = CheckConnect(pConnector);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(&mt);
        if (hr != S_OK) {
            hr = TypeRefusal(hr);
        }
    }
    if (SUCCEEDED(hr)) {
        m_Connected = pConnector;
        m_Connected->AddRef();
        hr = SetMediaType(&mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pConnector);
        }
        if (FAILED(hr)) {
            DropConnection();
        }
    }
    if (FAILED(hr)) {
        BreakConnect();
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    if (m_Connected == nullptr) {
        return S_FALSE;
    }
    // Called while m_Connected is still set, so an override can still reach the peer. If it fails,
    // the connection stays in place.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    // Only this end is dropped; the peer keeps its reference until its own Disconnect is called.
    DropConnection();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CAutoLock lock(m_pLock);
    *ppPin = m_Connected;
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    m_Connected->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    // m_mt can still hold a type from a failed or ended connection, so m_Connected decides. The
    // zeroed result leaves the caller no stray format pointer to free.
    if (m_Connected == nullptr) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    // The caller owns this reference and must release pInfo->pFilter.
    m_pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    if (m_pName != nullptr) {
        std::wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
        // wcsncpy writes no terminator when the name fills the space, so a long name is cut and
        // ended here.
        pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    }
    pInfo->dir = m_dir;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

// The pin's name serves as its id, and a pin without a name returns an empty string. The caller
// frees the copy with CoTaskMemFree.
HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    const WCHAR* pName = m_pName != nullptr ? m_pName : L"";
    const size_t bytes = (std::wcslen(pName) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*Id, pName, bytes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CMediaType mt;
    HRESULT hr = mt.Set(*pmt);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(&mt);
    }
    // Every failure, even a lack of memory while copying, is reported as S_FALSE; success codes
    // pass unchanged.
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    // By the IPin contract, E_NOTIMPL means that each input pin connects to all output pins.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream() {
    return S_OK;
}

// Only records the segment; a pin that must hand it downstream has to do so itself.
HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                               double dRate) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // No AddRef is made, so whoever sets the sink must keep it alive or replace it with NULL
    // before it goes.
    m_pQSink = piqc;
    return S_OK;
}

LONG CBasePin::GetMediaTypeVersion() {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of the counter.
    return InterlockedCompareExchange(&m_TypeVersion, 0, 0);
}

void CBasePin::IncrementTypeVersion() {
    InterlockedIncrement(&m_TypeVersion);
}

// An override must still call this, or ConnectionMediaType would report an older type.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return m_mt.Set(*pmt);
}

// A pin that wants to offer types of its own must override this, as the default supplies none.
HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    CheckPointer(pPin, E_POINTER);
    PIN_DIRECTION dir;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) {
        return hr;
    }
    // Equal directions are refused: an output pin can connect only to an input pin. Overrides
    // should call this check first, as CBaseOutputPin does.
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// The default hooks take no resources, so the default BreakConnect has nothing to undo; an
// override that acquires something here needs a matching BreakConnect.
HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}
HRESULT CBasePin::BreakConnect() {
    return S_OK;
}
HRESULT CBasePin::Active() {
    return S_OK;
}

HRESULT CBasePin::Inactive() {
    // An override that does not call this base version must clear the flag itself, or the error
    // would outlast the stop.
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) {
    return S_OK;
}
