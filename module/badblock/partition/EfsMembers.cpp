#include "EfsMembers.h"

#include "PartitionSelection.h"
#include "badblock/shared/BlockMap.h"

#include <algorithm>
#include <cstdio>

namespace {

void FailSocket(BadBlockMgr& mgr, int socket, const char* line, int& result) {
    mgr.m_prog_api_p->EventLogPost(line);
    if (mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << socket), 0, 1) == 0)
        result = 1;
}

} // namespace

void EfsMembers::InitializeEfs(BadBlockMgr& mgr, const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    api->SFValueGet(m_pszDeviceFSStartName, &m_dwDeviceFSStartBlock);
    api->SFValueGet(m_pszImageFSStartName, &m_dwImageFSStartBlock);
    api->SFValueGet(m_pszBootCodeSizeName, &m_dwBootCodeSize);
    char text[100];
    if (m_dwDeviceFSStartBlock < m_dwImageFSStartBlock) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file,
                            "Device FS start is less than the Image FS start.");
        return;
    }
    // Past the device the maps would be written beyond their end; a boot/code partition
    // above the device FS start would leave a padding that wraps round and put the boot
    // code where the EFS area lies.
    const char* wrong = nullptr;
    if (m_dwDeviceFSStartBlock >= mgr.m_dev_blocks)
        wrong = m_pszDeviceFSStartName;
    else if (m_dwBootCodeSize > m_dwDeviceFSStartBlock)
        wrong = m_pszBootCodeSizeName;
    if (wrong) {
        std::snprintf(text, sizeof text, "Invalid setting for \"%s\"", wrong);
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, text);
        return;
    }
    m_dwPadBlocks = m_dwDeviceFSStartBlock - m_dwBootCodeSize;
    BlockMap::Allocate(api, m_dwBlockMap, mgr.m_dev_blocks, site);
    if (m_dwBootCodeSize < m_dwImageFSStartBlock)
        PartitionSelection::Deselect(api, SELECT_MAP_PROGRAM, m_dwBootCodeSize, m_dwImageFSStartBlock - 1);
    // The host applies a selection only at a commit: without one the gap is programmed.
    api->SectorSelectCommit();
}

int EfsMembers::CheckEfsSockets(BadBlockMgr& mgr, u32 checks) {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 n = mgr.ListedBadBlocks(s);
        const int dut = int(BadBlockMgr::SocketNumChange(u32(s) + 1));
        u32 belowStart = 0;
        bool startBad = false;
        for (u32 e = 0; e < n; ++e) {
            const u32 b = mgr.m_blk_bad_tbl[s][e].blk_num;
            belowStart += b <= m_dwDeviceFSStartBlock;
            startBad = startBad || b == m_dwDeviceFSStartBlock;
        }
        char line[128];
        if ((checks & EFS_CHECK_COUNT) && n > mgr.m_blk_bad_max)
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(n), dut, int(mgr.m_blk_bad_max));
        else if ((checks & EFS_CHECK_FS_START) && startBad)
            std::snprintf(line, sizeof line, "Device FS Start block is bad on DUT %d.", dut);
        else if ((checks & EFS_CHECK_PADDING) && belowStart > m_dwPadBlocks)
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks before the FS start on the device need:%d blocks of "
                          "padding on DUT%d \n",
                          int(m_dwPadBlocks), dut);
        else if ((checks & EFS_CHECK_RESERVE) && (n > mgr.m_blk_bad_max || n > m_dwPadBlocks))
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          int(n), dut);
        else
            continue;
        FailSocket(mgr, s, line, result);
    }
    return result;
}

int EfsMembers::MapEfs(BadBlockMgr& mgr, EFS_GAP_E gap) {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s] || MapSocket(mgr, s, gap, m_dwBlockMap[s]))
            continue;
        char line[80];
        std::snprintf(line, sizeof line, "Not enough blocks for the EFS area on DUT%d \n",
                      int(BadBlockMgr::SocketNumChange(u32(s) + 1)));
        FailSocket(mgr, s, line, result);
    }
    if (gap == EFS_GAP_CARRIED)
        mgr.m_prog_api_p->SectorSelectCommit();
    return result;
}

bool EfsMembers::MapSocket(BadBlockMgr& mgr, int socket, EFS_GAP_E gap, u32* map) {
    BlockMap::Clear(map, mgr.m_dev_blocks);
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[socket];
    const u32 n = mgr.ListedBadBlocks(socket);
    const u32 devStart = m_dwDeviceFSStartBlock;
    // The list ascends: one forward cursor k over it serves the boot/code placement.
    u32 k = 0, c = 0, L = 0;
    for (; L < m_dwBootCodeSize; ++L) {
        while (k < n && list[k].blk_num == c) {
            ++k;
            ++c;
        }
        // Only a socket the checks have failed has more bad blocks here than the padding.
        if (c >= mgr.m_dev_blocks)
            return false;
        map[L] = c++;
    }
    for (; L < m_dwImageFSStartBlock; ++L) {
        if (gap != EFS_GAP_CARRIED)
            continue;
        // The bad blocks from the device FS start on belong to the EFS area's skip.
        while (c < devStart && k < n && list[k].blk_num == c) {
            ++k;
            ++c;
        }
        if (c >= devStart) {
            mgr.m_prog_api_p->SectorSelectSet(SELECT_MAP_ERASE, L, false);
        } else {
            map[L] = c;
        }
        ++c;
    }
    // The EFS area: the bad blocks below the device FS start are passed over.
    while (k < n && list[k].blk_num < devStart)
        ++k;
    c = devStart;
    // The map has an entry a device block, whatever count a derived class answers.
    const u32 end = std::min(mgr.NumBlocksProgGet(), mgr.m_dev_blocks);
    for (; L < end; ++L) {
        while (k < n && list[k].blk_num < c)
            ++k;
        while (k < n && list[k].blk_num == c) {
            ++k;
            ++c;
        }
        // What does not fit on the device stays unplaced.
        if (c >= mgr.m_dev_blocks)
            return false;
        map[L] = c++;
    }
    return true;
}

void EfsMembers::TranslateEfs(const BadBlockMgr& mgr, u32 logBlk, u32 phys[4]) const {
    BlockMap::Translate(m_dwBlockMap, mgr.m_dev_blocks, logBlk, phys);
    // Only a gap block borrows: an EFS block that did not fit must not land on a boot
    // block, and a gap lies only above block 0, so the entry borrowed always exists.
    if (logBlk < m_dwBootCodeSize || logBlk >= m_dwImageFSStartBlock)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (phys[s] == BlockMap::kUnmapped && m_dwBlockMap[s])
            phys[s] = m_dwBlockMap[s][m_dwImageFSStartBlock - 1];
}

void EfsMembers::ReleaseEfsMaps(FlashProgAPI* api) {
    BlockMap::Release(api, m_dwBlockMap);
}
