/*
 * Starts a packet with no buffer and, on deletion, returns a lent buffer to its pool or frees an
 * owned one.
 */
#include "packets/CPacketData.h"

#include "packets/CPacketPool.h"

CPacketData::CPacketData()
    : m_bOwnsData(FALSE), m_rtStart(0), m_rtStop(0), m_lLength(0), m_bSyncPoint(FALSE),
      m_pData(NULL), m_bFormatChange(FALSE), m_pPool(NULL), m_cbBuffer(0) {}

CPacketData::~CPacketData() {
    if (m_pData != NULL && m_pPool != NULL) {
        m_pPool->GiveBack(m_pData, m_cbBuffer);
    } else if (m_pData != NULL && m_bOwnsData) {
        CoTaskMemFree(m_pData);
    }
}
