#include "BBMgr_NC_L300_04.h"

#include "PartitionWalk.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_NC_L300_04";
// The block the boot code needs good on every socket.
constexpr u32 kBootBlock = 7;
} // namespace

BB_SCHEME_FILE(BBMgr_NC_L300_04_Register, "NComputing L300 0.4", 182, kFile, BBMgr_NC_L300_04::Construct)

BBMgr_NC_L300_04::~BBMgr_NC_L300_04() {
    // The base returns the memory and writes the line.
    m_pszDtorLine = "BBMgr_NC_L300_04: dtor\n";
}

BadBlockMgr* BBMgr_NC_L300_04::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_NC_L300_04>(p);
}

void BBMgr_NC_L300_04::Initialize() {
    m_bMarkPositionInWords = true;
    BBMgr_QualcommMPF_21::Initialize();
    if (!m_pdwPartitionStart)
        return;
    // The count test below is unsigned: a Length beyond the partition would wrap it and
    // never report the shortage, so such a table is refused here. Partition 0 is laid down
    // whole and its Length places nothing.
    const PartitionTable table = Table();
    for (u32 p = 1; p < table.count; ++p) {
        if (table.Used(p) && table.length[p] > table.size[p]) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Length is invalid value.");
            return;
        }
    }
}

void BBMgr_NC_L300_04::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_dwBlockMap[s] && m_pdwPartitionBadBlks[s])
            MapSocket(s);
}

void BBMgr_NC_L300_04::MapSocket(int s) {
    u32* map = m_dwBlockMap[s];
    const u32 d = m_dwDataOffsetBlks;
    const PartitionTable table = Table();
    BlockMap::Clear(map, m_dev_blocks);
    if (table.count > 0 && table.Used(0)) {
        for (s32 l = s32(table.start[0]); l < s32(table.end[0]); ++l) {
            const u32 phys = u32(l) - d;
            // A block below the header has no device block; a bad one is not written.
            map[l] = phys < m_dev_blocks && !IsListedBad(s, phys) ? phys : BlockMap::kUnmapped;
        }
    }
    for (u32 p = 0; p < table.count; ++p)
        m_pdwPartitionBadBlks[s][p] = 0;
    const char notEnough[] = "Not enough blocks in partition %d on DUT%d \n";
    for (u32 p = 1; p < table.count; ++p) {
        if (!table.Used(p))
            continue;
        const u32 start = table.start[p], end = table.end[p];
        m_pdwPartitionBadBlks[s][p] = PartitionWalk::CountBadBlocks(*this, s, start, end);
        if (m_pdwPartitionBadBlks[s][p] > table.size[p] - table.length[p])
            PartitionWalk::ReportShort(*this, s, p, notEnough);
        if (IsListedBad(s, kBootBlock)) {
            char line[64];
            std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n", int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
        }
        if (!PartitionWalk::Mappable(*this, start, end, ErrorSite{__LINE__, kFile}))
            return;
        PartitionWalk::MapPartitionSearchingList(*this, s, start, end, d, map);
    }
}
