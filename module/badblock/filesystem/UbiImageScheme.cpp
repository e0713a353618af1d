/*
 * Turns the partition table in the image's header into one logical-to-device block map per socket,
 * and picks what goes into a programmed page. Initialize reads and checks the table, gives the
 * spare blocks of UBI partitions logical numbers behind the image's own blocks, then builds the EC
 * pages; the steps rely on this order. Once the bad blocks are known, BadBlocksReadNotify has the
 * maps filled, which BlockNumTranslate and PageDataGet then look up. Logical block 0 is the
 * header, data starts at block 1, and m_tot_real_img_blks is where the blank blocks begin.
 */
#include "UbiImageScheme.h"

#include "ByteOrder.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/partition/PartitionWalk.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SkipWalk.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kCountOffset = 4, kTableOffset = 0x200, kFlagsOffset = 0x2F0;
// Fifteen entries of 16 bytes are 240 (0xF0) bytes, so the table ends right where the flags begin,
// at 0x2F0.
constexpr u32 kTableBytes = UbiImageScheme::kMaxPartitions * 16;

} // namespace

UbiImageScheme::~UbiImageScheme() {
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    for (u8*& page : m_pUbiECPage) {
        if (page)
            m_prog_api_p->Free(page);
        page = nullptr;
    }
    if (m_pBlankPage)
        m_prog_api_p->Free(m_pBlankPage);
    m_pBlankPage = nullptr;
}

// The bytes move to their mirrored places: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000,
// together 0x44332211.
u32 UbiImageScheme::SwapEndian(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

void UbiImageScheme::Refuse(const char* message) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, Rules().headerLine, Rules().file, message);
}

void UbiImageScheme::RefuseEntry(const char* format, u32 p) {
    char text[80];
    std::snprintf(text, sizeof text, format, int(p));
    Refuse(text);
}

void UbiImageScheme::Initialize() {
    BBMgr_Qualcomm::Initialize();
    ose::dbgprintf("%s::Initialize\n", Rules().className);
    // Entries that SelectBlocks passes over keep this empty range, which BlankEntryOf cannot
    // match, so no range of an earlier Initialize survives.
    for (BlankRange& r : m_Blank_info)
        r = {0, 0};
    blankdatacheck = 0;
    currentblocknum = 0;
    m_dwHeaderBlks = 1;
    ReadHeader();
    CheckEntries();
    SelectBlocks();
    AllocatePages();
}

// The count and the flags are bytes of the header as they stand; the table's words are
// little-endian, on a 16-bit bus after the table's bytes are exchanged in pairs. Every
// entry below the count is decoded: an entry without data in the middle of the table
// does not leave the later ones undecoded.
void UbiImageScheme::ReadHeader() {
    u8 count[4];
    u8 table[kTableBytes];
    u8* at = count;
    if (m_prog_api_p->ImageBufGet(kCountOffset, &at, 4) < 4)
        return Refuse("Image Error: Image file too short.");
    at = table;
    if (m_prog_api_p->ImageBufGet(kTableOffset, &at, kTableBytes) < kTableBytes)
        return Refuse("Image Error: Image file too short.");
    at = m_IsUBIFS;
    if (m_prog_api_p->ImageBufGet(kFlagsOffset, &at, kMaxPartitions) < kMaxPartitions)
        return Refuse("Image Error: Image file too short.");
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(table, kTableBytes);
    m_num_partitions = LoadLE32(count);
    if (m_num_partitions == 0)
        return Refuse("Image Error: Number of Partitions set to 0.");
    if (m_num_partitions > kMaxPartitions)
        return Refuse("Image Error: Number of Partitions exceeds 15.");
    for (u32 p = 0; p < kMaxPartitions; ++p) {
        const u8* e = table + 16 * p;
        m_stPartEntry[p] = p < m_num_partitions
                               ? PartEntry{LoadLE32(e), LoadLE32(e + 4), LoadLE32(e + 8), LoadLE32(e + 12)}
                               : PartEntry{0, 0, 0, 0};
    }
}

// The table is outside input: every entry with data must fit its device range and the
// device, follow the entries before it in the image and lie inside the image, and no two
// device ranges may share a block. Only then are the sums below free of wrap-around.
void UbiImageScheme::CheckEntries() {
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    // The limit is the smallest of the device's blocks less one, the logical blocks and the
    // image's blocks. The one less keeps the end of a partition's data below m_dev_blocks, as
    // MapBlocks demands.
    u32 limit = m_dev_blocks ? m_dev_blocks - 1 : 0;
    if (m_img_blocks < limit)
        limit = m_img_blocks;
    if (imageBlocks < limit)
        limit = imageBlocks;
    u32 nextStart = 0;
    for (u32 p = 0; p < m_num_partitions; ++p) {
        if (!HasData(p))
            continue;
        const PartEntry& e = m_stPartEntry[p];
        // Keeps PSize - LSize, the spare count used in SelectBlocks and MapBlocks, from wrapping
        // below zero.
        if (e.LSize > e.PSize)
            return RefuseEntry("Image Error: Partition %d holds more data than blocks.", p);
        // Summed in 64 bits: in 32 bits a PStart of 0xFFFFFFFF with a PSize of 2 would wrap to 1
        // and pass.
        if (u64(e.PStart) + e.PSize > m_dev_blocks)
            return RefuseEntry("Image Error: Partition %d does not fit the device.", p);
        // Data lies back to back: after partitions of 10 and 5 blocks, which start at 0 and 10,
        // the next one must start at 15.
        if (e.LStart != nextStart)
            return RefuseEntry("Image Error: Partition %d data out of order.", p);
        if (1 + u64(e.LStart) + e.LSize > limit)
            return RefuseEntry("Image Error: Partition %d data beyond the image.", p);
        // With selectBlockZero a partition that starts at device block 0 counts as an overlap,
        // except an unflagged one whose data comes first in the image.
        bool overlaps = Rules().selectBlockZero && e.PStart == 0 && !(m_IsUBIFS[p] != 1 && e.LStart == 0);
        for (u32 q = 0; q < p && !overlaps; ++q) {
            const PartEntry& o = m_stPartEntry[q];
            // Two half-open ranges meet if each starts before the other ends: 10-19 and 20-29
            // pass, as 20 < 20 is false. Entry q was range-checked in an earlier round, so its sum
            // cannot wrap.
            overlaps = HasData(q) && e.PStart < o.PStart + o.PSize && o.PStart < e.PStart + e.PSize;
        }
        if (overlaps)
            return RefuseEntry("Image Error: Partition %d overlaps another partition.", p);
        nextStart += e.LSize;
    }
    // With 15 data blocks both totals start at 16, the first blank block's number. SelectBlocks
    // raises m_tot_img_blks from there, while m_tot_real_img_blks stays as the border between data
    // and blank blocks.
    m_tot_img_blks = m_dwHeaderBlks + nextStart;
    m_tot_real_img_blks = m_tot_img_blks;
}

// Numbers the blank blocks in table order behind the data. If the data ends before logical block
// 16, a UBI partition with LSize 10 and PSize 12 gets blank blocks 16 and 17, and the next one
// starts at 18. Partitions without the flag are passed over and get no blank blocks.
void UbiImageScheme::SelectBlocks() {
    const UbiRules& rules = Rules();
    FlashProgAPI* api = m_prog_api_p;
    PartitionSelection::Deselect(api, SELECT_MAP_PROGRAM, 0, rules.headerOutBlocks - 1);
    api->SectorSelectCommit();
    m_bUseBlock0 = 0;
    m_carryEntry = kMaxPartitions;
    for (u32 p = 0; p < m_num_partitions; ++p) {
        if (!IsUbi(p) || !HasData(p))
            continue;
        const PartEntry& e = m_stPartEntry[p];
        const u32 first = m_dwHeaderBlks + e.LStart;
        PartitionSelection::Select(api, SELECT_MAP_PROGRAM, first, first + e.LSize - 1);
        const u32 spare = e.PSize - e.LSize;
        const u32 dwSt = m_tot_img_blks;
        u64 dwEnd = u64(dwSt) + spare;
        // Of 100 logical blocks, a partition with blanks from 98 and 4 spare blocks would end at
        // 102. It is cut to 98-99, and logical block 0 takes over what would have been 100; 101
        // has no carrier.
        if (rules.carryToBlockZero && dwEnd > m_img_blocks) {
            m_bUseBlock0 = 1;
            m_carryEntry = p;
            PartitionSelection::Select(api, SELECT_MAP_PROGRAM, 0, 0);
            api->SectorSelectCommit();
            dwEnd = m_img_blocks;
        }
        if (dwSt >= m_img_blocks)
            return api->ExceptionThrow(ALG_ERR_INTERNAL_E, rules.startLine, rules.file,
                                       "assert failed: dwSt < m_img_blocks");
        // With the carry a range may end exactly at m_img_blocks; without it the end must stay
        // below, so the last logical block is not a blank one.
        if (rules.carryToBlockZero ? dwEnd > m_img_blocks : dwEnd >= m_img_blocks)
            return api->ExceptionThrow(ALG_ERR_INTERNAL_E, rules.endLine, rules.file,
                                       rules.carryToBlockZero ? "assert failed: dwEnd <= m_img_blocks"
                                                              : "assert failed: dwEnd < m_img_blocks");
        m_Blank_info[p] = {dwSt, u32(dwEnd)};
        PartitionSelection::Select(api, SELECT_MAP_PROGRAM, dwSt, u32(dwEnd) - 1);
        // Grows by the full spare count even when the range was cut, so a further UBI partition
        // after the carry fails the dwSt test above instead of sharing numbers.
        m_tot_img_blks += spare;
        api->SectorSelectCommit();
    }
    if (rules.selectBlockZero) {
        PartitionSelection::Select(api, SELECT_MAP_PROGRAM, 0, 0);
        api->SectorSelectCommit();
    }
    PartitionSelection::Deselect(api, SELECT_MAP_PROGRAM, m_tot_img_blks, m_img_blocks - 1);
    api->SectorSelectCommit();
}

void UbiImageScheme::AllocatePages() {
    const u32 bytes = PageBytes();
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_img_blocks, HeaderSite());
    for (u32 p = 0; p < m_num_partitions; ++p) {
        if (!IsUbi(p)) {
            ose::dbgprintf("UBIFSNONE[%d]\n", int(p));
            continue;
        }
        if (m_pUbiECPage[p])
            continue; // built once an object
        u8* page = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        if (!page)
            return Refuse("Malloc is not successful.");
        m_pUbiECPage[p] = page;
        std::memset(page, 0xFF, bytes);
        BuildEcPage(p, page);
    }
    if (!m_pBlankPage) {
        m_pBlankPage = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        if (!m_pBlankPage)
            return Refuse("Malloc is not successful.");
        std::memset(m_pBlankPage, 0xFF, bytes);
    }
}

void UbiImageScheme::BuildEcPage(u32 p, u8* page) {
    const u32 stride = EcPageStride() ? EcPageStride() : PageBytes();
    // Image page 0 is left out: with a stride of 2112 bytes entry 0 reads at 2112 and entry 2 at
    // 6336. An offset beyond 32 bits is refused, because the cast below would cut it.
    const u64 offset = u64(stride) * (p + 1);
    u8* at = page;
    if (offset > 0xFFFFFFFFu || m_prog_api_p->ImageBufGet(u32(offset), &at, PageBytes()) < PageBytes())
        Refuse("Image Error: Image file too short.");
}

void UbiImageScheme::ReadImageSeq(u32 p, u8 seq[4]) {
    std::memset(seq, 0xFF, 4);
    if (HasData(p)) {
        // The added 1 steps over the header block. With LStart 0, 64 pages a block and 2112 bytes
        // a page, the offset is 135168 + 24 = 135192. The leading u64 keeps the whole product in
        // 64 bits.
        const u64 offset = (u64(m_stPartEntry[p].LStart) + 1) * m_blk_sz_pages * PageBytes() + 24;
        u8* at = seq;
        if (offset > 0xFFFFFFFFu || m_prog_api_p->ImageBufGet(u32(offset), &at, 4) < 4)
            return Refuse("Image Error: Image file too short.");
    }
    ose::dbgprintf("UBI[%d]'s img_seq = %02X%02X%02X%02X\n", int(p), seq[0], seq[1], seq[2], seq[3]);
}

void UbiImageScheme::NaturalEcHeader(const u8 seq[4], u8* out) {
    std::memset(out, 0, 64);
    out[0] = 0x55, out[1] = 0x42, out[2] = 0x49, out[3] = 0x23; // "UBI#"
    out[4] = 1;                                                 // version; erase counter 0
    StoreBE32(out + 16, 2048);                                  // VID header offset
    StoreBE32(out + 20, 4096);                                  // data offset
    std::memcpy(out + 24, seq, 4);
    StoreBE32(out + 60, UbiHdrCrc(out, 60));
}

int UbiImageScheme::BadBlocksReadNotify() {
    ose::dbgprintf("%s::BadBlocksReadNotify\n", Rules().className);
    const int result = CheckedThenMapped(*this, [this] { return MapBlocks(); });
    if (Rules().rule == PAGE_RULE_B)
        ose::dbgprintf("blankdatacheck == %d, currentblocknum == %d\n", int(blankdatacheck),
                       int(currentblocknum));
    return result;
}

int UbiImageScheme::MapBlocks() {
    const UbiRules& rules = Rules();
    ose::dbgprintf("%s::MapBlocks \n", rules.className);
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        BlockMap::Clear(map, m_img_blocks);
        // Data: each partition's blocks on its good blocks from PStart; a partition with
        // more bad blocks than spare ones fails the socket, whose map is still built.
        for (u32 p = 0; p < m_num_partitions; ++p) {
            if (!HasData(p))
                continue;
            const PartEntry& e = m_stPartEntry[p];
            const u32 bad = PartitionWalk::CountBadBlocks(*this, s, e.PStart, e.PStart + e.PSize - 1);
            if (bad > e.PSize - e.LSize &&
                PartitionWalk::ReportShort(*this, s, p, "Not enough blocks in partition %d on SKT %d \n") ==
                    0)
                result = 1;
            const u32 logBlock = m_dwHeaderBlks + e.LStart, logEnd = logBlock + e.LSize;
            if (logEnd >= m_dev_blocks) {
                m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, rules.endPartLine, rules.file,
                                             "assert failed: endPart<m_dev_blocks");
                return result;
            }
            PartitionWalk::MapPartitionFrom(*this, s, logBlock, logEnd - 1, e.PStart, map);
        }
        // Blank blocks: blank block i of a partition on its (LSize + i)-th good block, none
        // where that lies past the partition.
        for (u32 p = 0; p < m_num_partitions; ++p) {
            if (!IsUbi(p) || !HasData(p))
                continue;
            const PartEntry& e = m_stPartEntry[p];
            const BlankRange& r = m_Blank_info[p];
            for (u32 i = 0; r.start + i < r.end; ++i) {
                // Say PStart is 100, LSize 10, PSize 12 and block 103 is bad. Blank 0 asks for 110
                // and moves on to 111; blank 1 would land on 112, outside the partition, and is
                // left unmapped.
                const u32 phys = SkipWalkSocket(*this, s, e.PStart + e.LSize + i, e.PStart);
                map[r.start + i] = phys < e.PStart + e.PSize ? phys : BlockMap::kUnmapped;
            }
        }
        // The carried blank block: the first one cut off, on the block it would have had.
        // A socket with bad blocks gets none, as its place is not known to be that block.
        if (m_bUseBlock0 && m_carryEntry < kMaxPartitions) {
            const PartEntry& e = m_stPartEntry[m_carryEntry];
            const BlankRange& r = m_Blank_info[m_carryEntry];
            // r.end - r.start counts the blanks that kept a number of their own. With 98-99 kept,
            // the carried one is the third, at PStart + LSize + 2.
            map[0] = ListedBadBlocks(s) == 0 ? e.PStart + e.LSize + (r.end - r.start) : BlockMap::kUnmapped;
        }
        SocketMapped(s, map);
    }
    blankdatacheck = 0;
    currentblocknum = 0;
    return result;
}

void UbiImageScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_img_blocks, logBlk, phys);
    if (TracesBlock(logBlk))
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            ose::dbgprintf("skt = %d, blk = %d, actual blk = %d\n", s, int(logBlk), int(phys[s]));
}

u32 UbiImageScheme::DataEntryOf(u32 blk) const {
    if (blk >= m_tot_real_img_blks)
        return kMaxPartitions;
    for (u32 p = 0; p < m_num_partitions; ++p) {
        const PartEntry& e = m_stPartEntry[p];
        if (IsUbi(p) && HasData(p) && blk >= m_dwHeaderBlks + e.LStart &&
            blk - m_dwHeaderBlks - e.LStart < e.LSize)
            return p;
    }
    return kMaxPartitions;
}

u32 UbiImageScheme::BlankEntryOf(u32 blk) const {
    if (blk < m_tot_real_img_blks || blk > m_tot_img_blks)
        return kMaxPartitions;
    for (u32 p = 0; p < m_num_partitions; ++p)
        if (blk >= m_Blank_info[p].start && blk < m_Blank_info[p].end)
            return p;
    return kMaxPartitions;
}

bool UbiImageScheme::ImagePageBlank(const u8* page) const {
    return page && std::memcmp(page, m_pBlankPage, PageBytes()) == 0;
}

namespace {
void Skip(BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    mode = BadBlockMgr::DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = nullptr;
}
} // namespace

void UbiImageScheme::HandEcPage(u32 p, u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4]) {
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_pUbiECPage[p];
    if (!m_pUbiECPage[p])
        return Skip(mode, data);
    NullUnmapped(blk, page, mode, data);
}

void UbiImageScheme::NullUnmapped(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] && blk < m_img_blocks && m_dwBlockMap[s][blk] == BlockMap::kUnmapped) {
            // In shared mode data[0] stands for all sockets, so it is copied to the others before
            // the first null is written. The other way round, an unmapped socket 0 would take the
            // page from the rest too. The mode then changes, so the copy is made once.
            if (mode == DATA_MODE_SHARED)
                for (int k = 1; k < MAX_SOCKET_NUM; ++k)
                    data[k] = data[0];
            mode = DATA_MODE_PER_DUT;
            data[s] = nullptr;
            if (Rules().rule == PAGE_RULE_A)
                ose::dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", s, int(blk),
                               int(page));
            else
                ose::dbgprintf("Skip to program : block_num == %d && page_num == %d on Skt = %d\n", int(blk),
                               int(page), s);
        }
    }
}

// The base delivers the image's page first; the cases below keep it, swap it for an EC page or
// drop it. The order matters: the carried block 0 is settled before the range lookups, and blank
// blocks before data blocks.
void UbiImageScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk == 0 && m_bUseBlock0) {
        if (page == 0 && m_carryEntry < kMaxPartitions)
            return HandEcPage(m_carryEntry, blk, page, mode, data);
        return Skip(mode, data);
    }
    const bool ruleB = Rules().rule == PAGE_RULE_B;
    u32 p = BlankEntryOf(blk);
    if (p < kMaxPartitions) {
        if (page == 0 && (!ruleB || ImagePageBlank(data[0])))
            return HandEcPage(p, blk, page, mode, data);
        return Skip(mode, data);
    }
    p = ruleB ? DataEntryOf(blk) : kMaxPartitions;
    if (p < kMaxPartitions) {
        // Rule B depends on page 0 of a block being asked for before its other pages: page 0 sets
        // the note, the rest read it, and a request for another UBI data block clears it.
        if (currentblocknum != blk)
            blankdatacheck = currentblocknum = 0;
        if (page == 0 && ImagePageBlank(data[0])) {
            blankdatacheck = 1;
            currentblocknum = blk;
            return HandEcPage(p, blk, page, mode, data);
        }
        if (blankdatacheck == 1 && currentblocknum == blk && page != 0)
            return Skip(mode, data);
    }
    // Pages left as the image has them, such as ordinary data, still must not go to a socket where
    // the block is unmapped.
    if (data[0])
        NullUnmapped(blk, page, mode, data);
}
