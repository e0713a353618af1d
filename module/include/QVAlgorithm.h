// The root interface of every algorithm object the host sees.
#pragma once

#include "AlgorithmTypes.h"
#include "DevRecords.h"
#include "FlashProgAPI.h"

class QVAlgorithm {
public:
    QVAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    QVAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type, PROG_API_TYPE_E apiType);

    virtual void ProgApiPtrSet(ProgAPI* api);
    virtual u32 Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    virtual u32 PowerUp();
    virtual u32 PowerDown();

    // The only way the host's algorithm object is removed; there is no virtual
    // destructor at this level, the complete object is found from the type.
    static void AlgorithmDestruct(QVAlgorithm* alg);

protected:
    ~QVAlgorithm() = default;

    // Indices into m_dwHostAddr, in the order Initialize fills it.
    enum { HOST_ADDR_COMPARE_VALUE = 6, HOST_ADDR_COMPARE_MASK = 7, HOST_ADDR_COUNT = 8 };

    ProgAPI* m_pProgApi;
    DEVPARMS* m_pDevParms;
    DEVPINS* m_pDevPins;
    u32 m_dwAlgoType;  // ALGO_TYPE_E in bits 0-15, ALGO_TYPE_IN_ALIGNED_BUF in bit 31
    u32 m_dwApiType;   // PROG_API_TYPE_E
    // aux base, gang port, aux base, gang port, aux base, gang port, compare value, compare mask
    BusAddr m_dwHostAddr[HOST_ADDR_COUNT];
};
