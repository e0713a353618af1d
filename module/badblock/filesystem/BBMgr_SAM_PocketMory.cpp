/*
 * Fits a Samsung PocketMory image onto devices with bad blocks, separately for each socket and
 * bank. Initialize reads the host's partitions, refuses layouts the context record cannot hold,
 * sets the program selection and allocates the buffers. Once the bad-block lists are read,
 * BadBlocksReadNotify checks the first block of each bank and lets MapBlocks build the context
 * records, then the block maps that draw on them. BlockNumTranslate answers from those maps, and
 * PageDataGet swaps in status and context pages made from the records, so both depend on the
 * notify step having succeeded.
 */
#include "badblock/filesystem/BBMgr_SAM_PocketMory.h"

#include "ByteOrder.h"
#include "badblock/BBRegistry.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/partition/PartitionTable.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_SAM_PocketMory";
const char kMalloc[] = "Malloc is not successful.";
const char kVfsShort[] = "Not enough blocks in VFS reserved area on DUT%d \n";

// Partition indexes by role.
constexpr u32 P1 = 0, P2 = 1, P3 = 2, P4 = 3, P5 = 4, P6 = 5, P7 = 6;

// The context record's fields.
constexpr u32 kCxtBank = 0, kCxtFirstBlocks = 4, kCxtFirstBlockEntries = 65, kCxtFirstBlocksUsed = 10;
// The offsets chain without gaps: 800 list entries of two bytes from 152 end at 1752, the bitmap's
// 256 bytes end at 2008, and the four slot bytes end at 2012, which is kCxtBytes. Changing one
// size means moving each later field and the record size with it.
constexpr u32 kCxtZero16 = 134, kCxtOnes32 = 136, kCxtSlotCode = 140, kCxtCount = 144, kCxtZeroA = 146,
              kCxtZeroB = 148, kCxtPlaneCount = 150, kCxtList = 152, kCxtListEntries = 800, kCxtBitmap = 1752,
              kCxtBitmapBytes = 256, kCxtSlots = 2008, kSlots = 4;
// The record's list is kCxtListEntries long: partition 6 and the gap behind it must fit, and
// partition 5's slots and their gap fill at most the four slot bytes' eight blocks.
constexpr u32 kMaxReserveSpan = kCxtListEntries, kMaxSlotSpan = 2 * kSlots;

constexpr u32 kStatusPage = 126, kCxtPage = 0;
constexpr u8 kTypeStatus = 0, kTypeCxt = 1;
// A 512-byte sector gives seven code bytes, and a 0x00 behind them fills the group to eight, so
// the four sectors of a 2048-byte main area take 32 spare bytes.
constexpr u32 kSector = 512, kCodeBytes = 7, kGroupBytes = 8;

// Steps the slot index back by one modulo four: slots 0, 1, 2 and 3 give 3, 0, 1 and 2. Adding 3
// avoids an unsigned wrap at slot 0.
u16 SlotCode(u32 k) {
    return u16((k + 3) % 4);
}

} // namespace

BB_SCHEME_FILE(BBMgr_SAM_PocketMory_Register, "Samsung PocketMory Filesystem", 111, kFile,
               BBMgr_SAMSUNG_Pocketmory::Construct)

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                   u32 maxBad, u32 mainWords, u32 spareWords,
                                                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                   u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    ose::dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    // Walks all kMaxBanks pointers rather than the banks in use; those Allocate did not fill are
    // still null and are passed over.
    for (auto& socket : m_pVFLCxt)
        for (u8*& cxt : socket) {
            if (cxt)
                m_prog_api_p->Free(cxt);
            cxt = nullptr;
        }
    m_pPageBuf.Release(m_prog_api_p);
    // The blank page comes from ose::heap_alloc and must go back through ose::heap_free, whereas
    // the records belong to the API's Malloc and Free.
    ose::heap_free(m_pBlankPage);
    m_pBlankPage = nullptr;
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(p);
}

// The order matters: CheckLayout needs the partitions and bank starts from ReadLayout,
// SelectLayout relies on the checked differences, and Allocate needs the bank count to know how
// many records to make.
void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    ose::dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    ReadLayout();
    CheckLayout();
    SelectLayout();
    Allocate();
}

void BBMgr_SAMSUNG_Pocketmory::ReadLayout() {
    const PartitionTable table{m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                               kPartitions};
    Partitions::Read(*this, table, PartitionNames{"PocketMory", 1}, ErrorSite{__LINE__, kFile},
                     ErrorSite{__LINE__, kFile}, Partitions::END_UP_TO_DEVICE, m_dwPartitionOption);
    // Only partition 1's option word describes the device, and any nonzero value in a nibble
    // counts as set. For example, 0x11010000 gives two chips times two banks, so four banks, and
    // two planes.
    const u32 option = m_dwPartitionOption[P1];
    // Two chips double the banks, as a second bank a chip does. The chips need no record
    // of their own: the reserve is looked up by bank block number.
    const u32 chips = option & 0xF0000000u ? 2 : 1;
    m_dwTotBankNum = chips * (option & 0x0F000000u ? 2 : 1);
    m_dwPlanes = option & 0x000F0000u ? 2 : 1;
    ose::dbgprintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
    const u32 bank = BankBlocks();
    for (u32 b = 0; b < kMaxBanks; ++b) {
        const bool used = b < m_dwTotBankNum;
        // Logical banks are packed at the layout's length, while device banks start at multiples
        // of the bank size. With 2048 blocks a bank and partition 7 ending at 1999, bank 1 is
        // logical 2000 but device block 2048.
        m_dwBankLogStart[b] = used ? b * (m_dwPartitionEnd[P7] + 1) : 0;
        m_dwBankStartBlk[b] = used ? b * bank : 0;
    }
}

// The pads are unsigned differences and the record has fixed room: a layout out of order,
// past its bank or wider than the record would wrap the pads into billions of deselections
// or send the list and slot bytes past the record, so it is refused before anything
// depends on it.
void BBMgr_SAMSUNG_Pocketmory::CheckLayout() {
    FlashProgAPI* api = m_prog_api_p;
    // Each of the seven partitions must be present, because the pads and the maps take their
    // bounds from neighbouring starts.
    for (u32 p = 0; p < kPartitions; ++p)
        if (m_dwPartitionStart[p] == PartitionTable::kUnused)
            return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                       "Partition Start Address is invalid value.");
    const PartitionTable table{m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                               kPartitions};
    Partitions::Limits limits;
    limits.ascending = true;
    Partitions::Check(*this, table, limits, ErrorSite{__LINE__, kFile});
    const u32* S = m_dwPartitionStart;
    // The sum is taken in 64 bits so that an end of 0xFFFFFFFF cannot wrap to 0 and pass. The span
    // limits keep list indexes below 800 and slot indexes at 3 or less, the last byte of the
    // record.
    if (u64(m_dwPartitionEnd[P7]) + 1 > BankBlocks() || S[P7] - S[P6] > kMaxReserveSpan ||
        S[P6] - S[P5] > kMaxSlotSpan)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "PocketMory layout does not fit the bank or the VFL context");
    // The host's windows end with the image: a context page past it would never be written.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    // The last bank's context block has the highest number of them all, so testing it covers the
    // other banks. If that bank starts at logical 2000 and partition 5 at 40, the image needs at
    // least 2041 blocks; an image size of 0 skips the test.
    if (imageBlocks > 0 && imageBlocks <= m_dwBankLogStart[m_dwTotBankNum - 1] + S[P5])
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Image does not reach the VFL context.");
}

// Every bank's pads deselected, its context block and block 0 selected.
void BBMgr_SAMSUNG_Pocketmory::SelectLayout() {
    FlashProgAPI* api = m_prog_api_p;
    const u32 *S = m_dwPartitionStart, *E = m_dwPartitionEnd, *L = m_dwPartitionLength;
    for (u32 p = kPartitions; p-- > 0;) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const u32 base = m_dwBankLogStart[b];
            u32 pad;
            // Partition 7's pad is its own unused tail; for the others it is the gap between the
            // previous partition's data and this start. With start 100, length 80 and end 199, the
            // tail is 199 - 180 + 1 = 20 blocks, 180 to 199.
            if (p == P7)
                pad = E[P7] - (S[P7] + L[P7]) + 1;
            else if (p == P1)
                pad = S[P1];
            else
                pad = S[p] - (S[p - 1] + L[p - 1]);
            m_dwPad[p] = pad;
            ose::dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(b), int(base), int(p),
                           int(pad));
            if (p == P7) {
                for (u32 x = S[P7] + L[P7]; x <= E[P7]; ++x)
                    api->SectorSelectSet(SELECT_MAP_PROGRAM, base + x, false);
            } else {
                for (u32 i = 1; i <= pad; ++i)
                    api->SectorSelectSet(SELECT_MAP_PROGRAM, base + S[p] - i, false);
            }
            // Must follow the deselection: when partition 5 has length 0, partition 6's pad
            // reaches down to the context block itself.
            api->SectorSelectSet(SELECT_MAP_PROGRAM, base + S[P5], true);
        }
        // Partition 1's pad begins at block 0, so bank 0's system block is selected again after
        // it.
        api->SectorSelectSet(SELECT_MAP_PROGRAM, 0, true);
    }
    api->SectorSelectCommit();
}

void BBMgr_SAMSUNG_Pocketmory::Allocate() {
    FlashProgAPI* api = m_prog_api_p;
    BlockMap::Allocate(api, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile}, kMalloc);
    m_pPageBuf.AllocateFromHeap(m_page_sz_bytes, ErrorSite{__LINE__, kFile}, api);
    for (auto& socket : m_pVFLCxt)
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            // A record that already exists is kept, so a repeated call does not leak it.
            if (socket[b])
                continue;
            socket[b] = static_cast<u8*>(api->Malloc(kCxtBytes));
            if (!socket[b])
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kMalloc);
            std::memset(socket[b], 0xFF, kCxtBytes);
        }
    if (!m_pBlankPage)
        m_pBlankPage = static_cast<u8*>(ose::heap_alloc(m_page_sz_bytes));
    if (!m_pBlankPage)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kMalloc);
    // This all-0xFF page is the pattern PageDataGet compares image pages with.
    std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

u32 BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(u32 blk, u32 socket) const {
    return IsListedBad(int(socket), blk) ? 0 : 1;
}

// Returns nonzero without building any map when the base class fails or a bad system block is
// answered with 0. The remaining sockets and banks are still checked and reported after such an
// answer.
int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0)
        return r;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            // The status page belongs in the first block of the bank, and no replacement is looked
            // for, so a bad one is a failure of the socket.
            if (CheckInitialBad(m_dwBankStartBlk[b], u32(s)) != 0)
                continue;
            char msg[96];
            std::snprintf(msg, sizeof msg, "System block is bad, %d bad block in socket %d \n",
                          int(m_dwBankStartBlk[b]), HostSocket(s));
            MgrLogMsg(msg, int(std::strlen(msg)));
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                r = 1;
        }
    // The maps are built only if no failure was answered with 0; any other answer lets the run go
    // on with the bad system block.
    if (r == 0)
        r = MapBlocks();
    return r;
}

u8 BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    u8 overflow = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            // A fresh flag for each bank; one overflowing bank is enough to set the socket's bit
            // in the mask.
            bool full = false;
            MakeRecord(s, b, full);
            if (full)
                overflow = u8(overflow | (1u << s));
        }
    return overflow;
}

// Rewrites the whole record from the socket's bad-block list, so nothing of an earlier device
// remains. The reserve marks go in before the replaced blocks, which may overwrite them.
void BBMgr_SAMSUNG_Pocketmory::MakeRecord(int s, u32 b, bool& overflow) {
    const u32* S = m_dwPartitionStart;
    u8* C = m_pVFLCxt[s][b];
    StoreLE32(C + kCxtBank, b);
    // The first ten entries number partition 7's opening blocks in units of planes: with two
    // planes and a start of 200 they run from 100 to 109. The other 55 are 0xFFFF.
    for (u32 i = 0; i < kCxtFirstBlockEntries; ++i)
        StoreLE16(C + kCxtFirstBlocks + 2 * i,
                  i < kCxtFirstBlocksUsed ? u16(S[P7] / m_dwPlanes + i) : 0xFFFF);
    StoreLE16(C + kCxtZero16, 0);
    StoreLE32(C + kCxtOnes32, 0xFFFFFFFFu);
    // A preset for slot 0, which is 3; MapContext replaces it once it has chosen a slot. With no
    // good slot the preset stays.
    StoreLE32(C + kCxtSlotCode, SlotCode(0));
    StoreLE16(C + kCxtZeroA, 0);
    StoreLE16(C + kCxtZeroB, 0);
    std::memset(C + kCxtList, 0, 2 * kCxtListEntries);
    std::memset(C + kCxtBitmap, 0xFF, kCxtBitmapBytes);
    std::memset(C + kCxtSlots, 0xFF, kSlots); // slots past partition 5 stay unmarked
    u8* list = C + kCxtList;
    u32 count = 0;
    // The reserve's own bad blocks, at their places in the list.
    for (u32 x = S[P6]; x < S[P7]; ++x) {
        const bool bad = BankBad(s, b, x);
        count += bad;
        StoreLE16(list + 2 * (x - S[P6]), bad ? 0xFFFF : 0);
    }
    // The bad blocks of partition 4 and of partition 7 up to the bank's end, from entry 0 on
    // over the reserve's entries.
    u32 n = 0;
    // Entry i of the list stands for reserve block S6 + i, which is how MapReserved finds the
    // replacement. In the bitmap, bad block 100 clears bit 3 of byte 1, since 100 >> 6 is 1 and
    // (100 >> 3) & 7 is 4; that bit covers blocks 96 to 103.
    const auto add = [&](u32 x) {
        if (!BankBad(s, b, x))
            return;
        // Counted before the room is tested, so the total includes bad blocks that no longer fit
        // the list.
        ++count;
        if (n == kCxtListEntries) {
            overflow = true;
            return;
        }
        StoreLE16(list + 2 * n++, u16(x));
        // One bit for each group of eight blocks, as the file system reads it.
        if ((x >> 6) < kCxtBitmapBytes)
            C[kCxtBitmap + (x >> 6)] = u8(C[kCxtBitmap + (x >> 6)] & ~(1u << (7 - ((x >> 3) & 7))));
    };
    for (u32 x = S[P4]; x < S[P5]; ++x)
        add(x);
    // Runs past partition 7's end to the end of the bank, so bad blocks there take list entries
    // too, although the shortage check in MapBlocks counts only up to the partition's end.
    for (u32 x = S[P7]; x < BankBlocks(); ++x)
        add(x);
    // Slot byte k: with two planes block S5 + 2k, with one the second block of its pair.
    for (u32 x = S[P5]; x < S[P6]; x += m_dwPlanes) {
        // With one plane both blocks of a pair write the same byte and the later one wins; with
        // two planes the step of 2 visits only the first.
        const bool bad = BankBad(s, b, x);
        count += bad;
        C[kCxtSlots + ((x - S[P5]) >> 1)] = bad ? 1 : 0;
    }
    StoreLE16(C + kCxtCount, u16(count));
    // Two planes halve the count, rounded up: 5 bad blocks give 3.
    StoreLE16(C + kCxtPlaneCount, u16(m_dwPlanes == 2 ? (count + 1) / 2 : count));
}

// The message goes out first, then the socket's bit is raised as a miscompare; only an answer of 0
// turns into a failure for the caller.
int BBMgr_SAMSUNG_Pocketmory::FailSocket(int s, const char* format) {
    char msg[96];
    std::snprintf(msg, sizeof msg, format, HostSocket(s));
    MgrLogMsg(msg, int(std::strlen(msg)));
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0 ? 1 : 0;
}

int BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    // The records must come first, because MapReserved and MapContext look up their blocks in
    // them.
    const u8 overflow = MakeVFLCxtLs();
    const u32 *S = m_dwPartitionStart, *E = m_dwPartitionEnd, *L = m_dwPartitionLength;
    const u32 bank = BankBlocks();
    int r = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        // Every block starts out mapped in place. Packed banks shorter than a device bank overlap
        // here, so banks go in ascending order and each overwrites the tail of the one before; all
        // special mappings must follow this loop.
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            for (u32 k = 0; k < bank; ++k)
                map[m_dwBankLogStart[b] + k] = m_dwBankStartBlk[b] + k;
        // Both bounds are inclusive.
        const auto countBad = [&](u32 b, u32 from, u32 to) {
            u32 n = 0;
            for (u32 x = from; x <= to; ++x)
                n += BankBad(s, b, x);
            return n;
        };
        bool vfsFailed = false;
        // The left side is the partition's spare blocks: start 1, end 8 and length 1 leave 7, so
        // an eighth bad block fails the socket.
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            if (E[P2] - S[P2] - L[P2] + 1 < countBad(b, S[P2], E[P2]))
                r |= FailSocket(s, "Not enough blocks in TOC on DUT%d \n");
        // The reserve must hold the bad blocks of partitions 4 and 7, with one block of its size
        // left out: blocks 40 to 59 allow 19.
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            if (E[P6] - S[P6] < countBad(b, S[P4], E[P4]) + countBad(b, S[P7], E[P7])) {
                r |= FailSocket(s, kVfsShort);
                vfsFailed = true;
            }
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            MapToc(s, b);
        r |= MapPairs(s);
        // A record list that overflowed, or a bad data block without a good reserve block.
        const bool short4 = MapReserved(s, P4), short7 = MapReserved(s, P7);
        // The same shortage can show up in several ways, so the message is posted at most once for
        // a count shortage and its consequences on a socket.
        if (((overflow >> s) & 1 || short4 || short7) && !vfsFailed)
            r |= FailSocket(s, kVfsShort);
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            MapContext(s, b);
    }
    return r;
}

// The TOC on the first good block of partition 2.
void BBMgr_SAMSUNG_Pocketmory::MapToc(int s, u32 b) {
    const u32 S2 = m_dwPartitionStart[P2], E2 = m_dwPartitionEnd[P2];
    u32 t = S2;
    // Stops at the partition's last block without testing it, so the result stays inside even if
    // all are bad; MapBlocks reports that shortage separately.
    while (t < E2 && BankBad(s, b, t))
        ++t;
    m_dwBlockMap[s][m_dwBankLogStart[b] + S2] = m_dwBankStartBlk[b] + t;
}

// Bank 0's partition 3 on pairs of good blocks, each pair inside the partition; a socket
// with fewer such pairs than its data need fails.
int BBMgr_SAMSUNG_Pocketmory::MapPairs(int s) {
    const u32 S3 = m_dwPartitionStart[P3], E3 = m_dwPartitionEnd[P3], L3 = m_dwPartitionLength[P3];
    u32* map = m_dwBlockMap[s];
    u32 next = S3;
    // The 64-bit counter keeps start plus length from wrapping, and the second condition keeps
    // both members of a pair inside the partition.
    for (u64 m = S3; m <= u64(S3) + L3 && m + 1 <= E3; m += 2) {
        if (BankBad(s, 0, u32(m)) || BankBad(s, 0, u32(m) + 1))
            continue;
        // Logical pairs stay dense while device pairs are skipped: with block 12 bad and a start
        // of 10, logical 10 and 11 stay and logical 12 and 13 move to 14 and 15.
        map[next] = u32(m);
        map[next + 1] = u32(m) + 1;
        next += 2;
    }
    // An odd length needs its last block's whole pair, so 5 blocks require 3 pairs.
    if ((next - S3) / 2 < (L3 + 1) / 2)
        return FailSocket(s, "Not enough good block pairs on DUT%d \n");
    return 0;
}

// Partition p's pairs in every bank, each bad block on the reserve block of its entry in
// the bank's record. True when a bad data block found no good reserve block.
bool BBMgr_SAMSUNG_Pocketmory::MapReserved(int s, u32 p) {
    const u32 Sp = m_dwPartitionStart[p], Ep = m_dwPartitionEnd[p], Lp = m_dwPartitionLength[p];
    const u32 S6 = m_dwPartitionStart[P6];
    const u32 bank = BankBlocks();
    u32* map = m_dwBlockMap[s];
    bool short_ = false;
    for (u64 m = Sp; m <= u64(Sp) + Lp; m += 2)
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const u8* list = m_pVFLCxt[s][b] + kCxtList;
            for (u64 y = m; y <= m + 1 && y <= Ep; ++y) {
                u32 P = m_dwBankStartBlk[b] + u32(y);
                // Blocks past the data are mapped as well, but a missing replacement for one of
                // them is no shortage.
                const bool data = y < u64(Sp) + Lp;
                // A bad block that gets no replacement keeps its own device number in the map.
                if (BankBad(s, b, u32(y))) {
                    u32 i = 0;
                    while (i < kCxtListEntries && LoadLE16(list + 2 * i) != y)
                        ++i;
                    // The bound keeps the reserve lookup inside this bank. The reserve block is
                    // tested again because its 0xFFFF mark may have been overwritten by this very
                    // entry.
                    const bool found = i < kCxtListEntries && u64(S6) + i < bank;
                    if (found && !BankBad(s, b, S6 + i))
                        P = m_dwBankStartBlk[b] + S6 + i;
                    else if (data)
                        short_ = true;
                }
                map[m_dwBankLogStart[b] + u32(y)] = P;
            }
        }
    return short_;
}

// The context on the first good block of the first good slot.
void BBMgr_SAMSUNG_Pocketmory::MapContext(int s, u32 b) {
    u8* C = m_pVFLCxt[s][b];
    const u32 S5 = m_dwPartitionStart[P5];
    // Any nonzero byte rules a slot out, both 1 for bad and the 0xFF of slots beyond partition 5.
    // If none is 0, the context block keeps its in-place mapping.
    for (u32 k = 0; k < kSlots; ++k) {
        if (C[kCxtSlots + k] != 0)
            continue;
        // The code goes into the record here, before PageDataGet copies it, so the written page
        // names the slot it lies in.
        StoreLE32(C + kCxtSlotCode, SlotCode(k));
        // Slot k begins at S5 + 2k. With one plane a good slot byte speaks for the second block,
        // so the first may be bad and the context then moves to first + 1.
        const u32 first = S5 + 2 * k;
        m_dwBlockMap[s][m_dwBankLogStart[b] + S5] =
            m_dwBankStartBlk[b] + (BankBad(s, b, first) ? first + 1 : first);
        return;
    }
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    // The base class fills in data and mode first; scheme pages then replace its result.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u32 main = m_page_size * m_dev_word_size;
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const bool status = blk == m_dwBankLogStart[b] && page == kStatusPage;
        const bool cxt = blk == m_dwBankLogStart[b] + m_dwPartitionStart[P5] && page == kCxtPage;
        if (!status && !cxt)
            continue;
        // Each socket gets a page of its own, since its bad blocks and therefore its record
        // differ.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* buf = m_pPageBuf.Page(s);
            const u8* C = m_pVFLCxt[s][b];
            std::memset(buf, 0xFF, m_page_sz_bytes);
            if (status) {
                std::memcpy(buf, C + kCxtSlots, kSlots);
            } else {
                std::memset(buf, 0x00, main);
                // A main area smaller than the record holds what fits.
                std::memcpy(buf, C, main < kCxtBytes ? main : kCxtBytes);
            }
            // Runs last, because the codes are computed over the finished main area.
            MakeSpareData(buf, buf + main, status ? kTypeStatus : kTypeCxt);
        }
        m_pPageBuf.Hand(0x0F, mode, data);
        return;
    }
    // An image page that is wholly 0xFF, spare bytes included, is passed on as a null pointer.
    // Scheme pages have returned by now and are never dropped this way.
    if (data[0] && std::memcmp(data[0], m_pBlankPage, m_page_sz_bytes) == 0)
        data[0] = nullptr;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const u8* page, u8* spare, u8 type) const {
    spare[0] = 0xFF;
    spare[1] = 0x00;
    spare[2] = 0xFF;
    spare[3] = 0xFF;
    const u32 main = m_page_size * m_dev_word_size;
    // The header length depends on the main size. For 2048 bytes the total is 4 + 12 + 32 + 16 =
    // 64 spare bytes, for 4096 it is 4 + 20 + 64 + 16 = 104.
    const u32 header = main == 2048 ? 12 : main == 4096 ? 20 : 0;
    const u32 sectors = main / kSector;
    // The header, the groups, the spare code with its 0x00 and the copy of those eight bytes.
    const u32 used = 4 + header + sectors * kGroupBytes + 2 * kGroupBytes;
    // For other page sizes or a smaller spare area only the first four bytes are set, and the rest
    // stays as the caller filled it.
    if (header == 0 || m_spare_sz_bytes < used)
        return;
    u8 block[kSector];
    // The spare code is taken over a full 512-byte sector, so the bytes behind the groups must be
    // 0xFF whenever it is computed.
    std::memset(block, 0xFF, sizeof block);
    // Lands in spare byte 8, as the block is copied to offset 4, and is what tells a context page
    // from a status page.
    block[4] = type == kTypeCxt ? 0x00 : 0xFF;
    for (u32 i = 0; i < sectors; ++i) {
        u8* group = block + header + i * kGroupBytes;
        PocketMoryBch(page + i * kSector, kSector, group);
        group[kCodeBytes] = 0x00;
    }
    const u32 covered = header + sectors * kGroupBytes;
    std::memcpy(spare + 4, block, covered);
    u8* code = spare + 4 + covered;
    // Comes after the sector groups are in place, since it covers them along with the header.
    PocketMoryBch(block, kSector, code);
    code[kCodeBytes] = 0x00;
    std::memcpy(code + kGroupBytes, code, kGroupBytes);
}
