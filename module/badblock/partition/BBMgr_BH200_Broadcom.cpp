#include "BBMgr_BH200_Broadcom.h"

#include "PartitionWalk.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <algorithm>

namespace {
const char kFile[] = "..\\BBMgr_BH200_Broadcom";
constexpr u32 kWindowXor = 0x1FC00000;
// Partitions starting past the first 512 MiB of the window get only their first block.
constexpr u32 kWalkedBytes = 0x20000000;
} // namespace

BB_SCHEME_FILE(BBMgr_BH200_Broadcom_Register, "BroadCom XOR Remapping", 86, kFile,
               BBMgr_BH200_Broadcom::Construct)

BBMgr_BH200_Broadcom::~BBMgr_BH200_Broadcom() {
    ose::dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
    for (u32*& list : m_pdwRemappedBadBlks) {
        if (list)
            m_prog_api_p->Free(list);
        list = nullptr;
    }
}

BadBlockMgr* BBMgr_BH200_Broadcom::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_BH200_Broadcom>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_BH200_Broadcom::Rules() const {
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on DUT%d \n", QMP_NAMES, false,
                                   false};
    return rules;
}

void BBMgr_BH200_Broadcom::SetStartOffset() {
    const u64 deviceBytes = u64(BlockBytes()) * m_dev_blocks;
    if (deviceBytes <= 0x08000000u)
        m_dwStartOffset = 0x18000000;
    else if (deviceBytes <= 0x10000000u)
        m_dwStartOffset = 0x10000000;
    // Larger devices keep the offset they had (0 from the first initialisation).
}

u32 BBMgr_BH200_Broadcom::Remapped(u32 p) const {
    const u32 b = BlockBytes();
    return (((p * b) ^ kWindowXor) - m_dwStartOffset) / b;
}

u32 BBMgr_BH200_Broadcom::DeviceBlock(u32 l) const {
    const u32 b = BlockBytes();
    return ((l * b + m_dwStartOffset) ^ kWindowXor) / b;
}

void BBMgr_BH200_Broadcom::Initialize() {
    // The table checked, the gap rule applied (in remapped numbers: the image's) and the
    // maps taken, as the sixteen-partition scheme does.
    QmpSchemeBase::Initialize();
    m_dwStartOffset = 0;
    SetStartOffset();
    ose::dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", int(m_dev_blocks),
                   unsigned(m_dwStartOffset));
    const u32 entries = m_blk_bad_max + 1;
    for (u32*& list : m_pdwRemappedBadBlks) {
        if (list)
            continue;
        list = static_cast<u32*>(m_prog_api_p->Malloc(entries * u32(sizeof(u32))));
        if (!list) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return;
        }
    }
}

int BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    SetStartOffset();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* list = m_pdwRemappedBadBlks[s];
        if (!list)
            continue;
        const u32 listed = ListedBadBlocks(s);
        for (u32 k = 0; k < listed; ++k)
            list[k] = Remapped(m_blk_bad_tbl[s][k].blk_num);
        // The window reverses the order inside each group of blocks: one sort a power-up
        // lets the walk use a single forward cursor.
        std::sort(list, list + listed);
    }
    MapBlocks();
    return result;
}

void BBMgr_BH200_Broadcom::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_dwBlockMap[s] && m_pdwRemappedBadBlks[s])
            MapSocket(s);
}

void BBMgr_BH200_Broadcom::MapSocket(int s) {
    u32* map = m_dwBlockMap[s];
    const u32* list = m_pdwRemappedBadBlks[s];
    const u32 listed = ListedBadBlocks(s);
    BlockMap::Clear(map, m_dev_blocks);
    for (u32 p = 0; p < kPartitions; ++p)
        m_dwPartitionBadBlks[s][p] = 0;
    const PartitionTable table = Table();
    for (u32 p = 0; p < kPartitions; ++p) {
        if (!table.Used(p))
            continue;
        const u32 start = table.start[p], end = table.end[p];
        m_dwPartitionBadBlks[s][p] = PartitionWalk::CountListed(list, listed, start, end);
        if (m_dwPartitionBadBlks[s][p] > table.size[p] - table.length[p])
            PartitionWalk::ReportShort(*this, s, p, Rules().notEnoughFormat);
        if (!PartitionWalk::Mappable(*this, start, end, Site(__LINE__)))
            return;
        if (start < kWalkedBytes / BlockBytes()) {
            PartitionWalk::MapPartitionOnList(list, listed, start, end, 0, map);
            // A cursor that ran past the device (a socket short of blocks) has no device
            // block behind it: those entries stay unmapped rather than address past the end.
            for (u32 l = start; l <= end; ++l) {
                const u32 device = map[l] < m_dev_blocks ? DeviceBlock(map[l]) : BlockMap::kUnmapped;
                map[l] = device < m_dev_blocks ? device : BlockMap::kUnmapped;
            }
            continue;
        }
        // Only the partition's first block, past the run of listed bad blocks at Start.
        const u32 devListed = ListedBadBlocks(s);
        const BadBlkTable* bad = m_blk_bad_tbl[s];
        if (devListed == 0 || bad[0].blk_num > start) {
            map[start] = start;
        } else if (bad[0].blk_num == start) {
            u32 block = start, k = 0;
            while (k < devListed && bad[k].blk_num == block) {
                ++k;
                ++block;
            }
            map[start] = block;
        }
    }
}
