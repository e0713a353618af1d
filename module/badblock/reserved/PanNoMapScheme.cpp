#include "badblock/reserved/PanNoMapScheme.h"

#include "badblock/shared/BlockMap.h"
#include "platform/ose.h"

const PanNoMapScheme::BootRow PanNoMapScheme::findNumBootBlocks[3] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

namespace {
const char kNoRow[] = "Device with these parameters is not found in table";
} // namespace

PanNoMapScheme::PanNoMapScheme(const char* file, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                               u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                               u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                               u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwBootAreaBlocks(0), m_dwReserveBlocks(0), m_dwBlockMap{}, m_file(file) {
    const BootRow* row = nullptr;
    for (const BootRow& r : findNumBootBlocks)
        if (r.mainWords == mainWords && r.pagesPerBlock == pagesPerBlock) {
            row = &r;
            break;
        }
    // A boot area larger than the device would send replacements past it.
    if (!row || row->bootBlocks > devBlocks) {
        api->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, m_file, kNoRow);
        return;
    }
    m_dwBootAreaBlocks = row->bootBlocks;
    m_dwReserveBlocks = row->reserveBlocks;
    for (u32*& map : m_dwBlockMap) {
        map = static_cast<u32*>(ose::heap_alloc(m_dwBootAreaBlocks * u32(sizeof(u32))));
        if (map)
            continue;
        // The destructor does not run for an object whose constructor reports.
        for (u32*& taken : m_dwBlockMap) {
            if (taken)
                ose::heap_free(taken);
            taken = nullptr;
        }
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, m_file, "Malloc is not successful.");
        return;
    }
    for (u32* map : m_dwBlockMap)
        for (u32 j = 0; j < m_dwBootAreaBlocks; ++j)
            map[j] = j;
}

PanNoMapScheme::~PanNoMapScheme() {
    for (u32*& map : m_dwBlockMap) {
        if (map)
            ose::heap_free(map);
        map = nullptr;
    }
}

void PanNoMapScheme::Initialize() {
    BadBlockMgr::Initialize();
    DeselectFromReserve();
}

void PanNoMapScheme::DeselectFromReserve() {
    // The reserve and everything above the boot area are never programmed from the image.
    for (u32 b = ImageBlocks(); b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    m_prog_api_p->SectorSelectCommit();
}

void PanNoMapScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dwBootAreaBlocks, logBlk, phys);
}

u32 PanNoMapScheme::NumBlocksProgGet() {
    return m_img_blocks < ImageBlocks() ? m_img_blocks : ImageBlocks();
}

u32 PanNoMapScheme::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// The base check's result is kept, and the limit and the map follow on every socket.
int PanNoMapScheme::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (OverLimit(s) && m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
            result = 1;
        BuildMap(s);
    }
    return result;
}

// Listed block k (ascending) below the reserve starts from the boot area's (k + 1)-th
// block from the top; walking the list down, each listed boot-area block at or above the
// candidate pushes it one lower.
void PanNoMapScheme::BuildMap(int s) {
    u32* map = m_dwBlockMap[s];
    for (u32 j = 0; j < m_dwBootAreaBlocks; ++j)
        map[j] = j;
    const u32 listed = ListedBadBlocks(s);
    const BadBlkTable* list = m_blk_bad_tbl[s];
    for (u32 k = 0; k < listed; ++k) {
        const u32 j = list[k].blk_num;
        if (j >= ImageBlocks())
            continue;
        s64 h = s64(m_dwBootAreaBlocks) - 1 - k;
        for (u32 e = listed; e-- > 0;) {
            const u32 m = list[e].blk_num;
            if (m < m_dwBootAreaBlocks && s64(m) >= h)
                --h;
        }
        if (h < s64(ImageBlocks()))
            return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, m_file,
                                                "Too many bad blocks in Device");
        map[j] = u32(h);
    }
}
