#include "BBMgr_MPF_DaVinci.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_MPF_DaVinci";
// Bytes 1-3 of page 0 of the image's block 1.
constexpr u8 kSignature[3] = {0xED, 0xAC, 0xA1};
constexpr u32 kSignatureBlock = 1;

} // namespace

BB_SCHEME_FILE(BBMgr_MPF_DaVinci_Register, "MPF - Davinci", 284, kFile, BBMgr_MPF_DaVinci::Construct)

BBMgr_MPF_DaVinci::~BBMgr_MPF_DaVinci() {
    ose::dbgprintf("BBMgr_MPF_DaVinci: dtor\n");
}

BadBlockMgr* BBMgr_MPF_DaVinci::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MPF_DaVinci>(p);
}

const MpfTableScheme::FrameRules& BBMgr_MPF_DaVinci::Rules() const {
    static const FrameRules rules{kFile, "BBMgr_MPF_DaVinci", 0, 0, true};
    return rules;
}

// No table is written here: every used partition is an image partition.
void BBMgr_MPF_DaVinci::ReadFrameParameters() {
    m_dwBbtEnabled = 1;
    m_dwKernelBlock = 50;
    m_prog_api_p->SFValueGet("Kernel Block #", &m_dwKernelBlock);
    m_dwDebugLevel = 1;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
    std::snprintf(m_szMsg, sizeof m_szMsg, "BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d",
                  __DATE__, __TIME__, int(m_dwKernelBlock), int(m_dwDebugLevel));
    m_prog_api_p->EventLogPost(m_szMsg);
}

void BBMgr_MPF_DaVinci::MapBlocks() {
    MapFromIdentityChecked(
        *this, m_dwUsedPartitions, [this](int s, u32 j, u32 count) { CheckShort(s, j, count); },
        [this](int s, u32 j, u32* map) {
            const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
            if (!PartitionWalk::Mappable(*this, start, end, Site(__LINE__)))
                return false;
            // The map starts as the identity, which is already the in-place placement.
            if (j < kInPlacePartitions)
                PostIgnoredBadBlocks(s, j);
            else
                PartitionWalk::MapPartition(*this, s, start, end, 0, map);
            return true;
        },
        [](int) {});
}

// An in-place partition needs no spare blocks: it is short only when none of its blocks
// is good. A skipping one needs a good block for each of its Length data blocks.
void BBMgr_MPF_DaVinci::CheckShort(int s, u32 j, u32 count) {
    if (j < kInPlacePartitions) {
        if (count >= m_dwPartitionSize[j])
            PartitionWalk::ReportShort(*this, s, j, "Not enough good blocks in partition %d on DUT%d \n");
    } else if (count > m_dwPartitionSize[j] - m_dwPartitionLength[j]) {
        PartitionWalk::ReportShort(*this, s, j, "Not enough blocks in partition %d on DUT%d \n");
    }
}

void BBMgr_MPF_DaVinci::PostIgnoredBadBlocks(int s, u32 j) {
    if (m_dwDebugLevel <= 1)
        return;
    const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        if (b < start || b > end)
            continue;
        std::snprintf(m_szMsg, sizeof m_szMsg,
                      "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d", HostSocket(s),
                      int(j), int(e + 1), int(b), int(m_dwBlockMap[s][b]), int(end));
        m_prog_api_p->EventLogPost(m_szMsg);
    }
}

void BBMgr_MPF_DaVinci::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (blk >= m_dwKernelBlock || !data[0])
        return;
    // Only the image's own page carries the signature: the blank check's probe over
    // erased bytes asks for page 0 only to learn which sockets to check.
    if (blk == kSignatureBlock && page == 0 && HoldsImageBlock(window) && !CheckSignature(data[0]))
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // The block the socket's map places this one on: in a skipping partition of the
        // boot area another block's number may be bad while its own block is good.
        const u32 phys = m_dwBlockMap[s] && blk < m_dev_blocks ? m_dwBlockMap[s][blk] : blk;
        if (!IsListedBad(s, phys))
            continue;
        mode = DATA_MODE_PER_DUT;
        data[s] = nullptr;
        if (m_dwDebugLevel != 0 && page == 0) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "Device bad block igored DUT %x block#: %x",
                          unsigned(HostSocket(s)), unsigned(blk));
            m_prog_api_p->EventLogPost(m_szMsg);
        }
    }
}

bool BBMgr_MPF_DaVinci::CheckSignature(const u8* page) {
    // A zero among the three bytes leaves the image unchecked.
    if (page[1] == 0x00 || page[2] == 0x00 || page[3] == 0x00)
        return true;
    if (page[1] == kSignature[0] && page[2] == kSignature[1] && page[3] == kSignature[2])
        return true;
    std::snprintf(m_szMsg, sizeof m_szMsg, "Image does not have proper Signature- %2X %2X %2X %2X!",
                  unsigned(page[1]), unsigned(page[2]), unsigned(page[3]), unsigned(page[4]));
    m_prog_api_p->EventLogPost(m_szMsg);
    m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile, "Signature missing in image.");
    return false;
}

// The host's windows hold whole blocks of the image; the engine's probe windows hold less
// than one block of bytes of their own.
bool BBMgr_MPF_DaVinci::HoldsImageBlock(const ImagePageInfo& window) const {
    if (window.end_data_p < window.beg_data_p)
        return false;
    const u64 bytes = u64(window.end_data_p - window.beg_data_p) + 1;
    return bytes >= u64(m_blk_sz_pages) * m_page_sz_bytes;
}
