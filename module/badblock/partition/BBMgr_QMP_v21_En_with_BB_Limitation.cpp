/*
 * Adds bad-block limits for block ranges to the inherited v2.1 placement. Initialize reads the
 * limits ahead of the partition map and then checks the two against each other. At mapping time
 * MapBlocks clears the per-socket counts and passes CheckArea to the base's partition walk, which
 * counts the bad blocks in a partition's area and fails the socket if there are too many. The
 * parameter names are built once in static storage, and the object keeps pointers to them.
 */
#include "BBMgr_QMP_v21_En_with_BB_Limitation.h"

#include "PartitionWalk.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_QMP_v21_En_with_BB_Limitation";

// The values index both the suffix table and the name buffers in BblName, so their order must
// match the suffixes.
enum BblField { BBL_START, BBL_END, BBL_MAX };

// "BBL Partition <p + 1> Start" and its companions: texts that live as long as the module.
const char* BblName(u32 p, BblField field) {
    // The longest name, "BBL Partition 16 Maximum Num of BB Allowed", takes 42 characters and its
    // terminator, which fits in 48.
    static char names[BBMgr_QMP_v21_En_with_BB_Limitation::kLimitedAreas][3][48];
    static const char* const suffix[3] = {"Start", "End", "Maximum Num of BB Allowed"};
    char* name = names[p][field];
    // Static storage starts zeroed, so a zero first character means the name is not built yet;
    // later calls return the same text.
    if (!name[0])
        std::snprintf(name, sizeof names[p][field], "BBL Partition %u %s", unsigned(p + 1), suffix[field]);
    return name;
}
} // namespace

BB_SCHEME_FILE(BBMgr_QMP_v21_En_with_BB_Limitation_Register, "QMP v21 En with BB Limitation", 298, kFile,
               BBMgr_QMP_v21_En_with_BB_Limitation::Construct)

BBMgr_QMP_v21_En_with_BB_Limitation::BBMgr_QMP_v21_En_with_BB_Limitation(
    u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
    FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
    u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_QualcommMPF_21(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                           dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    m_pszDtorLine = "BBMgr_QMP_v21_En_with_BB_Limitation: dtor\n";
    m_pszFile = kFile;
    // An End at the device's block count is left to the first power-up, which refuses it.
    m_endRule = Partitions::END_UP_TO_DEVICE;
}

// The base returns the memory and writes the line.
BBMgr_QMP_v21_En_with_BB_Limitation::~BBMgr_QMP_v21_En_with_BB_Limitation() = default;

BadBlockMgr* BBMgr_QMP_v21_En_with_BB_Limitation::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QMP_v21_En_with_BB_Limitation>(p);
}

void BBMgr_QMP_v21_En_with_BB_Limitation::Initialize() {
    // Calls BadBlockMgr's version directly rather than the immediate base's, so that the limits
    // are read before the partition map.
    BadBlockMgr::Initialize();
    if (!ReadLimitedAreas())
        return;
    ReadPartitionMap();
    if (!m_pdwPartitionStart)
        return;
    // A used partition whose area says Start 0xFFFFFFFF would be left out of the maps while
    // its data stay selected: they would go to no block, unreported.
    const PartitionTable table = Table();
    // Stops at the shorter of the two tables: partitions from index 16 on have no limit to check.
    for (u32 p = 0; p < table.count && p < kLimitedAreas; ++p) {
        if (table.Used(p) && HasLimitedArea(p) && m_dwBBLStart[p] == PartitionTable::kUnused) {
            char text[96];
            std::snprintf(text, sizeof text, "BBL Partition %u Start 0xFFFFFFFF leaves partition %u unmapped",
                          unsigned(p + 1), unsigned(p));
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, text);
            return;
        }
    }
}

bool BBMgr_QMP_v21_En_with_BB_Limitation::ReadLimitedAreas() {
    for (u32 p = 0; p < kLimitedAreas; ++p) {
        m_pszBBLStartName[p] = BblName(p, BBL_START);
        m_pszBBLEndName[p] = BblName(p, BBL_END);
        m_pszBBLMaxBBName[p] = BblName(p, BBL_MAX);
        // An area counts only when all three are given; a partial one limits nothing.
        u32 start = 0, end = 0, max = 0;
        // Each value is fetched in its own statement, so a missing Start does not keep End and
        // Maximum from being read.
        const bool haveStart = m_prog_api_p->SFValueGet(m_pszBBLStartName[p], &start);
        const bool haveEnd = m_prog_api_p->SFValueGet(m_pszBBLEndName[p], &end);
        const bool haveMax = m_prog_api_p->SFValueGet(m_pszBBLMaxBBName[p], &max);
        m_bBBLGiven[p] = haveStart && haveEnd && haveMax;
        m_dwBBLStart[p] = start;
        m_dwBBLEnd[p] = end;
        m_dwBBLMaxBB[p] = max;
        // Both ends count: Start 100 and End 149 give 50 blocks. An area with nothing given comes
        // out as 1, so HasLimitedArea must be asked first.
        m_dwBBLSize[p] = end - start + 1;
        // This looks at End even when the other two values are missing. On 1024 blocks, 1024
        // passes here and 1025 is refused; 0xFFFFFFFF is exempt.
        if (end > m_dev_blocks && end != PartitionTable::kUnused) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "BBL Partition End Address exceeds device size.");
            return false;
        }
    }
    return true;
}

void BBMgr_QMP_v21_En_with_BB_Limitation::MapBlocks() {
    // CheckArea stores a count only for a partition with a limited area, so the rest must be
    // zeroed here.
    for (auto& counts : m_pdwBBLBadBlks)
        for (u32& count : counts)
            count = 0;
    MapPartitions(CheckArea);
}

void BBMgr_QMP_v21_En_with_BB_Limitation::CheckArea(BadBlockMgr& mgr, int socket, u32 p) {
    // The callback is static and gets the base type; the cast holds because MapBlocks of this
    // class is what passes it on.
    auto& self = static_cast<BBMgr_QMP_v21_En_with_BB_Limitation&>(mgr);
    if (!self.HasLimitedArea(p))
        return;
    const u32 bad = PartitionWalk::CountBadBlocks(mgr, socket, self.m_dwBBLStart[p], self.m_dwBBLEnd[p]);
    // Stored before the comparison, so the count is also there for a socket that fails. With a
    // limit of 2, two bad blocks pass and three fail.
    self.m_pdwBBLBadBlks[socket][p] = bad;
    if (bad > self.m_dwBBLMaxBB[p])
        PartitionWalk::ReportShort(
            mgr, socket, p + 1,
            "Actual numbers of BB are over max number of BB allowed in the Special Area  %d on DUT%d \n");
}
