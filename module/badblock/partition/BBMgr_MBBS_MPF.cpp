/*
 * Maps sixteen partitions with three placement styles chosen by partition index. Initialize reads
 * the table and the two boundaries, checks the partitions that are mapped in place, then sets the
 * selection and takes the socket tables. After each successful bad-block read MapBlocks rebuilds
 * the socket maps, which BlockNumTranslate and PageDataGet then consult, so Initialize has to come
 * first.
 */
#include "BBMgr_MBBS_MPF.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MBBS_MPF";
ErrorSite Site(u16 line) {
    return ErrorSite{line, kFile};
}
} // namespace

BB_SCHEME_FILE(BBMgr_MBBS_MPF_Register, "Multi bad block scheme multi partition style", 243, kFile,
               BBMgr_MBBS_MPF::Construct)

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() {
    ose::dbgprintf("BBMgr_MBBS_MPF: dtor\n");
    ReleaseSocketTables(m_prog_api_p);
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_MBBS_MPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MBBS_MPF>(p);
}

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions(*this, Site(__LINE__), false);
    m_dwBBSPartition[0] = ReadBoundary(*this, 0, 0, Site(__LINE__));
    m_dwBBSPartition[1] = ReadBoundary(*this, 1, 1, Site(__LINE__));
    // Both boundaries are inclusive. With 0 and 1, partition 0 is mapped block by block, partition
    // 1 in pairs and those from 2 on by skipping. Equal boundaries are accepted and leave the
    // paired range empty.
    const u32 oneToOneLast = m_dwBBSPartition[0], pairedLast = m_dwBBSPartition[1];
    // The walks in place index the flags from each partition's Start up to its End: the
    // partitions they cover must exist and lie on the device, pairs whole.
    if (pairedLast < oneToOneLast)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "Invalid setting for \"ALG_MBBS: BBS 1 partition\"");
    if (!RequireUsed(*this, 0, pairedLast, Site(__LINE__)) ||
        !CheckInPlace(*this, 0, oneToOneLast, 1, Site(__LINE__)) ||
        !CheckInPlace(*this, oneToOneLast + 1, pairedLast, 2, Site(__LINE__)))
        return;
    ApplySelection(*this);
    if (!AllocateSocketTables(*this, Site(__LINE__)))
        return;
    // One code a spare byte, whatever the main area's size.
    if (!m_pwSpecialBBmark)
        m_pwSpecialBBmark =
            QmpMarkDescriptor::Build(*this, m_spare_sz_words * m_dev_word_size, Site(__LINE__));
}

void BBMgr_MBBS_MPF::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

void BBMgr_MBBS_MPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Has to follow the base call, because it works on the mode and data pointers set there.
    LeaveOutUnmapped(*this, blk, mode, data);
}

int BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    // Any other result goes back unchanged and the maps keep their former content.
    if (result == 0)
        MapBlocks();
    return result;
}

void BBMgr_MBBS_MPF::MapBlocks() {
    const u32 oneToOneLast = m_dwBBSPartition[0], pairedLast = m_dwBBSPartition[1];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s] || !m_pbBlockBad[s])
            continue;
        // Prepares this socket's map and flags, so it must run before the walks that use them.
        StartSocket(*this, s);
        MapInPlace(*this, s, 0, oneToOneLast, 1, true);
        MapInPlace(*this, s, oneToOneLast + 1, pairedLast, 2, true);
        MapSkip(*this, s, pairedLast + 1, Site(__LINE__));
    }
}
