// The floor's shared mapping, made by the writer or opened by a recorder, and mapped whole;
// unmapped and closed with this object.
#pragma once

#include "bench/floor/FloorSection.h"

#include <string>

class CFloorMapping {
public:
    CFloorMapping() = default;
    ~CFloorMapping();
    CFloorMapping(const CFloorMapping&) = delete;
    CFloorMapping& operator=(const CFloorMapping&) = delete;

    // The section's view; null when it cannot be made, opened or mapped.
    FloorSection* Create(const std::wstring& name);
    FloorSection* Open(const std::wstring& name);

private:
    FloorSection* Map();

    HANDLE m_hSection = nullptr;
    FloorSection* m_pSection = nullptr;
};
