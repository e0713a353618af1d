/*
 * Maps image blocks to device blocks for three partitions laid end to end: boot code from block 0,
 * tokens from s1 and the OS image from s2, each skipping its own bad blocks. Initialize must run
 * first, since the block count, the translation and the bad-block check all work from the four
 * settings it loads. The first two partitions end in a reserve that is taken out of the
 * programming selection. No map is stored: each translation counts afresh from the socket's
 * bad-block list, so that list has to be read before blocks are translated.
 */
#include "BBMgr_Palm_MultiPartition.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_Palm_MultiPartition";
} // namespace

BB_SCHEME_FILE(BBMgr_Palm_MultiPartition_Register, "Palm MultiPartition", 93, kFile, BBMgr_PalmMP::Construct)

BBMgr_PalmMP::BBMgr_PalmMP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_PalmMP: contruct\n");
}

BBMgr_PalmMP::~BBMgr_PalmMP() {
    ose::dbgprintf("BBMgr_PalmMP: dtor\n");
}

BadBlockMgr* BBMgr_PalmMP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_PalmMP>(p);
}

// The four lookups share the line number reported here, so only the text tells which setting is
// missing.
void BBMgr_PalmMP::Require(const char* name, u32* out, const char* missing) {
    if (!m_prog_api_p->SFValueGet(name, out))
        Refuse(__LINE__, missing);
}

// The caller passes its own line so the report points at the failed check. Returning void lets
// void callers report and leave in one statement.
void BBMgr_PalmMP::Refuse(u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, text);
}

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    Require("PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB,
            "Missed Special Feature 'PMP: BootCode Parition MaxBB'");
    Require("PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB,
            "Missed Special Feature 'PMP: Tokens Parition MaxBB'");
    Require("PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
            "Missed PMP: Tokens Parition Physical Block starts'");
    Require("PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
            "Missed PMP: OS Image Parition Physical Block starts'");
    const u32 b = m_dwBootCodeMaxBB, t = m_dwTokensMaxBB, s1 = m_dwTokensPhyStartBlock,
              s2 = m_dwOSImagePhyStartBlock;
    // Equality passes: the boot partition is then all reserve, and s1 - b is 0 rather than a
    // wrapped value.
    if (b > s1)
        return Refuse(__LINE__, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    // Partitions out of order or past the device would make the reserve windows and the
    // block count below wrap around.
    if (s1 > s2)
        return Refuse(__LINE__, "ERROR: m_dwTokensPhyStartBlock>=m_dwOSImagePhyStartBlock");
    if (s2 >= m_dev_blocks)
        return Refuse(__LINE__, "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks");
    // When s1 equals s2 the difference is 0 and any t is refused, so the tokens partition keeps at
    // least one block outside its reserve.
    if (t >= s2 - s1)
        return Refuse(__LINE__, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    // The sum is taken in 64 bits so two large settings cannot wrap and pass. What remains of
    // m_blk_bad_max after t and b is the allowance left for the OS image.
    if (u64(t) + b > m_blk_bad_max)
        return Refuse(__LINE__, "ERROR: m_dwTokensMaxBB+m_dwBootCodeMaxBB>m_blk_bad_max");
    // Deselects the last b blocks before s1, and the loop below the last t before s2: with s1 =
    // 100 and b = 4, blocks 96 to 99. InReserve tests the same windows, so the two must be changed
    // together.
    for (u32 blk = s1 - b; blk < s1; ++blk)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, blk, false);
    for (u32 blk = s2 - t; blk < s2; ++blk)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, blk, false);
    m_prog_api_p->SectorSelectCommit();
    ose::dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    ose::dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", int(b), int(t), int(s1), int(s2));
}

u32 BBMgr_PalmMP::NumBlocksProgGet() {
    // The checks of Initialize keep T + B within the device's reserve.
    const u64 fit = u64(m_dev_blocks) + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    // The two reserves already lie inside the logical range, so only the OS image's share of the
    // allowance comes off the end. With 1024 blocks, a maximum of 20 and t = b = 5, 1014 blocks
    // are usable.
    const u64 usable = fit > m_blk_bad_max ? fit - m_blk_bad_max : 0;
    return u32(usable < m_img_blocks ? usable : m_img_blocks);
}

// The windows are half open, so a limit of 0 gives an empty one. The subtractions rely on the
// checks in Initialize to stay above zero.
bool BBMgr_PalmMP::InReserve(u32 logBlk) const {
    const u32 s1 = m_dwTokensPhyStartBlock, s2 = m_dwOSImagePhyStartBlock;
    return (logBlk >= s1 - m_dwBootCodeMaxBB && logBlk < s1) ||
           (logBlk >= s2 - m_dwTokensMaxBB && logBlk < s2);
}

// Example with s1 = 100, blocks 101 and 103 bad, and logical block 102: the first pass finds 101
// in 100..102 and moves to 103, the second finds 103 and moves to 104, the third finds nothing and
// returns 104. The list need not be sorted, but a block listed twice would count twice. The result
// is not held to the partition's end or the device's, so callers compare it with m_dev_blocks.
u64 BBMgr_PalmMP::PartitionBlock(int s, u32 logBlk) const {
    u64 lo = logBlk < m_dwTokensPhyStartBlock    ? 0
             : logBlk < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                 : m_dwOSImagePhyStartBlock;
    u64 phys = logBlk;
    const u32 listed = ListedBadBlocks(s);
    // Each pass adds the bad blocks the last one moved over, until none is left.
    for (;;) {
        u32 add = 0;
        for (u32 e = 0; e < listed; ++e) {
            const u32 bad = m_blk_bad_tbl[s][e].blk_num;
            if (bad >= lo && bad <= phys)
                ++add;
        }
        if (add == 0)
            return phys;
        // Starting the next range just past the old position keeps a bad block from being counted
        // again, which also makes the loop end.
        lo = phys + 1;
        phys += add;
    }
}

void BBMgr_PalmMP::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (InReserve(logBlk)) {
        // The highest block good on every socket (never programmed: the reserve is out of
        // the selection).
        u32 c = m_dev_blocks - 1;
        const auto badSomewhere = [this](u32 blk) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                if (IsListedBad(s, blk))
                    return true;
            return false;
        };
        // The search stops at block 0 without testing it; the comparison below then refuses c = 0
        // whenever there is anything to program.
        while (c > 0 && badSomewhere(c))
            --c;
        // The shared block must have a number beyond the logical range: with 1014 blocks to
        // program, c may be 1014 or higher.
        if (NumBlocksProgGet() > c)
            return Refuse(__LINE__, "Too many BadBlocks ERROR: Please use another chip to load!");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            phys[s] = c;
        return;
    }
    // Each socket is translated from its own list, so one logical block can land on different
    // device blocks across the sockets.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u64 p = PartitionBlock(s, logBlk);
        if (p < m_dev_blocks) {
            phys[s] = u32(p);
            continue;
        }
        // A socket failed at power-up for this overrun takes no part any more.
        if (m_prog_api_p->DutStateGet(u16(SocketNumChange(u32(s) + 1))) == DUT_STATE_ACTIVE) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
            return;
        }
        phys[s] = 0xFFFFFFFF;
    }
}

// Holds each socket's list against the partition limits. A nonzero answer from the base is passed
// on before any of these checks.
int BBMgr_PalmMP::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    int result = 0;
    const u32 s1 = m_dwTokensPhyStartBlock, s2 = m_dwOSImagePhyStartBlock;
    const u32 progBlocks = NumBlocksProgGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 boot = 0, tokens = 0, os = 0;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            // The conditional picks which counter to increment, by physical block number: with s1
            // = 100 and s2 = 200, bad block 150 counts for tokens.
            const u32 bad = m_blk_bad_tbl[s][e].blk_num;
            (bad < s1 ? boot : bad < s2 ? tokens : os)++;
        }
        char line[100];
        // An empty line means the socket passed. The chain keeps only the first reason found, and
        // a count equal to its limit still passes. The OS image is tested only if programming
        // reaches beyond s2, by its last block, which lands highest.
        line[0] = '\0';
        if (boot > m_dwBootCodeMaxBB)
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks#%d in bootcode partition on DUT%d \n", int(boot), s);
        else if (tokens > m_dwTokensMaxBB)
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks#%d in tokens partition on DUT%d \n", int(tokens), s);
        // The OS image's data would run off the device on this socket: failed here rather
        // than stopping every socket at the translation.
        else if (progBlocks > s2 && PartitionBlock(s, progBlocks - 1) >= m_dev_blocks)
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks#%d in OS image partition on DUT%d \n", int(os), s);
        if (line[0] == '\0')
            continue;
        m_prog_api_p->EventLogPost(line);
        // A zero answer for one socket is enough to make the result 1, but the loop goes on so the
        // remaining sockets are still checked and reported.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 0) == 0)
            result = 1;
    }
    return result;
}
