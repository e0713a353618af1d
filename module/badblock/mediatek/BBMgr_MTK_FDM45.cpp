/*
 * Extends the MTK partition layout with per-partition block reservations and, when Fota() holds, a
 * super block and a placement that starts partitions at reserved offsets. The partition values are
 * read and checked first, then each socket's code area is mapped, and the generated pages are
 * filled last, because their block numbers come from that map through Phys. FotaRange is the
 * shared rule for which partitions are placed by reservation; the check, the deselection and the
 * mapping all call it and so agree on the range. Without Fota() the base class's check, code
 * mapping and choice of code pages apply.
 */
#include "badblock/mediatek/BBMgr_MTK_FDM45.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/mediatek/MtkSpareLayout.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MTK_FDM45";
constexpr u32 kUnused = 0xFFFFFFFF;
constexpr u32 kMsg = 128;
const char kFotaRefused[] = "FOTA partition layout is not supported.";
// Partition list: ten block/mark pairs from byte 8, the count at 88-91.
constexpr u32 kListFields = 8, kListPairs = 10, kListCount = 88;
const u8 kMarkEnfb[4] = {0x45, 0x4E, 0x46, 0x42};
const u8 kMarkResb[4] = {0x52, 0x45, 0x53, 0x42};
// The FOTA super block: the header text in page 0; in page 1 the count, records for
// partitions 2-11 and 12-15 around 16 bytes 0xFF, zeros, and the sum of the 67 words
// before it.
const char kSuperHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
constexpr u32 kSuperHeaderBytes = sizeof kSuperHeader - 1;
// The offsets interlock: ten 12-byte records fill bytes 8 to 127, the gap 128 to 143, four more
// records 144 to 191 and the zeros 192 to 267, so the sum lands at 268, behind 67 words.
constexpr u32 kTableCount = 4, kTableRecords = 8, kTableGap = 128, kTableGapBytes = 16, kTableRecords2 = 144;
constexpr u32 kTableZero = 192, kTableSum = 268, kRecordBytes = 12, kFirstRecorded = 2, kGapBefore = 12;

enum PARAM_E : u32 { PARAM_START, PARAM_SIZE, PARAM_CODEFLAG, PARAM_MRFLAG, PARAM_MAX, PARAM_KINDS };

// The 80 names, per partition in the order they are read.
const char* ParamName(u32 kind, u32 n) {
    // Static storage starts zeroed, so an empty first byte means the name is not yet formatted,
    // and returned pointers stay valid. Kind PARAM_SIZE with n = 2 uses slot 18 and gives "MTK
    // Partition 3 Size".
    static char names[PARAM_KINDS * BBMgr_MTK::kPartitions][40];
    static const char* const kinds[PARAM_KINDS] = {"Start", "Size", "CodeFlag", "MRFlag", "Max blocks"};
    char* name = names[kind * BBMgr_MTK::kPartitions + n];
    if (!name[0])
        std::snprintf(name, sizeof names[0], "MTK Partition %u %s", unsigned(n + 1), kinds[kind]);
    return name;
}

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_FDM45_Register, "MTK NAND FDM 4.5", 157, kFile, BBMgr_MTK_FDM45::Construct)

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : BBMgr_MTK("BBMgr_MTK_FDM45", kFile, false, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords,
                spareWords, api, widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd,
                devMaxDataSize, bbMarkOffset) {}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK_FDM45>(p);
}

void BBMgr_MTK_FDM45::ReadPartitions() {
    for (u32 n = 0; n < kPartitions; ++n) {
        SFValueGetPrivate(ParamName(PARAM_START, n), &m_dwPartitionStart[n], 386, kFile);
        SFValueGetPrivate(ParamName(PARAM_SIZE, n), &m_dwPartitionSize[n], 387, kFile);
        SFValueGetPrivate(ParamName(PARAM_CODEFLAG, n), &m_dwPartitionCodeFlag[n], 388, kFile);
        SFValueGetPrivate(ParamName(PARAM_MRFLAG, n), &m_dwPartitionMRFlag[n], 389, kFile);
        SFValueGetPrivate(ParamName(PARAM_MAX, n), &m_dwPartitionMaxBlocks[n], 390, kFile);
        if (m_dwPartitionStart[n] > m_dev_blocks && m_dwPartitionStart[n] != kUnused)
            return Refuse(ALG_ERR_CONFIG_E, 393, "Partition Address exceeds device size.");
    }
    SFValueGetPrivate("Version", &m_dwVersion, __LINE__, kFile);
    SFValueGetPrivate("Feature set", &m_dwFeature, __LINE__, kFile);
    SetFileSystem(m_dwPartitionMaxBlocks);
}

// The range runs from t up to but not including e, in indices from 0. If partitions 0 to 5 have
// CodeFlag 1, partition 6 has 0, and 3 is the first from 2 on with a maximum, then t = 3 and e =
// 6. Without such a maximum t equals e, and callers take that as no reserved partitions.
void BBMgr_MTK_FDM45::FotaRange(u32& t, u32& e) const {
    e = kPartitions;
    for (u32 i = 2; i < kPartitions; ++i)
        if (m_dwPartitionCodeFlag[i] != 1) {
            e = i;
            break;
        }
    t = e;
    for (u32 i = 2; i < e; ++i)
        if (m_dwPartitionMaxBlocks[i] != 0) {
            t = i;
            break;
        }
}

void BBMgr_MTK_FDM45::CheckLayout() {
    BBMgr_MTK::CheckLayout();
    if (!Fota())
        return;
    // The super block lives in partition 2 and its counts are taken less two.
    if (m_Codepart_num < 2)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kFotaRefused);
    u32 t, e;
    FotaRange(t, e);
    if (t == e)
        return;
    // Code partitions after the reserved ones would have no placement of their own.
    if (e < m_Codepart_num)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kFotaRefused);
    // Each cursor starts from the previous partition's blocks: they must exist and come
    // in order, below the file system.
    for (u32 k = t - 1; k < e; ++k) {
        if (m_dwPartitionSize[k] == 0)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, kFotaRefused);
        const u64 end = u64(m_dwPartitionStart[k]) + m_dwPartitionSize[k];
        const u64 next = k + 1 < e ? m_dwPartitionStart[k + 1] : m_FS_Start;
        if (end > next)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, kFotaRefused);
    }
}

// The image's blocks between reserved partitions are not data of any partition.
void BBMgr_MTK_FDM45::DeselectCodeGaps() {
    if (!Fota())
        return;
    u32 t, e;
    FotaRange(t, e);
    // With start 10, size 4 and a next start of 20, image blocks 14 to 19 are taken out of
    // programming.
    for (u32 k = t - 1; t < e && k + 1 < e; ++k)
        for (u32 b = m_dwPartitionStart[k] + m_dwPartitionSize[k]; b < m_dwPartitionStart[k + 1]; ++b)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
}

bool BBMgr_MTK_FDM45::MapCodeArea(int s) {
    if (!Fota())
        return BBMgr_MTK::MapCodeArea(s);
    u32 t, e;
    FotaRange(t, e);
    // Blocks below the first reserved partition are skip-walked from block 0; with no reserved
    // partition that is the whole code area.
    const u32 skipped = t == e ? m_FS_Start : m_dwPartitionStart[t];
    bool result = true;
    for (u32 b = 0; b < skipped; ++b)
        if (!PlaceCodeBlock(s, b, SkipWalkSocket(*this, s, b, 0), result))
            return result;
    for (u32 k = t; k < e; ++k) {
        // The predecessor has to be known as mapped before its physical blocks give the next
        // cursor. When placement stops, result is returned rather than false, so a failure the
        // host lets pass does not abort the other sockets.
        if (!Overrun(s, k - 1, result))
            return result;
        const u32 prev = k - 1;
        const u32 max = m_dwPartitionMaxBlocks[prev];
        // If the predecessor begins on physical block 100 with a maximum of 8, the cursor starts
        // at 108 however many blocks it used. With a maximum of 0 it starts right behind the last
        // one used.
        u32 c = max ? Phys(s, m_dwPartitionStart[prev]) + max
                    : Phys(s, m_dwPartitionStart[prev] + m_dwPartitionSize[prev] - 1) + 1;
        if (!PlaceReserved(s, k, c, result))
            return result;
    }
    // The loop checks only predecessors, so the last reserved partition is checked here.
    if (t < e)
        Overrun(s, e - 1, result);
    return result;
}

bool BBMgr_MTK_FDM45::PlaceReserved(int s, u32 k, u32& c, bool& result) {
    for (u32 m = 0; m < m_dwPartitionSize[k]; ++m) {
        // Bad blocks are passed over from the cursor on: three blocks from 108 with 109 bad go to
        // 108, 110 and 111. Reaching the device's end stops the socket, without a second report if
        // it has already failed.
        while (c < m_dev_blocks && IsListedBad(s, c))
            ++c;
        if (c >= m_dev_blocks) {
            if (Failed(s))
                return false;
            char line[kMsg];
            std::snprintf(line, sizeof line, "Partition %d overruns its reserved blocks on DUT%d \n",
                          int(k + 1), int(SocketNumChange(u32(s) + 1)));
            result = FailSocket(s, line);
            return false;
        }
        if (!PlaceCodeBlock(s, m_dwPartitionStart[k] + m, c, result))
            return false;
        ++c;
    }
    return true;
}

// A partition with a reservation must keep its blocks inside it, as the next partition
// starts right after it; and the next cursor needs the partition placed.
bool BBMgr_MTK_FDM45::Overrun(int s, u32 k, bool& result) {
    const u32 max = m_dwPartitionMaxBlocks[k];
    const u32 first = Phys(s, m_dwPartitionStart[k]);
    const u32 last = Phys(s, m_dwPartitionStart[k] + m_dwPartitionSize[k] - 1);
    // True means the partition fits. The unmapped tests come before the subtraction, as that value
    // is no block number. The span includes bad blocks passed over: with a maximum of 8 and a
    // first block of 100, a last block of 107 passes and 108 fails.
    if (first != BlockMap::kUnmapped && last != BlockMap::kUnmapped && (max == 0 || last - first < max))
        return true;
    if (Failed(s))
        return false;
    char line[kMsg];
    std::snprintf(line, sizeof line, "Partition %d overruns its reserved blocks on DUT%d \n", int(k + 1),
                  int(SocketNumChange(u32(s) + 1)));
    result = FailSocket(s, line);
    return false;
}

u32 BBMgr_MTK_FDM45::CodePageKind(u32 blk, u32 page, u32& k) const {
    if (!Fota())
        return BBMgr_MTK::CodePageKind(blk, page, k);
    // The sum relies on the kinds for pages 0, 1 and 2 being numbered consecutively from
    // PAGE_SUPER. This test comes first, so the super block's pages win over a block-table page at
    // the same place.
    if (blk == m_dwPartitionStart[1] && page <= 2)
        return PAGE_SUPER + page;
    return BlockTableKind(blk, page, k);
}

void BBMgr_MTK_FDM45::OwnPage(int s, u8* page, u32 kind, u32, u32) const {
    switch (kind) {
    case PAGE_SUPER:
        // The header page keeps the image's spare as it is.
        std::memcpy(page, kSuperHeader, kSuperHeaderBytes);
        return;
    case PAGE_FOTA_TABLE:
        FotaTable(s, page);
        break;
    default:
        // The third super-block page is a partition list like ListPage's, but starts at index 2
        // instead of 1.
        ListFields(s, page, kFirstRecorded);
        break;
    }
    SetSpare(page, false, 0);
}

void BBMgr_MTK_FDM45::ListPage(int s, u8* page) const {
    ListFields(s, page, 1);
    SetSpare(page, false, 0);
}

void BBMgr_MTK_FDM45::ListFields(int s, u8* page, u32 first) const {
    for (u32 j = 0; j < kListPairs; ++j) {
        // The highest index reached is 2 + 9 = 11, within the 16 partitions. Entries past the code
        // partitions get block 0, and a flag other than 1 or 2 leaves the image's four mark bytes
        // in place.
        const u32 n = first + j;
        u8* at = page + kListFields + 8 * j;
        StoreLE32(at, n < m_Codepart_num ? Phys(s, m_dwPartitionStart[n]) : 0);
        if (m_dwPartitionMRFlag[n] == 1)
            std::memcpy(at + 4, kMarkEnfb, sizeof kMarkEnfb);
        else if (m_dwPartitionMRFlag[n] == 2)
            std::memcpy(at + 4, kMarkResb, sizeof kMarkResb);
    }
    StoreLE32(page + kListCount, m_Codepart_num - first);
}

void BBMgr_MTK_FDM45::FotaTable(int s, u8* page) const {
    StoreLE32(page + kTableCount, m_Codepart_num - kFirstRecorded);
    for (u32 j = kFirstRecorded; j < kPartitions; ++j) {
        // Index 11 is the last before the gap, at byte 116; index 12 starts behind it, at byte
        // 144.
        u8* at = j < kGapBefore ? page + kTableRecords + kRecordBytes * (j - kFirstRecorded)
                                : page + kTableRecords2 + kRecordBytes * (j - kGapBefore);
        u32 first = 0, last = 0, reserved = 0;
        if (j < m_Codepart_num) {
            first = Phys(s, m_dwPartitionStart[j]);
            last = Phys(s, m_dwPartitionStart[j] + m_dwPartitionSize[j] - 1);
            // The end of the reservation, inclusive: first block 100 with a maximum of 8 gives
            // 107. Without a maximum it is the last block used.
            reserved = m_dwPartitionMaxBlocks[j] ? first + m_dwPartitionMaxBlocks[j] - 1 : last;
        }
        StoreLE32(at, first);
        StoreLE32(at + 4, last);
        StoreLE32(at + 8, reserved);
    }
    std::memset(page + kTableGap, 0xFF, kTableGapBytes);
    std::memset(page + kTableZero, 0, kTableSum - kTableZero);
    // Summed last, since it covers the fields written above. Bytes 0 to 3 are not set here but
    // count too, with the image's content, and the total wraps at 32 bits.
    u32 sum = 0;
    for (u32 w = 0; w < kTableSum; w += 4)
        sum += LoadLE32(page + w);
    StoreLE32(page + kTableSum, sum);
}

void BBMgr_MTK_FDM45::SetSpare(u8* page, bool tablePage, int value) const {
    // Only version 2 selects the second set of spare codes; any other value takes the first.
    if (m_dwVersion == 2)
        SetSpareAreaValues_Ver2(*this, kMtkFileTransLayout, page, page + m_dwMainBytes, tablePage, value);
    else
        SetSpareAreaValues(*this, kMtkFileTransLayout, page, page + m_dwMainBytes, tablePage, value);
}
