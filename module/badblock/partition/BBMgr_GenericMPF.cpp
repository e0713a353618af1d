#include "BBMgr_GenericMPF.h"

#include "PartitionSelection.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_GenericMPF";
// The parameter reads and the mapping's checks are the class's inline code: their
// reports name its header.
const char kHeader[] = "..\\BBMgr_GenericMPF.h";
} // namespace

BB_SCHEME_FILE(BBMgr_GenericMPF_Register, "Generic Multiple Partition", 116, kFile,
               BBMgr_GenericMPF::Construct)

BBMgr_GenericMPF::~BBMgr_GenericMPF() {
    ose::dbgprintf("BBMgr_GenericMPF: dtor\n");
    ReleasePartitionMemory(m_prog_api_p);
}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GenericMPF>(p);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    char line[100];
    std::snprintf(line, sizeof line, "Generic Multiple Partition was built on %s %s", __DATE__, __TIME__);
    m_prog_api_p->EventLogPost(line);

    ReadPartitionTable(*this, Partitions::Limits{}, ErrorSite{__LINE__, kHeader}, ErrorSite{__LINE__, kFile});
    for (u32 p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p))
            continue;
        const u32 start = m_dwPartitionStart[p];
        if (s32(start) < 0 || start > m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Start Address is invalid value.");
            return;
        }
        const u32 end = start + m_dwPartitionLength[p];
        if (s32(end) < 0 || end > m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Length is invalid value.");
            return;
        }
    }
    PartitionSelection::SelectDataOnly(m_prog_api_p, Table(), m_dev_blocks);
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    if (m_pwSpecialBBmark)
        return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "device data width specified niether 16 nor 8!?");
        return;
    }
    // Nine codes: the mark at spare words 0 and 5, as small pages carry it.
    m_pwSpecialBBmark = MarkDescriptor::Allocate(m_prog_api_p, 9, 6, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        return;
    const u16 code = m_dev_word_size == 1 ? SPECIAL_BBMARK_LOW_ALL : SPECIAL_BBMARK_WORD_ALL;
    MarkDescriptor::Set(m_pwSpecialBBmark, 6, 0, code);
    MarkDescriptor::Set(m_pwSpecialBBmark, 6, 5, code);
}

void BBMgr_GenericMPF::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int BBMgr_GenericMPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        MapBlocks();
    return result;
}

void BBMgr_GenericMPF::MapBlocks() {
    MapPartitions(*this, PartitionWalkRules{"Not enough blocks in partition %d on DUT%d \n", false, 0,
                                            ErrorSite{__LINE__, kHeader}});
}
