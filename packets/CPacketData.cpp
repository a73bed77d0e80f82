#include "packets/CPacketData.h"

#include "packets/CPacketPool.h"

#include <utility>

CPacketData::CPacketData()
    : m_bOwnsData(FALSE), m_rtStart(0), m_rtStop(0), m_lLength(0), m_bSyncPoint(FALSE),
      m_bDiscontinuity(FALSE), m_bBeginsSample(FALSE), m_pData(NULL), m_pNewType(NULL),
      m_pPool(NULL), m_cbBuffer(0) {}

CPacketData::~CPacketData() {
    delete m_pNewType;
    if (m_pData != NULL && m_pPool != NULL) {
        m_pPool->GiveBack(m_pData, m_cbBuffer);
    } else if (m_pData != NULL && m_bOwnsData) {
        CoTaskMemFree(m_pData);
    }
}

void CPacketData::SwapData(CPacketData& other) {
    std::swap(m_bOwnsData, other.m_bOwnsData);
    std::swap(m_lLength, other.m_lLength);
    std::swap(m_pData, other.m_pData);
    std::swap(m_pPool, other.m_pPool);
    std::swap(m_cbBuffer, other.m_cbBuffer);
}
