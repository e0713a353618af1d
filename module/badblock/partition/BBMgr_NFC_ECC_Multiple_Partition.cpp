#include "BBMgr_NFC_ECC_Multiple_Partition.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_NFC_ECC_Multiple_Partition";
constexpr u32 kCodes = 64;
} // namespace

BB_SCHEME_FILE(BBMgr_NFC_ECC_Multiple_Partition_Register, "NFC MPF", 129, kFile,
               BBMgr_NFC_ECC_Multiple_Parition::Construct)

BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition(
    u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
    FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
    u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_GenericMPF(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                       dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "device data width specified niether 16 nor 8!?");
        return;
    }
    m_pwNFCSpecialBBmark = static_cast<u16*>(ose::heap_alloc(kCodes * u32(sizeof(u16))));
    if (!m_pwNFCSpecialBBmark) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
        return;
    }
    for (u32 i = 0; i < kCodes; ++i)
        m_pwNFCSpecialBBmark[i] = SPECIAL_BBMARK_SKIP;
    if (m_dev_word_size == 1) {
        m_pwNFCSpecialBBmark[0] = SPECIAL_BBMARK_LOW_ALL;
        m_pwNFCSpecialBBmark[53] = SPECIAL_BBMARK_LOW_ALL;
        m_pwNFCSpecialBBmark[54] = SPECIAL_BBMARK_END;
    } else {
        m_pwNFCSpecialBBmark[0] = SPECIAL_BBMARK_WORD_ALL;
        m_pwNFCSpecialBBmark[5] = SPECIAL_BBMARK_WORD_ALL;
        m_pwNFCSpecialBBmark[6] = SPECIAL_BBMARK_END;
    }
}

BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() {
    ose::heap_free(m_pwNFCSpecialBBmark);
}

BadBlockMgr* BBMgr_NFC_ECC_Multiple_Parition::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(p);
}
