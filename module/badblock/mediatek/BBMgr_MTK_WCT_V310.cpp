#include "badblock/mediatek/BBMgr_MTK_WCT_V310.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/MediaTekCodes.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MTK_WCT_V310";
constexpr u32 kUnmapped = 0xFFFFFFFF;
constexpr u32 kHeaderBytes = 48, kImageBytes = 16, kRegionHeaderBytes = 48, kRangeBytes = 12;
constexpr u32 kSectorData = 512, kSectorSpare = 16;
constexpr u32 kMaxPattern = 512;
// Layout page: region bounds, then per boot image k a pair at 20k + 8.
constexpr u32 kBrlytStart = 12, kBrlytEnd = 16;
// CBR page and list page fields.
constexpr u32 kCbrCodeStart = 64, kListPrev = 20, kListStart = 24, kListLast = 28;
// Space page: words 32-35 the U- and B-Image, twenty triples, word 67 the sum.
constexpr u32 kSpaceWords = 68, kSpaceTriples = 20;
constexpr u32 kMsg = 160;

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_WCT_V310_Register, "MTK WCT/SE2/CS5 Style V310", 232, kFile,
               BBMgr_MTK_WCT_V310::Construct)

const u32 BBMgr_MTK_WCT_V310::BI_OFFSET[2] = {512, 512};
const char BBMgr_MTK_WCT_V310::REMARK_PATTERN[15] = "REMARKED BLOCK";

BBMgr_MTK_WCT_V310::BBMgr_MTK_WCT_V310(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                     dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_blockDataBytes(m_blk_sz_pages * m_mainarea_sz_bytes) {}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    ReleaseAll();
}

BadBlockMgr* BBMgr_MTK_WCT_V310::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK_WCT_V310>(p);
}

void BBMgr_MTK_WCT_V310::Refuse(u16 line, const char* text) const {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, text);
}

void* BBMgr_MTK_WCT_V310::Take(u32 bytes, u16 line) {
    void* p = m_prog_api_p->Malloc(bytes ? bytes : 4);
    if (!p)
        Refuse(line, "Malloc is not successful.");
    return p;
}

void BBMgr_MTK_WCT_V310::ReleaseAll() {
    FlashProgAPI* api = m_prog_api_p;
    auto drop = [api](auto*& p) {
        if (p)
            api->Free(p);
        p = nullptr;
    };
    for (u32 f = 0; m_fsRegionCnt && f < m_fsImageCnt; ++f) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!m_fsRegionData[s] || !m_fsRegionData[s][f])
                continue;
            for (u32 r = 0; r < m_fsRegionCnt[f]; ++r)
                drop(m_fsRegionData[s][f][r]);
            drop(m_fsRegionData[s][f]);
        }
        if (m_fsRegionEntries && m_fsRegionEntries[f]) {
            for (u32 r = 0; r < m_fsRegionCnt[f]; ++r)
                drop(m_fsRegionEntries[f][r]);
            drop(m_fsRegionEntries[f]);
        }
        if (m_fsRegionHdr)
            drop(m_fsRegionHdr[f]);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        drop(m_fsRegionData[s]);
        drop(m_dwBlockMap[s]);
        drop(m_blockIdxMap[s]);
        drop(m_badMap[s]);
        drop(m_pageBuf[s]);
        drop(m_bootRange[s]);
        drop(m_codeRange[s]);
        drop(m_fsDataBytes[s]);
    }
    drop(m_fsRegionEntries);
    drop(m_fsRegionHdr);
    drop(m_fsRegionCnt);
    drop(m_biCheckMap[0]);
    drop(m_biCheckMap[1]);
    drop(m_remarkPattern);
    drop(m_workPage);
    drop(m_bootImage);
    drop(mImage);
    drop(m_ctrlInfo.phyBlkIdx);
    m_fsImage = nullptr;
    m_fsImageCnt = 0;
    m_codeImageCnt = 0;
}

void BBMgr_MTK_WCT_V310::DisableBlocks(u32 first, u32 end) {
    for (u32 b = first; b < end; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
}

void BBMgr_MTK_WCT_V310::EnableBlocks(u32 first, u32 end) {
    if (first == 0 && end > 0)
        m_rangeHasBlock0 = true;
    for (u32 b = first; b < end; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
}

void BBMgr_MTK_WCT_V310::GetImageData(u32 offset, u8* dst, u32 size, bool mainOnly, bool swap16) {
    const u64 deviceBytes = u64(m_dev_blocks) * m_blk_sz_pages * m_page_sz_bytes;
    if (offset >= deviceBytes || !dst || size == 0) {
        ose::dbgprintf("offset %d pbuf 0x%X size %d\n", int(offset),
                       unsigned(reinterpret_cast<uintptr_t>(dst)), int(size));
        return Refuse(__LINE__, "Invalid parameter for GetImageData.\n");
    }
    u32 got = 0;
    if (mainOnly) {
        u64 at = offset;
        while (got < size) {
            const u32 inPage = u32(at % m_page_sz_bytes);
            if (inPage >= m_mainarea_sz_bytes) {
                at += m_page_sz_bytes - inPage;
                continue;
            }
            u32 take = m_mainarea_sz_bytes - inPage;
            if (take > size - got)
                take = size - got;
            u8* to = dst + got;
            const u32 n = at + take > 0xFFFFFFFFull ? 0 : m_prog_api_p->ImageBufGet(u32(at), &to, take);
            if (n != take)
                return Refuse(__LINE__, "Size unmatch.\n");
            got += take;
            at += take;
        }
    } else {
        u8* to = dst;
        if (m_prog_api_p->ImageBufGet(offset, &to, size) != size)
            return Refuse(__LINE__, "Size unmatch.\n");
    }
    if (swap16 && m_dev_width_bits == 16)
        for (u32 i = 0; i + 1 < size; i += 2) {
            const u8 t = dst[i];
            dst[i] = dst[i + 1];
            dst[i + 1] = t;
        }
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    ReleaseAll();
    FlashProgAPI* api = m_prog_api_p;
    m_rangeHasBlock0 = false;
    for (u8*& map : m_biCheckMap) {
        map = static_cast<u8*>(Take(m_dev_blocks, __LINE__));
        std::memset(map, 0, m_dev_blocks);
    }
    DisableBlocks(0, NumBlocksProgGet());
    ReadHeader();
    ReadImageTable(m_imHeader.bootTableOffset, m_imHeader.bootImageCount, m_bootImage);
    ReadImageTable(m_imHeader.imageTableOffset, m_imHeader.imageCount, mImage);
    const u32 count = m_imHeader.imageCount;
    m_codeImageCnt = count;
    for (u32 i = 0; i < count; ++i)
        if (mImage[i].flags & kImageFlagFirstFs) {
            m_codeImageCnt = i;
            break;
        }
    m_fsImage = mImage + m_codeImageCnt;
    m_fsImageCnt = count - m_codeImageCnt;
    ose::dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n",
                   int(m_codeImageCnt), int(m_fsImageCnt));
    ReadCtrlInfo();
    if (m_codeImageCnt)
        InitCodeData(m_codeImageCnt);
    CheckRanges();
    if (m_fsImageCnt)
        InitFSData(m_fsImageCnt);

    const u32 bootCount = m_imHeader.bootImageCount;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_dwBlockMap[s] = static_cast<u32*>(Take(4 * m_dev_blocks, __LINE__));
        m_blockIdxMap[s] = static_cast<u32*>(Take(4 * m_dev_blocks, __LINE__));
        m_badMap[s] = static_cast<u8*>(Take(m_dev_blocks, __LINE__));
        m_pageBuf[s] = static_cast<u8*>(Take(m_page_sz_bytes, __LINE__));
        m_bootRange[s] = static_cast<tRemapRange*>(Take(kRangeBytes * (bootCount ? bootCount : 1), __LINE__));
        m_codeRange[s] =
            static_cast<tRemapRange*>(Take(kRangeBytes * (m_codeImageCnt ? m_codeImageCnt : 1), __LINE__));
        m_fsDataBytes[s] = static_cast<u32*>(Take(4 * m_dev_blocks, __LINE__));
        std::memset(m_dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
        std::memset(m_blockIdxMap[s], 0xFF, 4 * m_dev_blocks);
        std::memset(m_badMap[s], 0, m_dev_blocks);
        std::memset(m_pageBuf[s], 0xFF, m_page_sz_bytes);
        std::memset(m_bootRange[s], 0, kRangeBytes * (bootCount ? bootCount : 1));
        std::memset(m_codeRange[s], 0, kRangeBytes * (m_codeImageCnt ? m_codeImageCnt : 1));
        std::memset(m_fsDataBytes[s], 0, 4 * m_dev_blocks);
    }
    for (u32 k = 0; k < bootCount; ++k)
        EnableBlocks(m_bootImage[k].start, m_bootImage[k].start + m_bootImage[k].blocks);
    for (u32 k = 0; k < m_codeImageCnt; ++k)
        EnableBlocks(mImage[k].start, mImage[k].start + mImage[k].blocks);
    // The host answers queries from the committed selection, which still holds the user's
    // choice: whether an image range reaches block 0 is known here, not there.
    if (m_rangeHasBlock0)
        return Refuse(__LINE__, "DummyBlk shouldn't be programmed!");
    EnableBlocks(0, 1);
    api->SectorSelectCommit();
    m_workPage = static_cast<u8*>(Take(m_page_sz_bytes, __LINE__));
    std::memset(m_workPage, 0xFF, m_page_sz_bytes);
    ReadRemarkParameters();
}

void BBMgr_MTK_WCT_V310::ReadHeader() {
    u8 raw[kHeaderBytes];
    GetImageData(0, raw, kHeaderBytes, true, true);
    tImHeader& h = m_imHeader;
    h.pageSize = LoadLE16(raw);
    h.blockSize = LoadLE16(raw + 2);
    h.ioWidth = raw[8];
    h.FeatureSet = u32(raw[9]) | (u32(raw[10]) << 8) | (u32(raw[11]) << 16);
    h.FDMVer = LoadLE16(raw + 12);
    h.ECCVer = LoadLE16(raw + 14);
    h.IMEXVer = LoadLE32(raw + 16);
    h.bootTableOffset = LoadLE32(raw + 32);
    h.imageTableOffset = LoadLE32(raw + 36);
    h.ctrlInfoOffset = LoadLE32(raw + 40);
    h.bootImageCount = LoadLE16(raw + 44);
    h.imageCount = LoadLE16(raw + 46);
    ose::dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", int(h.pageSize),
                   int(h.FDMVer));
    if (h.FeatureSet != 0 || h.FDMVer != 0x500 || h.ECCVer != 3 || h.IMEXVer != 1) {
        ose::dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
                       unsigned(h.FeatureSet), unsigned(h.FDMVer), unsigned(h.ECCVer), unsigned(h.IMEXVer));
        return Refuse(__LINE__, "IM File is not supported");
    }
    if (h.blockSize != m_blockDataBytes / 1024 || h.pageSize != m_mainarea_sz_bytes ||
        h.ioWidth != m_dev_width_bits) {
        ose::dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                       unsigned(h.blockSize), unsigned(h.pageSize), unsigned(h.ioWidth));
        return Refuse(__LINE__, "IM File is unmatch with device");
    }
}

void BBMgr_MTK_WCT_V310::ReadImageTable(u32 offset, u32 count, tImage*& table) {
    static_assert(sizeof(tImage) == kImageBytes, "an entry is read in place");
    table = static_cast<tImage*>(Take(kImageBytes * (count ? count : 1), __LINE__));
    u8* raw = reinterpret_cast<u8*>(table);
    GetImageData(offset, raw, kImageBytes * count, true, true);
    // In place: each entry's bytes are loaded before the entry is written.
    for (u32 i = 0; i < count; ++i) {
        const u8* at = raw + kImageBytes * i;
        const tImage e{LoadLE32(at), LoadLE32(at + 4), LoadLE32(at + 8), LoadLE32(at + 12)};
        table[i] = e;
    }
}

void BBMgr_MTK_WCT_V310::ReadCtrlInfo() {
    u8 raw[4];
    GetImageData(m_imHeader.ctrlInfoOffset, raw, 4, true, true);
    m_ctrlInfo.size = LoadLE32(raw);
    ose::dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", int(m_ctrlInfo.size));
    // More positions than blocks cannot name distinct blocks; it also bounds the table.
    if (m_ctrlInfo.size > m_dev_blocks)
        return Refuse(__LINE__, "IM File Error.\n");
    const u32 bytes = 4 * m_ctrlInfo.size;
    m_ctrlInfo.phyBlkIdx = static_cast<u32*>(Take(bytes, __LINE__));
    u8* raw2 = reinterpret_cast<u8*>(m_ctrlInfo.phyBlkIdx);
    GetImageData(m_imHeader.ctrlInfoOffset + 4, raw2, bytes, true, true);
    // In place: entry i's bytes are read before entry i is written.
    for (u32 i = 0; i < m_ctrlInfo.size; ++i)
        m_ctrlInfo.phyBlkIdx[i] = LoadLE32(raw2 + 4 * i);
    for (u32 i = 0; i < m_ctrlInfo.size; ++i)
        if (m_ctrlInfo.phyBlkIdx[i] >= m_dev_blocks)
            return Refuse(__LINE__, "IM File Error.\n");
    ose::dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X m_ctrlInfo.phyBlkIdx[461] "
                   "0x%X \n",
                   unsigned(m_ctrlInfo.phyBlkIdx[0]),
                   unsigned(m_ctrlInfo.size > 461 ? m_ctrlInfo.phyBlkIdx[461] : 0));
}

void BBMgr_MTK_WCT_V310::InitCodeData(u32 count) {
    m_dwUImageIdx = -1;
    const bool lastIsB = (mImage[count - 1].flags & kImageFlagBImage) != 0;
    for (u32 i = 0; i < count; ++i) {
        if ((mImage[i].flags & kImageFlagBImage) && i + 1 != count)
            return Refuse(__LINE__, "B-Image is not the last code image");
        if (mImage[i].flags & kImageFlagUImage) {
            if (!lastIsB)
                return Refuse(__LINE__, "U-Image is not the last code image");
            m_dwUImageIdx = s32(i);
        }
    }
    if (mImage[0].start >= NumBlocksProgGet())
        return Refuse(__LINE__, "IM File Error.\n");
    u8 raw[4];
    GetImageData(u32(u64(mImage[0].start) * m_blk_sz_pages * m_page_sz_bytes + 20), raw, 4, true, true);
    m_normalCBRBlockCount = LoadLE32(raw);
    ose::dbgprintf("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %d\n",
                   int(m_normalCBRBlockCount));
    if (m_normalCBRBlockCount > m_dev_blocks)
        return Refuse(__LINE__, "IM File Error.\n");
    mImage[0].limit = mImage[0].blocks;
    mImage[0].blocks = 2 * m_normalCBRBlockCount;
}

// Every range the scheme selects must lie below NumBlocksProgGet (the engine never
// programs beyond it), and the generated pages must hold every image's fields.
void BBMgr_MTK_WCT_V310::CheckRanges() {
    const u32 top = NumBlocksProgGet();
    auto inside = [top](const tImage& im) { return u64(im.start) + im.blocks <= top; };
    const u32 bootCount = m_imHeader.bootImageCount;
    for (u32 k = 0; k < bootCount; ++k)
        if (!inside(m_bootImage[k]))
            return Refuse(__LINE__, "IM File Error.\n");
    for (u32 k = 0; k < m_codeImageCnt; ++k)
        if (!inside(mImage[k]))
            return Refuse(__LINE__, "IM File Error.\n");
    // The layout page's last pair ends at 20k + 16, the list page's at 16k + 44.
    if (u64(20) * (bootCount - 1) + 16 > m_mainarea_sz_bytes ||
        (m_codeImageCnt && u64(16) * (m_codeImageCnt - 1) + 44 > m_mainarea_sz_bytes) ||
        (m_codeImageCnt && 4 * kSpaceWords > m_mainarea_sz_bytes))
        return Refuse(__LINE__, "IM File Error.\n");
}

u32 BBMgr_MTK_WCT_V310::WalkRegions(u32 f, bool store) {
    const tImage& im = m_fsImage[f];
    const u64 end = u64(im.start) + im.blocks;
    if (end > NumBlocksProgGet())
        Refuse(__LINE__, "IM File Error.\n");
    const u64 blockRaw = u64(m_blk_sz_pages) * m_page_sz_bytes;
    u64 b = im.start;
    u32 n = 0;
    while (b < end) {
        u8 raw[kRegionHeaderBytes];
        GetImageData(u32(b * blockRaw), raw, kRegionHeaderBytes, false, true);
        tFsRegion r{};
        r.leadBlocks = LoadLE32(raw);
        r.groupCount = LoadLE32(raw + 4);
        r.entryCount = LoadLE32(raw + 8);
        r.tableBlocks = LoadLE32(raw + 12);
        r.firstCursor = LoadLE32(raw + 20);
        r.dataBytes = LoadLE32(raw + 28);
        r.headerBlock = u32(b);
        r.dataBlocks = u32((u64(r.dataBytes) + m_blockDataBytes - 1) / m_blockDataBytes);
        const u64 span = u64(r.leadBlocks) + r.dataBlocks + r.tableBlocks;
        // A span of 0 would never end the walk; a group count of 0 divides; the table
        // blocks take their entries from the head of the list.
        if (span == 0 || b + span > end || r.groupCount == 0 || r.tableBlocks > r.entryCount ||
            u64(kRegionHeaderBytes) + 4 * u64(r.entryCount) > blockRaw * (end - b))
            Refuse(__LINE__, "IM File Error.\n");
        if (store) {
            m_fsRegionHdr[f][n] = r;
            EnableBlocks(u32(b + r.leadBlocks), u32(b + span));
        }
        b += span;
        ++n;
    }
    return n;
}

void BBMgr_MTK_WCT_V310::InitFSData(u32 count) {
    ose::dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    m_fsRegionCnt = static_cast<u32*>(Take(4 * count, __LINE__));
    std::memset(m_fsRegionCnt, 0, 4 * count);
    m_fsRegionHdr = static_cast<tFsRegion**>(Take(u32(sizeof(tFsRegion*)) * count, __LINE__));
    for (u32 f = 0; f < count; ++f)
        m_fsRegionHdr[f] = nullptr;
    m_fsRegionEntries = static_cast<u32***>(Take(u32(sizeof(u32**)) * count, __LINE__));
    for (u32 f = 0; f < count; ++f)
        m_fsRegionEntries[f] = nullptr;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_fsRegionData[s] = static_cast<u8***>(Take(u32(sizeof(u8**)) * count, __LINE__));
        for (u32 f = 0; f < count; ++f)
            m_fsRegionData[s][f] = nullptr;
    }
    const u64 blockRaw = u64(m_blk_sz_pages) * m_page_sz_bytes;
    for (u32 f = 0; f < count; ++f) {
        const u32 regions = WalkRegions(f, false);
        m_fsRegionHdr[f] = static_cast<tFsRegion*>(Take(u32(sizeof(tFsRegion)) * regions, __LINE__));
        m_fsRegionCnt[f] = 0;
        m_fsRegionEntries[f] = static_cast<u32**>(Take(u32(sizeof(u32*)) * regions, __LINE__));
        for (u32 r = 0; r < regions; ++r)
            m_fsRegionEntries[f][r] = nullptr;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_fsRegionData[s][f] = static_cast<u8**>(Take(u32(sizeof(u8*)) * regions, __LINE__));
            for (u32 r = 0; r < regions; ++r)
                m_fsRegionData[s][f][r] = nullptr;
        }
        m_fsRegionCnt[f] = regions;
        WalkRegions(f, true);
        for (u32 r = 0; r < regions; ++r) {
            const tFsRegion& h = m_fsRegionHdr[f][r];
            const u32 bytes = 4 * h.entryCount;
            u32* entries = static_cast<u32*>(Take(bytes, __LINE__));
            m_fsRegionEntries[f][r] = entries;
            u8* raw = reinterpret_cast<u8*>(entries);
            if (bytes)
                GetImageData(u32(h.headerBlock * blockRaw + kRegionHeaderBytes), raw, bytes, false, true);
            for (u32 i = 0; i < h.entryCount; ++i)
                entries[i] = LoadLE32(raw + 4 * i);
            for (u32 i = 0; i < h.entryCount; ++i)
                if ((entries[i] >> 8) >= m_dev_blocks || (entries[i] & 0xFF) >= h.groupCount)
                    return Refuse(__LINE__, "IM File Error.\n");
            // Where a table block's replacement is written back: byte 2k and, for its
            // group g, byte dataBytes + 2g - 16, both inside the region data.
            for (u32 k = 0; k < h.tableBlocks; ++k) {
                const u64 g = entries[k] & 0xFF;
                if (2 * u64(k) + 2 > h.dataBytes || h.dataBytes + 2 * g < 16 || 2 * g + 2 > 16)
                    return Refuse(__LINE__, "IM File Error.\n");
            }
            const u32 pages = (h.dataBytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                u8* copy = static_cast<u8*>(Take(pages * m_page_sz_bytes, __LINE__));
                std::memset(copy, 0, pages * m_page_sz_bytes);
                m_fsRegionData[s][f][r] = copy;
            }
        }
    }
}

void BBMgr_MTK_WCT_V310::ReadRemarkParameters() {
    char* text = nullptr;
    const char* pattern = REMARK_PATTERN;
    if (m_prog_api_p->SFStringGet("MTK: Rmark pattern", &text) && text) {
        ose::dbgprintf("MTK: Rmark pattern: %s\n", text);
        pattern = text;
    }
    const size_t len = std::strlen(pattern);
    // The text is written from byte 0 of the dummy's page 0; beyond 512 it would cover
    // the indicator and then run past the page.
    if (len > kMaxPattern)
        return Refuse(__LINE__, "MTK: Rmark pattern is too long");
    m_remarkPattern = static_cast<char*>(Take(u32(len + 1), __LINE__));
    std::memcpy(m_remarkPattern, pattern, len + 1);
    u32 bi = 0;
    if (m_prog_api_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
        GOOD_BI[1] = u16(bi);
        ose::dbgprintf("MTK: Rmark pattern BI: 0x%X\n", unsigned(bi));
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s])
            std::memset(m_dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
        if (m_blockIdxMap[s])
            std::memset(m_blockIdxMap[s], 0xFF, 4 * m_dev_blocks);
        if (m_pageBuf[s])
            std::memset(m_pageBuf[s], 0xFF, m_page_sz_bytes);
        if (m_badMap[s])
            std::memset(m_badMap[s], 0, m_dev_blocks);
    }
}

void BBMgr_MTK_WCT_V310::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = m_dwBlockMap[s] && logBlk < m_dev_blocks ? m_dwBlockMap[s][logBlk] : kUnmapped;
        if (phys[s] == kUnmapped) {
            phys[s] = m_dev_blocks - 1;
            ose::dbgprintf("unused %d blk has called\n", int(logBlk));
        }
    }
}

// ---- Placement ----

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    if (!m_badMap[0])
        return 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_badMap[s], 0, m_dev_blocks);
        std::memset(m_dwBlockMap[s], 0xFF, 4 * m_dev_blocks);
        std::memset(m_blockIdxMap[s], 0xFF, 4 * m_dev_blocks);
        std::memset(m_fsDataBytes[s], 0, 4 * m_dev_blocks);
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e)
            if (m_blk_bad_tbl[s][e].blk_num < m_dev_blocks)
                m_badMap[s][m_blk_bad_tbl[s][e].blk_num] = 1;
        // A failed socket's build stops there: its later steps would only report again.
        int r = MakeLastGoodBlockTable(s);
        if (r > 0)
            r = MakeBootRemapTable(s);
        if (r > 0)
            r = MakeCodeRemapTable(s);
        if (r > 0)
            r = MakeFSRemapTable(s);
        if (r > 0)
            CheckBlocksPlacedOnce(s);
        if (r == 0)
            return 1;
    }
    return 0;
}

// The tables place every logical block; a block order naming a block the boot image
// already took, or one block twice, would put two logical blocks on one block.
void BBMgr_MTK_WCT_V310::CheckBlocksPlacedOnce(int s) {
    constexpr u8 kPlaced = 2; // beside the bad-block flag, cleared again below
    const u32* map = m_dwBlockMap[s];
    u8* flags = m_badMap[s];
    bool twice = false;
    for (u32 b = 0; b < m_dev_blocks && !twice; ++b) {
        if (map[b] == kUnmapped || map[b] >= m_dev_blocks)
            continue;
        twice = (flags[map[b]] & kPlaced) != 0;
        flags[map[b]] |= kPlaced;
    }
    for (u32 b = 0; b < m_dev_blocks; ++b)
        flags[b] &= u8(~kPlaced);
    if (twice)
        Refuse(__LINE__, "IM File Error.\n");
}

// 2: the socket is failed and the host lets the job go on (the caller stops this socket's
// build); 0: the host ends the job step.
int BBMgr_MTK_WCT_V310::FailSocket(int s, bool notEnough) {
    if (notEnough) {
        char line[kMsg];
        std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n", int(SocketNumChange(u32(s) + 1)));
        m_prog_api_p->EventLogPost(line);
    }
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) ? -1 : 0;
}

int BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(int s) {
    for (u32 b = m_dev_blocks; b-- > 0;)
        if (!m_badMap[s][b]) {
            m_badMap[s][b] = 1;
            m_dwBlockMap[s][0] = b;
            return 1;
        }
    return FailSocket(s, false);
}

int BBMgr_MTK_WCT_V310::BadBlockOverNum(int s, const tImage& image, bool& failed) {
    failed = false;
    if (image.limit == 0)
        return 1;
    u32 count = 0;
    for (u64 b = image.start; b < u64(image.start) + image.blocks && b < m_dev_blocks; ++b)
        count += m_badMap[s][b] != 0;
    if (count <= image.limit)
        return 1;
    failed = true;
    return FailSocket(s, true);
}

int BBMgr_MTK_WCT_V310::MakeBootRemapTable(int s) {
    const u32 ppb = m_blk_sz_pages;
    const u32 size = m_ctrlInfo.size;
    const u32* phy = m_ctrlInfo.phyBlkIdx;
    u32* map = m_dwBlockMap[s];
    u32* idx = m_blockIdxMap[s];
    const u32 count = m_imHeader.bootImageCount;
    u32 j = 0;
    for (u32 k = 0; k < count; ++k) {
        const tImage& im = m_bootImage[k];
        bool failed;
        const int budget = BadBlockOverNum(s, im, failed);
        if (failed)
            return budget;
        const u32 first = j;
        for (u32 b = im.start; b < im.start + im.blocks; ++b) {
            if (k == 0) {
                while (j < m_dev_blocks && Bad(s, j))
                    ++j;
                if (j >= m_dev_blocks)
                    return FailSocket(s, true);
                map[b] = j;
            } else {
                while (j < size && Bad(s, phy[j]))
                    ++j;
                if (j >= size)
                    return FailSocket(s, true);
                map[b] = phy[j];
            }
            idx[b] = j;
            ++j;
        }
        if (k == 0 && size != 0 && im.blocks != 0) {
            const u32 last = map[im.start + im.blocks - 1];
            for (u32 l = 0; l < size; ++l)
                if (phy[l] == last) {
                    j = l + 1;
                    break;
                }
        }
        tRemapRange& range = m_bootRange[s][k];
        range.firstPage = k == 0 ? im.start * ppb : (im.blocks ? idx[im.start] : first) * ppb;
        range.lastUsedPage = j * ppb - 1;
        range.endPage = im.limit == 0 ? j * ppb : range.firstPage + im.limit * ppb;
        // A budget smaller than what the image took would put the next image on the
        // blocks just placed.
        if (range.endPage / ppb > j)
            j = range.endPage / ppb;
    }
    // One boot image: an empty region.
    m_bootRegionEnd[s] = m_bootRange[s][count - 1].endPage;
    m_bootRegionStart[s] = count > 1 ? m_bootRange[s][1].firstPage : m_bootRegionEnd[s];
    return 1;
}

int BBMgr_MTK_WCT_V310::MakeCodeRemapTable(int s) {
    const u32 ppb = m_blk_sz_pages;
    const u32 size = m_ctrlInfo.size;
    const u32* phy = m_ctrlInfo.phyBlkIdx;
    u32* map = m_dwBlockMap[s];
    u32* idx = m_blockIdxMap[s];
    const u32 i0 = m_bootRegionEnd[s] / ppb;
    m_cbrPrevBlk[s] = i0 - 1;
    m_codeAreaStart[s] = i0;
    m_cbrLastBlk[s] = i0 + mImage[0].limit - 1;
    // Without code images entry 0 is a file-system image: there is no CBR image to check.
    if (m_codeImageCnt == 0)
        return 1;
    if (mImage[0].limit == 0 || mImage[0].blocks == 0) {
        Refuse(__LINE__, "Invalid mImage[0] blocks");
        return 0;
    }
    u32 c = i0;
    for (u32 k = 0; k < m_codeImageCnt; ++k) {
        const tImage& im = mImage[k];
        bool failed;
        const int budget = BadBlockOverNum(s, im, failed);
        if (failed)
            return budget;
        u64 a = u64(c) + 2 * u64(m_normalCBRBlockCount);
        for (u32 b = im.start; b < im.start + im.blocks; ++b) {
            if (k == 0) {
                if (c >= size)
                    return FailSocket(s, true);
                if (Bad(s, phy[c])) {
                    while (a < size && Bad(s, phy[a]))
                        ++a;
                    if (a >= size)
                        return FailSocket(s, true);
                    map[b] = phy[a];
                    ++a;
                } else {
                    map[b] = phy[c];
                }
            } else {
                while (c < size && Bad(s, phy[c]))
                    ++c;
                if (c >= size)
                    return FailSocket(s, true);
                map[b] = phy[c];
            }
            idx[b] = c;
            ++c;
            if ((im.flags & kImageFlagRotate) && b > im.start) {
                const u32 m = map[b], i = idx[b];
                map[b] = map[im.start];
                idx[b] = idx[im.start];
                map[im.start] = m;
                idx[im.start] = i;
            }
        }
        tRemapRange& range = m_codeRange[s][k];
        if (k == 0) {
            range.firstPage = m_codeAreaStart[s] * ppb;
            c = u32(a);
        } else {
            range.firstPage = m_codeRange[s][k - 1].endPage + 1;
        }
        range.lastUsedPage = c * ppb - 1;
        range.endPage = im.limit == 0 ? c * ppb - 1 : range.firstPage + im.limit * ppb - 1;
        // As for the boot images: never back onto positions this image (or the CBR
        // image's alternates) used.
        if ((range.endPage + 1) / ppb > c)
            c = (range.endPage + 1) / ppb;
    }
    return 1;
}

int BBMgr_MTK_WCT_V310::MakeFSRemapTable(int s) {
    ose::dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", s);
    u32* map = m_dwBlockMap[s];
    for (u32 f = 0; f < m_fsImageCnt; ++f) {
        for (u32 r = 0; r < m_fsRegionCnt[f]; ++r) {
            const tFsRegion& h = m_fsRegionHdr[f][r];
            const u32* entries = m_fsRegionEntries[f][r];
            u8* copy = m_fsRegionData[s][f][r];
            const u32 e = h.headerBlock + h.leadBlocks;
            const u32 pages = (h.dataBytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
            if (pages)
                GetImageData(u32(u64(e) * m_blk_sz_pages * m_page_sz_bytes), copy, pages * m_page_sz_bytes,
                             false, false);
            u32* cur = static_cast<u32*>(Take(4 * h.groupCount, __LINE__));
            for (u32 g = 0; g < h.groupCount; ++g)
                cur[g] = h.firstCursor;
            struct Owner {
                FlashProgAPI* api;
                u32* p;
                ~Owner() { api->Free(p); }
            } own{m_prog_api_p, cur};
            bool replaced = false;
            for (u32 k = 0; k < h.tableBlocks; ++k) {
                const u32 target = e + h.dataBlocks + k;
                const u32 v = entries[k];
                if (!Bad(s, v >> 8)) {
                    map[target] = v >> 8;
                    continue;
                }
                const u32 g = v & 0xFF;
                u32 p = cur[g];
                while (p < h.entryCount && !((entries[p] & 0xFF) == g && !Bad(s, entries[p] >> 8)))
                    ++p;
                if (p >= h.entryCount)
                    return FailSocket(s, true);
                map[target] = entries[p] >> 8;
                Put16(copy, 2 * k, u16(p / h.groupCount));
                Put16(copy, h.dataBytes + 2 * g - 16, u16(p / h.groupCount + 1));
                cur[g] = p + 1;
                replaced = true;
            }
            if (replaced && h.dataBlocks) {
                for (u32 l = 0; l < h.dataBlocks; ++l)
                    m_fsDataBytes[s][e + l] = m_blockDataBytes;
                m_fsDataBytes[s][e + h.dataBlocks - 1] = h.dataBytes - (h.dataBlocks - 1) * m_blockDataBytes;
            }
            s64 k = s64(h.entryCount) - 1;
            for (u32 n = 0; n < h.dataBlocks; ++n) {
                s64 p = k;
                while (p >= s64(cur[0]) && !((entries[p] & 0xFF) == 0 && !Bad(s, entries[p] >> 8)))
                    --p;
                if (p < s64(cur[0]))
                    return FailSocket(s, true);
                map[e + n] = entries[p] >> 8;
                k = p - 1;
            }
        }
    }
    return 1;
}

// ---- Re-mark check ----

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int check, int, int& page, u16* values, u16* masks) {
    page = check / 2;
    for (u32 w = 0; w < m_page_sz_words; ++w) {
        values[w] = 0xFFFF;
        masks[w] = 0xFFFF;
    }
    const u16 expected = GOOD_BI[check % 2];
    const u32 at = BI_OFFSET[check % 2];
    if (m_dev_width_bits == 8) {
        values[at] = u16(expected & 0xFF);
        values[at + 1] = u16(expected >> 8);
        masks[at] = masks[at + 1] = 0xFF00;
    } else if (m_dev_width_bits == 16) {
        values[at / 2] = expected;
        masks[at / 2] = 0;
    } else {
        Refuse(__LINE__, "Unsupported data width");
    }
    return 1;
}

u16 BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int check, int blk, u16* results) {
    if (blk < 0 || u32(blk) >= m_dev_blocks) {
        Refuse(__LINE__, "Parament Error");
        return 0;
    }
    const u32 at = BI_OFFSET[check % 2];
    u16 r = 0;
    if (m_dev_width_bits == 8)
        r = u16(results[at] & results[at + 1]);
    else if (m_dev_width_bits == 16)
        r = results[at / 2];
    else
        Refuse(__LINE__, "Unsupported data width");
    if (m_biCheckMap[check % 2])
        m_biCheckMap[check % 2][blk] = u8(r);
    return r;
}

int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(u8* map) {
    if (!m_biCheckMap[0] || !m_biCheckMap[1])
        return 0;
    u8 fresh = 0, before = 0;
    bool ranOut = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u8 bit = u8(1u << s);
        if (m_prog_api_p->DutStateGet(u16(4 - s)) != DUT_STATE_ACTIVE) {
            ose::dbgprintf("Socket %d is not active !\n", s);
            continue;
        }
        u32 b = m_dev_blocks;
        for (; b-- > 0;) {
            if (!(m_biCheckMap[0][b] & bit)) {
                fresh |= bit;
                break;
            }
            if (!(m_biCheckMap[1][b] & bit)) {
                m_biCheckMap[0][b] = u8(m_biCheckMap[0][b] & ~bit);
                before |= bit;
                break;
            }
        }
        if (b == kUnmapped) {
            char line[kMsg];
            std::snprintf(
                line, sizeof line,
                "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            ranOut = true;
        }
    }
    int result = 0;
    if (!fresh && !ranOut) {
        std::memcpy(map, m_biCheckMap[0], m_dev_blocks);
        result = 1;
    }
    if (fresh && before) {
        char line[kMsg];
        std::snprintf(line, sizeof line, "BYTE %d will to disable re-program ones\n", int(before));
        m_prog_api_p->EventLogPost(line);
        if (m_prog_api_p->MisCompare(AlgorithmTypes::PROGRAM, before, 0, 1) == 0)
            ose::dbgprintf("Exception\n ");
    }
    return result;
}

// ---- Page data ----

void BBMgr_MTK_WCT_V310::Put32(u8* page, u32 offset, u32 v) const {
    u8 b[4];
    StoreLE32(b, v);
    if (m_dev_width_bits == 16)
        for (u32 i = 0; i < 4; ++i)
            page[offset + (i ^ 1)] = b[i];
    else
        std::memcpy(page + offset, b, 4);
}

u32 BBMgr_MTK_WCT_V310::Get32(const u8* page, u32 offset) const {
    u8 b[4];
    for (u32 i = 0; i < 4; ++i)
        b[i] = page[offset + (m_dev_width_bits == 16 ? (i ^ 1) : i)];
    return LoadLE32(b);
}

// Region data byte n lies in page n / main of the copy, at n mod main.
void BBMgr_MTK_WCT_V310::Put16(u8* data, u32 offset, u16 v) const {
    u8* at = data + (offset / m_mainarea_sz_bytes) * m_page_sz_bytes + offset % m_mainarea_sz_bytes;
    if (m_dev_width_bits == 8)
        StoreLE16(at, v);
    else if (m_dev_width_bits == 16)
        StoreBE16(at, v); // the programmer's own word order
    else
        Refuse(__LINE__, "Unsupported data width.\n");
}

// Whole sectors of a page; a spare area too small for a sector's 16 bytes ends them.
u32 BBMgr_MTK_WCT_V310::Sectors() const {
    u32 n = m_page_sz_bytes / kMtkSectorBytes;
    if (n > m_spare_sz_bytes / kSectorSpare)
        n = m_spare_sz_bytes / kSectorSpare;
    if (n > m_mainarea_sz_bytes / kSectorData)
        n = m_mainarea_sz_bytes / kSectorData;
    return n;
}

void BBMgr_MTK_WCT_V310::ConvertFormat(const u8* page, u8* out) const {
    const u32 sectors = Sectors();
    for (u32 n = 0; n < sectors; ++n) {
        std::memcpy(out + kMtkSectorBytes * n, page + kSectorData * n, kSectorData);
        std::memcpy(out + kMtkSectorBytes * n + kSectorData, page + m_mainarea_sz_bytes + kSectorSpare * n,
                    kSectorSpare);
    }
}

void BBMgr_MTK_WCT_V310::SectorCode(u8* buf) const {
    const u32 sectors = Sectors();
    auto swap = [&]() {
        if (m_dev_width_bits != 16)
            return;
        for (u32 i = 0; i + 1 < m_page_sz_bytes; i += 2) {
            const u8 t = buf[i];
            buf[i] = buf[i + 1];
            buf[i + 1] = t;
        }
    };
    swap();
    for (u32 n = 0; n < sectors; ++n)
        make_ecc_512_4bit_v31(buf + kMtkSectorBytes * n);
    swap();
}

void BBMgr_MTK_WCT_V310::MakeListPage(int s, u8* page) const {
    Put32(page, kListPrev, m_cbrPrevBlk[s]);
    Put32(page, kListStart, m_codeAreaStart[s]);
    Put32(page, kListLast, m_cbrLastBlk[s]);
    u32 n = m_codeImageCnt;
    if (n && (mImage[n - 1].flags & kImageFlagBImage))
        --n;
    for (u32 k = 1; k < n; ++k) {
        if (mImage[k].flags & kImageFlagUImage)
            continue;
        Put32(page, 16 * k + 36, m_codeRange[s][k].firstPage);
        Put32(page, 16 * k + 40, m_codeRange[s][k].endPage);
    }
}

void BBMgr_MTK_WCT_V310::MakeSpacePage(int s, u8* page) const {
    const u32 ppb = m_blk_sz_pages;
    for (u32 w = 32; w < 36; ++w)
        Put32(page, 4 * w, 0xFFFFFFFF);
    if (m_dwUImageIdx >= 0 && u32(m_dwUImageIdx) < m_codeImageCnt) {
        const tRemapRange& u = m_codeRange[s][m_dwUImageIdx];
        Put32(page, 4 * 32, u.firstPage / ppb);
        Put32(page, 4 * 33, u.lastUsedPage / ppb);
    }
    const u32 last = m_codeImageCnt - 1;
    if (mImage[last].flags & kImageFlagBImage) {
        Put32(page, 4 * 34, m_codeRange[s][last].firstPage / ppb);
        Put32(page, 4 * 35, m_codeRange[s][last].lastUsedPage / ppb);
    }
    for (u32 j = 0; j < kSpaceTriples; ++j) {
        const u32 w = j < 10 ? 2 + 3 * j : 6 + 3 * j;
        const u32 k = j + 1;
        if (k >= m_codeImageCnt || (mImage[k].flags & (kImageFlagBImage | kImageFlagUImage)))
            continue;
        const tRemapRange& r = m_codeRange[s][k];
        const u32 first = r.firstPage / ppb, second = r.lastUsedPage / ppb;
        Put32(page, 4 * w, first);
        Put32(page, 4 * (w + 1), second);
        Put32(page, 4 * (w + 2), mImage[k].limit ? first + mImage[k].limit - 1 : second);
    }
    u32 sum = 0;
    for (u32 w = 0; w + 1 < kSpaceWords; ++w)
        sum += Get32(page, 4 * w);
    Put32(page, 4 * (kSpaceWords - 1), sum);
}

bool BBMgr_MTK_WCT_V310::BuildPage(int s, u32 blk, u32 page, const u8* image) {
    u8* work = m_workPage;
    bool built = false;
    auto start = [&]() {
        if (!built)
            std::memcpy(work, image, m_page_sz_bytes);
        built = true;
    };
    const u32 ppb = m_blk_sz_pages;
    const tImage& boot0 = m_bootImage[0];
    if (blk == boot0.start && boot0.blocks != 0 && page == 1) {
        start();
        Put32(work, kBrlytStart, m_bootRegionStart[s]);
        Put32(work, kBrlytEnd, m_bootRegionEnd[s]);
        for (u32 k = 1; k < m_imHeader.bootImageCount; ++k) {
            Put32(work, 20 * k + 8, m_bootRange[s][k].firstPage);
            Put32(work, 20 * k + 12, m_bootRange[s][k].endPage);
        }
    } else if (m_codeImageCnt && blk == mImage[0].start && mImage[0].blocks != 0) {
        if (page == 0) {
            start();
            Put32(work, kCbrCodeStart, m_codeAreaStart[s]);
        } else if (page == 2) {
            start();
            MakeListPage(s, work);
        } else if (page == 3) {
            start();
            MakeSpacePage(s, work);
        }
    }
    // Mapping-table pages: the last matching image decides.
    const u32 perPage = m_mainarea_sz_bytes / 4;
    u32 table = 0;
    for (u32 j = 1; j < m_codeImageCnt; ++j)
        if ((mImage[j].flags & (kImageFlagMapTable | kImageFlagRotate)) && blk == mImage[j].start)
            table = j;
    if (table) {
        const tImage& im = mImage[table];
        const bool skipFirst = (im.flags & kImageFlagTableAtPage1) != 0;
        if (!(skipFirst && page == 0)) {
            const u64 q = skipFirst ? page - 1 : page;
            if (q * perPage < im.blocks) {
                start();
                const u64 end = (q + 1) * perPage < im.blocks ? (q + 1) * perPage : im.blocks;
                for (u64 x = q * perPage; x < end; ++x)
                    Put32(work, u32(4 * (x - q * perPage)), m_blockIdxMap[s][im.start + 1 + x]);
            }
        }
    }
    // Rewritten file-system region data.
    const u32 bytes = m_fsDataBytes[s][blk];
    if (bytes && u64(page) * m_mainarea_sz_bytes < bytes) {
        const u8* from = nullptr;
        for (u32 f = 0; f < m_fsImageCnt && !from; ++f)
            for (u32 r = 0; r < m_fsRegionCnt[f] && !from; ++r) {
                const tFsRegion& h = m_fsRegionHdr[f][r];
                const u32 d = h.headerBlock + h.leadBlocks;
                if (blk >= d && blk - d < h.dataBlocks && m_fsRegionData[s][f][r])
                    from = m_fsRegionData[s][f][r] + (u64(blk - d) * ppb + page) * m_page_sz_bytes;
            }
        if (!from) {
            Refuse(__LINE__, "Algo logic error!.\n");
            return false;
        }
        start();
        std::memcpy(work, from, m_page_sz_bytes);
    }
    return built;
}

void BBMgr_MTK_WCT_V310::DummyPage(u32 page, u8* buf) const {
    std::memset(buf, 0xFF, m_page_sz_bytes);
    if (page != 0 || !m_remarkPattern)
        return;
    const u32 len = u32(std::strlen(m_remarkPattern));
    std::memcpy(buf, m_remarkPattern, len);
    const u32 at = BI_OFFSET[1];
    if (m_dev_width_bits == 16) {
        StoreBE16(buf + at, GOOD_BI[1]); // one word in the programmer's order
        for (u32 i = 0; i < len; i += 2) {
            const u8 t = buf[i];
            buf[i] = buf[i + 1];
            buf[i + 1] = t;
        }
    } else {
        buf[at] = u8(GOOD_BI[1]);
        buf[at + 1] = u8(GOOD_BI[1] >> 8);
    }
}

void BBMgr_MTK_WCT_V310::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u8* image = data[0];
    if (!image || !m_pageBuf[0] || !m_workPage)
        return;
    if (blk == 0) {
        DummyPage(page, m_pageBuf[0]);
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pageBuf[0];
        return;
    }
    bool any = false;
    bool generated[MAX_SOCKET_NUM] = {};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        generated[s] = BuildPage(s, blk, page, image);
        if (generated[s]) {
            ConvertFormat(m_workPage, m_pageBuf[s]);
            SectorCode(m_pageBuf[s]);
            any = true;
        }
    }
    if (!any) {
        ConvertFormat(image, m_pageBuf[0]);
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pageBuf[0];
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!generated[s])
            ConvertFormat(image, m_pageBuf[s]);
        data[s] = m_pageBuf[s];
    }
}
