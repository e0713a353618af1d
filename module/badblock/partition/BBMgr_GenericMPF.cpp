#include "BBMgr_GenericMPF.h"

#include "PartitionSelection.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"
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

    // The table's check keeps every used partition's data on the device (Start <= End <
    // blocks, Length <= Size), which is all the selection below needs.
    ReadPartitionTable(*this, Partitions::Limits{}, ErrorSite{__LINE__, kHeader}, ErrorSite{__LINE__, kFile});
    PartitionSelection::SelectDataOnly(m_prog_api_p, Table(), m_dev_blocks);
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    if (m_pwSpecialBBmark)
        return;
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, ErrorSite{__LINE__, kFile}))
        return;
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
    return CheckedThenMapped(*this, [this] { MapBlocks(); });
}

void BBMgr_GenericMPF::MapBlocks() {
    MapPartitions(*this, PartitionWalkRules{"Not enough blocks in partition %d on DUT%d \n", false, 0,
                                            ErrorSite{__LINE__, kHeader}});
}
