#include "packets/CPacketData.h"

CPacketData::CPacketData()
    : m_bOwnsData(FALSE), m_rtStart(0), m_rtStop(0), m_lLength(0), m_bSyncPoint(FALSE),
      m_pData(NULL), m_bFormatChange(FALSE) {}

CPacketData::~CPacketData() {
    if (m_pData != NULL && m_bOwnsData) {
        CoTaskMemFree(m_pData);
    }
}
