/*
 * Create and Open differ only in how they get the section handle; both leave the view to Map, so a
 * failure at either step comes back as null.
 */
#include "bench/floor/CFloorMapping.h"

CFloorMapping::~CFloorMapping() {
    if (m_pSection != nullptr) {
        UnmapViewOfFile(m_pSection);
    }
    if (m_hSection != nullptr) {
        CloseHandle(m_hSection);
    }
}

FloorSection* CFloorMapping::Create(const std::wstring& name) {
    // INVALID_HANDLE_VALUE backs the section with the paging file, and a new section's pages start
    // zeroed.
    m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(FloorSection), name.c_str());
    return Map();
}

FloorSection* CFloorMapping::Open(const std::wstring& name) {
    m_hSection = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    return Map();
}

FloorSection* CFloorMapping::Map() {
    if (m_hSection != nullptr) {
        m_pSection = static_cast<FloorSection*>(
            MapViewOfFile(m_hSection, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FloorSection)));
    }
    return m_pSection;
}
