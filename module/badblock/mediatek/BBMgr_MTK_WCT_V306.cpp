/*
 * Overrides the hooks of the base MediaTek scheme so that the B-Image and U-Image partitions shape
 * the super block and the extended header record is rebuilt on demand. During initialization the
 * hooks allocate one record buffer and, in feature mode 1, find the U-Image index. The layout
 * methods later turn that index and the last partition's attribute into slot bounds and counts.
 * The page methods share the one buffer across sockets, so a record has to be used before the next
 * one is built.
 */
#include "badblock/mediatek/BBMgr_MTK_WCT_V306.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MTK_WCT_V306";

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_WCT_V306_Register, "MTK WCT/SE2/CS5 Style V306", 185, kFile,
               BBMgr_MTK_WCT_V306::Construct)

BBMgr_MTK_WCT_V306::BBMgr_MTK_WCT_V306(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_MTK_WCT(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                    dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset, false) {
}

BBMgr_MTK_WCT_V306::~BBMgr_MTK_WCT_V306() {
    if (m_pExRecord)
        m_prog_api_p->Free(m_pExRecord);
    m_pExRecord = nullptr;
}

BadBlockMgr* BBMgr_MTK_WCT_V306::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK_WCT_V306>(p);
}

const char* BBMgr_MTK_WCT_V306::SourceFile() const {
    return kFile;
}

// Maps two of the base scheme's line numbers to this variant's own; others pass through unchanged.
u16 BBMgr_MTK_WCT_V306::SourceLine(u16 line) const {
    switch (line) {
    case 457:
        return 466;
    case 481:
        return 491;
    default:
        return line;
    }
}

bool BBMgr_MTK_WCT_V306::HasBlockTable(u32 attr) const {
    return BBMgr_MTK_WCT::HasBlockTable(attr) || (Mode() == 1 && (attr & kAttrTableMode1));
}

void BBMgr_MTK_WCT_V306::ExHeaderParamsRead() {
    if (!m_pExRecord)
        m_pExRecord = static_cast<u8*>(m_prog_api_p->Malloc(kExHeaderBytes));
    if (!m_pExRecord)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
    std::memset(m_pExRecord, 0xFF, kExHeaderBytes);
}

void BBMgr_MTK_WCT_V306::Initialize() {
    // Reset before the base runs, because FinishMode1 serves only feature mode 1 and the layouts
    // read the index in other modes too.
    m_dwUImageIdx = -1;
    BBMgr_MTK_WCT::Initialize();
}

void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_dwFMDVersion != kFmd5 || !m_bFSArea)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        FillRemapRecords(s);
}

void BBMgr_MTK_WCT_V306::FinishMode1() {
    m_dwUImageIdx = -1;
    const u32 n = m_num_code_partitions;
    // The last partition is left out, and writing k + 1 < n keeps the loop empty when n is 0. With
    // several U-Images the highest index stays.
    for (u32 k = 0; k + 1 < n; ++k) {
        if (m_dwPartitionAttribute[k] & kAttrBImage)
            return Refuse(ALG_ERR_CONFIG_E, 652, "B-Image is not the last code image");
        if (!(m_dwPartitionAttribute[k] & kAttrUImage))
            continue;
        if (!BImageLast())
            return Refuse(ALG_ERR_CONFIG_E, 658, "U-Image is not the last code image");
        m_dwUImageIdx = int(k);
    }
}

bool BBMgr_MTK_WCT_V306::BImageLast() const {
    const u32 n = m_num_code_partitions;
    return n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrBImage);
}

int BBMgr_MTK_WCT_V306::UImageBelow(u32 bound) const {
    return m_dwUImageIdx > 0 && u32(m_dwUImageIdx) < bound ? m_dwUImageIdx : -1;
}

// Each chunk of the boot header folds a record rebuilt from the first block's image bytes.
const u8* BBMgr_MTK_WCT_V306::BootRecord(int s) {
    if (!m_pExRecord)
        return nullptr;
    // The image bytes are loaded first, since they overwrite the whole record and would wipe out
    // the socket's fields if read afterwards.
    GetExtBlkData(m_pExRecord);
    MakeExHeaderPage(m_pExRecord, s);
    return m_pExRecord;
}

bool BBMgr_MTK_WCT_V306::ExHeaderKind(u32, u32 page) const {
    u32 p0 = 0, o = 0;
    const bool crosses = ExHeaderPlace(p0, o);
    return page == p0 || (crosses && page == p0 + 1);
}

// The block's own record: the fields written over the piece of it this page holds.
void BBMgr_MTK_WCT_V306::ExHeaderPage(int s, u8* buf, u32, u32 page) {
    u32 p0 = 0, o = 0;
    if (!ExHeaderPlace(p0, o))
        return MakeExHeaderPage(buf + o, s);
    if (!m_pExRecord)
        return;
    // Bytes of the record that fit in page p0. With 2048 main bytes and o = 2000, head is 48 and
    // the next page holds the other 80.
    const u32 head = m_page_size * m_dev_word_size - o;
    u8* piece = page == p0 ? m_pExRecord : m_pExRecord + head;
    u8* at = page == p0 ? buf + o : buf;
    const u32 len = page == p0 ? head : kExHeaderBytes - head;
    // Only this page's piece is loaded and copied back, so bytes left in the other piece by an
    // earlier socket or block don't reach the page.
    std::memcpy(piece, at, len);
    MakeExHeaderPage(m_pExRecord, s);
    std::memcpy(at, piece, len);
}

BBMgr_MTK_WCT_V306::SuperLayout BBMgr_MTK_WCT_V306::SpaceLayout() const {
    const u32 n = m_num_code_partitions;
    const bool bImage = Mode() == 1 && BImageLast();
    SuperLayout L{Mode() == 1 ? 3u : 2u, bImage ? n - 1 : n, 0, kPartitions, {kPartitions, kPartitions}};
    const int u = UImageBelow(L.bound);
    // In mode 1 with six partitions, U-Image 4 and B-Image 5, this gives 6 - 4 - 1 = 1: only
    // partition 3 keeps a slot. The signed arithmetic lets small partition counts end at 0 instead
    // of wrapping.
    const int count = int(n) - (bImage ? 4 : int(L.first)) - (u > 0 ? 1 : 0);
    L.count = count > 0 ? u32(count) : 0;
    if (m_dwUImageIdx >= 0)
        L.skip = u32(m_dwUImageIdx);
    if (u > 0)
        L.record[0] = u32(u);
    if (BImageLast())
        L.record[1] = n - 1;
    return L;
}

BBMgr_MTK_WCT_V306::SuperLayout BBMgr_MTK_WCT_V306::ListLayout() const {
    const u32 n = m_num_code_partitions;
    const bool bImage = Mode() == 1 && BImageLast();
    SuperLayout L{Mode() == 3 ? 1u : 2u, bImage ? n - 1 : n, 0, kPartitions, {kPartitions, kPartitions}};
    const int u = UImageBelow(L.bound);
    // The same six partitions give 6 - 3 - 1 = 2 here, partitions 2 and 3, because the list starts
    // one partition earlier in mode 1.
    const int count = int(n) - (bImage ? 3 : int(L.first)) - (u > 0 ? 1 : 0);
    L.count = count > 0 ? u32(count) : 0;
    if (m_dwUImageIdx >= 0)
        L.skip = u32(m_dwUImageIdx);
    return L;
}
