/*
 * Holds the state an algorithm object starts from: the device records, its type words, the host's
 * service object and a table of bus addresses. ProgApiPtrSet has to come before Initialize, which
 * copies the port addresses out of the service object, and before PowerUp and PowerDown, which set
 * the three supplies through it. AlgorithmDestruct ends an object's life, choosing by its type how
 * the memory goes back.
 */
#include "QVAlgorithm.h"

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "platform/ose.h"

QVAlgorithm::QVAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : QVAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_BASE, PROG_API_BASIC) {}

QVAlgorithm::QVAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type,
                         PROG_API_TYPE_E apiType)
    : m_pProgApi(nullptr), m_pDevParms(parms), m_pDevPins(pins), m_dwAlgoType(type), m_dwApiType(apiType),
      m_dwHostAddr{} {
    ose::dbgprintf("QVAlgorithm Constructed\n");
}

void QVAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_pProgApi = api;
    // Only a flash programmer's service object carries what the hardware layer needs.
    if (APITypeGet() == PROG_API_FLASH)
        LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

u32 QVAlgorithm::Initialize() {
    // With no service object the address table stays as it was, and the result is still 0.
    if (!m_pProgApi)
        return 0;
    BusAddr aux = m_pProgApi->AuxBaseAddrGet();
    BusAddr gang = m_pProgApi->GangSktBaseAddrGet();
    BusAddr compareValue = m_pProgApi->CompareValuePortGet();
    BusAddr compareMask = m_pProgApi->CompareMaskPortGet();
    // Entries 0, 2 and 4 get the auxiliary base, entries 1, 3 and 5 the gang-socket base.
    for (int i = 0; i < 6; i += 2) {
        m_dwHostAddr[i] = aux;
        m_dwHostAddr[i + 1] = gang;
    }
    m_dwHostAddr[HOST_ADDR_COMPARE_VALUE] = compareValue;
    m_dwHostAddr[HOST_ADDR_COMPARE_MASK] = compareMask;
    ose::dbgprintf("QVAlgorithm Initialized\n");
    return 0;
}

DEVPARMS* QVAlgorithm::GetDevParms() { return m_pDevParms; }
DEVPINS* QVAlgorithm::GetDevPins() { return m_pDevPins; }

AlgorithmTypes::ALGO_TYPE_E QVAlgorithm::AlgoTypeGet() {
    // The low 16 bits give the family; AlgorithmDestruct tests the aligned-buffer flag on the raw
    // word instead.
    return AlgorithmTypes::ALGO_TYPE_E(m_dwAlgoType & 0xFFFF);
}

PROG_API_TYPE_E QVAlgorithm::APITypeGet() { return PROG_API_TYPE_E(m_dwApiType); }

u32 QVAlgorithm::PowerUp() {
    m_pProgApi->SupplySet1(m_pDevParms->supply1, true);
    m_pProgApi->SupplySet2(m_pDevParms->supply2, true);
    m_pProgApi->SupplySet3(m_pDevParms->supply3, true);
    return 0;
}

u32 QVAlgorithm::PowerDown() {
    m_pProgApi->SupplySet1(0, true);
    m_pProgApi->SupplySet2(0, true);
    m_pProgApi->SupplySet3(0, true);
    return 0;
}

void QVAlgorithm::AlgorithmDestruct(QVAlgorithm* alg) {
    if (!alg)
        return;
    switch (u32(alg->AlgoTypeGet())) {
    case 3:
    case 4:
    case 6: {
        // Families this module does not build: they are deleted through whichever
        // interface of theirs carries the virtual destructor.
        if (auto* paged = dynamic_cast<AlgImagePaging*>(alg))
            delete paged;
        else if (auto* wide = dynamic_cast<Alg64*>(alg))
            delete wide;
        return;
    }
    case 5:
    case 8:
    case 9: {
        // The QVAlgorithm handed out is the FlashAlg part of a FlashAlg64-based object.
        FlashAlg64* full = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        // An object built in an aligned buffer did not come from plain new, so its destructor runs
        // in place and the buffer is handed back afterwards, by the full object's address.
        if (alg->m_dwAlgoType & AlgorithmTypes::ALGO_TYPE_IN_ALIGNED_BUF) {
            ose::dbgprintf("QVAlg Destruct: manual delete from LM_Phapi buffer\n");
            full->~FlashAlg64();
            LM_Phapi::AlignedBufFree(full);
        } else {
            delete full;
        }
        return;
    }
    // Objects of other types are left undeleted.
    default:
        return;
    }
}
