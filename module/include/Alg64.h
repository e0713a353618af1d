// The interface for devices described by 64-bit records.
#pragma once

#include "DevRecords.h"

// Hands out, through overridable getters, the two record pointers it was constructed with; the
// defaulted destructor frees neither, so their lifetime is managed elsewhere.
class Alg64 {
public:
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_pDevSectorGroups(groups), m_pDevParms64(parms64) {}

    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_pDevSectorGroups; }
    virtual DEVPARMS_64* GetDevParms64() { return m_pDevParms64; }
    virtual ~Alg64() = default;

protected:
    DEVSECTORGROUPS* m_pDevSectorGroups;
    DEVPARMS_64* m_pDevParms64;
};
