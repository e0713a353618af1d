#include "BBMgr_QualcommMPF.h"

#include "PartitionSelection.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_QualcommMPF";
}

BB_SCHEME_FILE(BBMgr_QualcommMPF_Register, "Qualcomm Multiple Partition style", 26, kFile,
               BBMgr_QualcommMPF::Construct)

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    ose::dbgprintf("BBMgr_QualcommMPF: dtor\n");
    ReleasePartitionMemory(m_prog_api_p);
}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommMPF>(p);
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    Partitions::Limits limits;
    // The gap rule walks the partitions in index order: they must ascend.
    limits.ascending = true;
    ReadPartitionTable(*this, limits, ErrorSite{__LINE__, kFile}, ErrorSite{__LINE__, kFile});
    PartitionSelection::ApplyGapRule(m_prog_api_p, Table(), m_dev_blocks, m_dwPartitionGap);
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    switch (m_page_size * m_dev_word_size) {
    case 512:
    case 2048:
    case 4096:
    case 8192:
        break;
    default:
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    if (!m_pwSpecialBBmark)
        BuildMarkDescriptor();
}

// One code a spare bus word: the factory mark at word 0 (and word 5 of small pages), plus
// the user's extra position; on x16 the user may narrow the check to one byte of the word.
void BBMgr_QualcommMPF::BuildMarkDescriptor() {
    const u32 n = m_spare_sz_words * m_dev_word_size;
    u32 valid = 0, offset = 0, masks = 0;
    m_prog_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_prog_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The extra code must stand before the end code.
    if (valid && (n == 0 || offset >= n - 1)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Invalid setting for \"Bad Block Marker Offset\"");
        return;
    }
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, ErrorSite{__LINE__, kFile}))
        return;
    m_pwSpecialBBmark = MarkDescriptor::Allocate(m_prog_api_p, n, n - 1, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        return;
    const bool x8 = m_dev_word_size == 1;
    const bool smallPage = m_page_size == (x8 ? 512u : 256u);
    u16 code = x8 ? SPECIAL_BBMARK_LOW_ALL : SPECIAL_BBMARK_WORD_ALL;
    if (!x8 && valid && masks == 1)
        code = SPECIAL_BBMARK_LOW_ALL;
    else if (!x8 && valid && masks == 2)
        code = SPECIAL_BBMARK_HIGH_ALL;
    MarkDescriptor::Set(m_pwSpecialBBmark, n - 1, 0, code);
    if (smallPage)
        MarkDescriptor::Set(m_pwSpecialBBmark, n - 1, 5, code);
    if (valid)
        MarkDescriptor::Set(m_pwSpecialBBmark, n - 1, offset, code);
}

void BBMgr_QualcommMPF::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int BBMgr_QualcommMPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        MapBlocks();
    return result;
}

void BBMgr_QualcommMPF::MapBlocks() {
    MapPartitions(*this, PartitionWalkRules{"Not enough blocks in partition %d on SKT %d \n", false, 0,
                                            ErrorSite{__LINE__, kFile}});
}
