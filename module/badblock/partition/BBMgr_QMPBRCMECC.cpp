/*
 * Registers the partition scheme of BBMgr_QualcommMPF under a name and number of its own.
 * Partition handling is inherited; the code here adds debug lines around the base's construction,
 * set-up and destruction.
 */
#include "BBMgr_QMPBRCMECC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

BB_SCHEME_FILE(BBMgr_QMPBRCMECC_Register, "QMP with BRCM ECC", 231, "..\\BBMgr_QMPBRCMECC",
               BBMgr_QMP_BRCM_ECC::Construct)

BBMgr_QMP_BRCM_ECC::BBMgr_QMP_BRCM_ECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_QualcommMPF(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                        dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
}

BBMgr_QMP_BRCM_ECC::~BBMgr_QMP_BRCM_ECC() {
    ose::dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n");
}

BadBlockMgr* BBMgr_QMP_BRCM_ECC::Construct(BB_SCHEME_PARAMS* p) {
    // The template is given this class, not the base, so that the overrides here are the ones that
    // run.
    return ConstructScheme<BBMgr_QMP_BRCM_ECC>(p);
}

void BBMgr_QMP_BRCM_ECC::Initialize() {
    ose::dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
    // The set-up itself is the base's, so this call has to stay when the override is changed.
    BBMgr_QualcommMPF::Initialize();
}
