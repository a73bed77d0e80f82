#include "source/CStreamConversion.h"

#include <new>

namespace {

// Both types as wave formats the converter takes; false for either that is none.
bool Convertible(const CMediaType& mtIn, const CMediaType& mtOut, CWaveFormat* pIn,
                 CWaveFormat* pOut) {
    return CWaveFormat::FromMediaType(mtIn, pIn, nullptr) &&
           CWaveFormat::FromMediaType(mtOut, pOut, nullptr) &&
           CAudioConverter::CanConvert(*pIn, *pOut);
}

} // namespace

BOOL CStreamConversion::CanDeliver(const CMediaType& mtChannel, const CMediaType& mtStream) {
    CWaveFormat in;
    CWaveFormat out;
    return mtChannel == mtStream || Convertible(mtChannel, mtStream, &in, &out);
}

HRESULT CStreamConversion::Start(const CMediaType& mtStream) {
    m_bFollowing = FALSE;
    m_bConverting = FALSE;
    m_Converter.Reset();
    const HRESULT hr = m_mtStream.Set(mtStream);
    return FAILED(hr) ? hr : m_mtDelivered.Set(mtStream);
}

HRESULT CStreamConversion::Follow(const CMediaType& mtChannel, DWORD dwChannelVersion,
                                  const CMediaType& mtStream) {
    m_bFollowing = FALSE;
    // A stream format that no packet had yet is never seen downstream: this one replaces it.
    HRESULT hr = m_mtStream.Set(mtStream);
    if (FAILED(hr)) {
        return hr;
    }
    m_bConverting = FALSE;
    if (mtChannel != mtStream) {
        CWaveFormat in;
        CWaveFormat out;
        if (!Convertible(mtChannel, mtStream, &in, &out)) {
            return E_INVALIDARG;
        }
        hr = m_Converter.SetFormats(in, out);
        if (FAILED(hr)) {
            return hr;
        }
        m_bConverting = TRUE;
    }
    m_dwChannelVersion = dwChannelVersion;
    m_bFollowing = TRUE;
    return S_OK;
}

BOOL CStreamConversion::Convert(CPacketData* pPacket, CPacketPool* pPool) {
    if (m_bConverting) {
        CPacketData converted;
        const LONG cbMost = m_Converter.MaxOutputBytes(pPacket->m_lLength);
        if (cbMost <= 0 || !pPool->Lend(&converted, cbMost)) {
            return FALSE;
        }
        converted.m_lLength =
            m_Converter.Convert(pPacket->m_pData, pPacket->m_lLength, converted.m_pData);
        // The raw bytes' buffer goes back to the pool with the record on the stack.
        pPacket->SwapData(converted);
        if (pPacket->m_lLength == 0) {
            return FALSE;
        }
    }
    return CarryStreamType(pPacket);
}

CPacketData* CStreamConversion::Drain(CPacketPool* pPool) {
    if (!m_bConverting) {
        return nullptr;
    }
    const LONG cbMost = m_Converter.MaxOutputBytes(0);
    CPacketData* pTail = cbMost > 0 ? new (std::nothrow) CPacketData : nullptr;
    if (pTail == nullptr || !pPool->Lend(pTail, cbMost)) {
        // Without memory for it the tail is lost, and the next stream starts afresh.
        delete pTail;
        m_Converter.Reset();
        return nullptr;
    }
    pTail->m_lLength = m_Converter.Drain(pTail->m_pData);
    if (pTail->m_lLength == 0 || !CarryStreamType(pTail)) {
        delete pTail;
        return nullptr;
    }
    return pTail;
}

BOOL CStreamConversion::CarryStreamType(CPacketData* pPacket) {
    if (m_mtStream == m_mtDelivered) {
        return TRUE;
    }
    HRESULT hr = S_OK;
    pPacket->m_pNewType = new (std::nothrow) CMediaType(m_mtStream, &hr);
    if (pPacket->m_pNewType == nullptr || FAILED(hr) || FAILED(m_mtDelivered.Set(m_mtStream))) {
        // The packet is not handed on under a format it is not in; the next one carries it.
        delete pPacket->m_pNewType;
        pPacket->m_pNewType = nullptr;
        return FALSE;
    }
    return TRUE;
}
