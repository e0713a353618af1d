/*
 * Adds to the generic partition scheme a table of 64 mark codes in which two spare positions are
 * set, chosen by the device width. The constructor allocates and fills it, the getter hands out
 * that same pointer, and the destructor frees it, so the pointer holds only while the object
 * lives.
 */
#include "BBMgr_NFC_ECC_Multiple_Partition.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkDescriptor.h"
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
    // Returning here leaves the table pointer at its null initial value, as a failed allocation
    // does, so the getter can answer null.
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, ErrorSite{__LINE__, kFile}))
        return;
    m_pwNFCSpecialBBmark = static_cast<u16*>(ose::heap_alloc(kCodes * u32(sizeof(u16))));
    if (!m_pwNFCSpecialBBmark) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
        return;
    }
    // x8: the low byte at spare bytes 0 and 53; x16: the whole word at words 0 and 5.
    const bool x8 = m_dev_word_size == 1;
    const u32 second = x8 ? 53 : 5;
    const u16 code = x8 ? SPECIAL_BBMARK_LOW_ALL : SPECIAL_BBMARK_WORD_ALL;
    // The length passed is one past the second mark's position, so that mark is the last entry
    // covered: 54 entries on x8 and 6 on x16, both within the 64 allocated.
    MarkDescriptor::Clear(m_pwNFCSpecialBBmark, kCodes, second + 1);
    MarkDescriptor::Set(m_pwNFCSpecialBBmark, second + 1, 0, code);
    MarkDescriptor::Set(m_pwNFCSpecialBBmark, second + 1, second, code);
}

BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() {
    ose::heap_free(m_pwNFCSpecialBBmark);
}

BadBlockMgr* BBMgr_NFC_ECC_Multiple_Parition::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(p);
}
