/*
 * Places each logical block on every socket and builds the per-socket page data that follows from
 * that placement. Initialize reads the image's table blocks into the work space, NewDevicesNotify
 * gives each socket fresh copies and a blank management page, and BadBlocksReadNotify then settles
 * the runs and region pairs from the bad-block lists and rebases the tables. PageDataGet hands out
 * the results. Translation reads m_fixed_run and m_region_pair, so run and region blocks have
 * their place only after BadBlocksReadNotify has succeeded.
 */
#include "badblock/shared/VoicemateScheme.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/ListPageLimit.h"
#include "badblock/shared/SkipWalk.h"

#include <cstdio>
#include <cstring>

using namespace Voicemate;

namespace {

// A table word whose block lies beyond the device is reported as the skip translation
// would report it.
const char kSkipFile[] = "..\\BBMgr_Skip";
constexpr u16 kSkipLine = 209;

const char kSignature[] = "Voicemate2";
// The signature is copied without its terminator, so entry 0 follows directly at byte 10.
constexpr u32 kSignatureBytes = 10;
// The page's two halves, each closed by the code word over its 128 bytes.
constexpr u32 kHalfBytes = 128;
constexpr u32 kCodeBytes = 4;
constexpr u32 kEntriesAt = 10;        // entries 0-99
constexpr u32 kSecondHalfEntry = 100; // entries 100-199 from byte 128
constexpr u32 kRegionEntry = 100;
constexpr u32 kRegionEntries = 6;
constexpr u32 kRunEntry = 2;
constexpr u32 kErased = 0xFFFFFFFFu;

} // namespace

// The layout is held by reference and the file name by pointer, so both must outlive the scheme.
// m_page_bytes is built from the two sizes declared before it; keep that order in the class.
VoicemateScheme::VoicemateScheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset, const VoicemateLayout& layout, const char* file)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_mgmt_page{}, m_fixed_run{}, m_region_pair{}, m_work_space(nullptr),
      m_main_bytes(m_page_size * m_dev_word_size), m_spare_bytes(m_spare_sz_words * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes), m_layout(layout), m_file(file), m_region_count(0),
      m_region_base(0) {}

VoicemateScheme::~VoicemateScheme() {
    // Only the management pages came from Malloc; the work space came from WorkSpaceGet and is not
    // released here.
    for (u8*& page : m_mgmt_page) {
        if (page && m_prog_api_p)
            m_prog_api_p->Free(page);
        page = nullptr;
    }
}

void VoicemateScheme::Fail(u32 code, u16 line, const char* msg) const {
    if (m_prog_api_p)
        m_prog_api_p->ExceptionThrow(code, line, m_file, msg);
    else
        LM_Phapi::ExceptionThrow(code, line, m_file, msg);
}

u32 VoicemateScheme::WorkSpaceSlots() const {
    // The highest slot end, not a sum, since the run tables may lie below or above the regions.
    // With regionSlot 10 and two regions the regions end at 10 + 30 * 2 = 70. Needs
    // m_region_count, so it is meaningful only once Initialize has set that.
    u32 slots = m_layout.regionSlot + kRegionSlots * m_region_count;
    for (u32 t = 0; t < m_layout.runTableCount; ++t) {
        const u32 end = m_layout.runTables[t].slot + 2 * (MAX_SOCKET_NUM + 1);
        if (end > slots)
            slots = end;
    }
    return slots;
}

// --- Initialize ---

void VoicemateScheme::Initialize() {
    for (u8*& page : m_mgmt_page) {
        // A page kept from an earlier Initialize is used again instead of being allocated twice.
        if (page)
            continue;
        page = static_cast<u8*>(m_prog_api_p->Malloc(m_page_bytes));
        if (!page) {
            Fail(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
            return;
        }
    }
    m_region_count = RegionCountGet();
    if (m_region_count == 0)
        return; // refused
    // Regions are stacked down from the tail: 4096 blocks, no tail and 6 regions give 4096 - 2388
    // = 1708. The subtraction is unsigned, so the count from RegionCountGet has to fit the device.
    m_region_base = m_dev_blocks - m_layout.tailBlocks - kRegionBlocks * m_region_count;

    // The bad-block list fills entries 200 on; a longer list would wrap onto them.
    if (!ListPageLimitCheck(*this, kBadListEntries, ErrorSite{__LINE__, m_file}))
        return;

    u8* space = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    if (!space || u64(size) < SlotBytes() * WorkSpaceSlots()) {
        // A null work space switches off the copying, rebasing and per-socket table data, whose
        // callers all test it, should the report return.
        m_work_space = nullptr;
        Fail(ALG_ERR_NO_MEMORY_E, __LINE__, "Work Space not large enough, check Database !!!");
        return;
    }
    m_work_space = space;
    // Image blocks take the first six slots of a region's thirty. With regionSlot 10, the block at
    // +68 of region 1 (j = 4) goes to slot 10 + 30 + 4 = 44, and socket 0's copy of it to slot 50.
    for (u32 n = 0; n < m_region_count; ++n)
        for (u32 j = 0; j < kRegionCopied; ++j)
            ReadImageBlock(RegionBase(n) + kRegionCopiedOffset[j],
                           m_layout.regionSlot + kRegionSlots * n + j);
    for (u32 t = 0; t < m_layout.runTableCount; ++t) {
        const RunTable& rt = m_layout.runTables[t];
        ReadImageBlock(rt.table, rt.slot);
        ReadImageBlock(rt.companion, rt.slot + 1);
    }

    // Logical block 65 carries the second management page: the engine must program it.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_layout.runFirst, true);
    m_prog_api_p->SectorSelectCommit();
    BadBlockMgr::Initialize();
}

// What the image does not deliver stays erased: a short image never leaves stale work-space
// bytes to be programmed, and erased words are never rebased.
void VoicemateScheme::ReadImageBlock(u32 blk, u32 slot) {
    u8* dest = Slot(slot);
    const u64 bytes = SlotBytes();
    const u64 offset = u64(blk) * bytes;
    u32 got = 0;
    // ImageBufGet takes a 32-bit offset, so a block ending beyond 4 GiB is not requested and
    // becomes all 0xFF. The sum is done in 64 bits and cannot wrap here.
    if (offset + bytes <= 0xFFFFFFFFull + 1) {
        u8* at = dest;
        got = m_prog_api_p->ImageBufGet(u32(offset), &at, u32(bytes));
        // Without this clamp the length of the fill below would wrap to a huge value.
        if (got > bytes)
            got = u32(bytes);
    }
    std::memset(dest + got, 0xFF, std::size_t(bytes - got));
}

// --- Placement ---

u32 VoicemateScheme::NumBlocksProgGet() {
    // The count does not shrink with bad blocks: the areas absorb them by clamping at their last
    // block.
    return m_dev_blocks;
}

u32 VoicemateScheme::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void VoicemateScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk >= m_dev_blocks) {
        // The block numbers are set before the report so that, if it returns, callers find the
        // block unmoved.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            phys[s] = logBlk;
        if (m_prog_api_p)
            m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, kSkipLine, kSkipFile, nullptr);
        else
            LM_Phapi::ExceptionThrow(ALG_ERR_ADDR_RANGE_E, kSkipLine, kSkipFile, nullptr);
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = PlaceOnSocket(s, logBlk);
}

u32 VoicemateScheme::PlaceOnSocket(int s, u32 L) const {
    const VoicemateLayout& lay = m_layout;
    // The clamp makes several logical blocks share the area's last block once bad blocks have used
    // it up: in an area 10..19, a walk that takes logical 19 to 20 is brought back to 19.
    auto skip = [&](u32 first, u32 last) {
        const u32 p = SkipWalkSocket(*this, s, L, first);
        return p > last ? last : p;
    };
    // Block 0 skips over the whole device; like every area it never leaves the device.
    if (L == 0)
        return skip(0, m_dev_blocks - 1);
    for (u32 a = 0; a < lay.areaCount; ++a)
        if (L >= lay.areas[a].first && L <= lay.areas[a].last)
            return skip(lay.areas[a].first, lay.areas[a].last);
    if (L >= lay.runFirst && L <= lay.sharedBlock) {
        // Finds the run by taking off the lengths in turn. With runFirst 65 and lengths 3 and 2,
        // logical 69 starts with d = 4, leaves run 0 with d = 1 and lands on the second block of
        // run 1.
        u32 d = L - lay.runFirst;
        for (u32 k = 0; k < lay.runCount; ++k) {
            if (d < lay.runLength[k])
                return m_fixed_run[s][k] + d;
            d -= lay.runLength[k];
        }
        return lay.sharedBlock;
    }
    if (L >= lay.lastAreaFirst && L < m_region_base)
        return skip(lay.lastAreaFirst, m_region_base - 1);
    // The first test guards the unsigned subtraction in the second. A block that no test here
    // claims is walked as tail, so a gap between layout areas would end up there.
    if (L >= m_region_base && L - m_region_base < kRegionBlocks * m_region_count)
        return PlaceInRegion(s, L);
    // The tail: one bad block there must not push the device's last block beyond it.
    return skip(m_dev_blocks - lay.tailBlocks, m_dev_blocks - 1);
}

u32 VoicemateScheme::PlaceInRegion(int s, u32 L) const {
    const u32 m = (L - m_region_base) / kRegionBlocks;
    const u32 o = (L - m_region_base) % kRegionBlocks;
    const u32 b = RegionBase(m);
    // Both pairs come from CompleteManagementPage. With base 1000 and only 1002 bad, p1 is 1000
    // and p2 is 1003, so offset 2 lands on 1003 and offset 4 starts its walk at 1005.
    const u32 p1 = m_region_pair[s][m][0], p2 = m_region_pair[s][m][1];
    if (o < 2)
        return p1 + o;
    if (o < 4)
        return p2 + o - 2;
    if (o < kRegionTableArea) {
        // The logical number is shifted to count from the block after the second pair, because bad
        // blocks before that point are already allowed for in p2.
        const u32 p = SkipWalkSocket(*this, s, p2 + 2 + (o - 4), p2 + 2);
        return p >= b + kRegionTableArea ? b + kRegionTableArea - 1 : p;
    }
    // The walk begins at +68 whatever happened below it, so bad blocks in the pairs or the data
    // area do not move the table area.
    const u32 p = SkipWalkSocket(*this, s, L, b + kRegionTableArea);
    return p >= b + kRegionBlocks ? b + kRegionBlocks - 1 : p;
}

// --- Searches ---

u32 VoicemateScheme::Search_Valid_Block(int socket, u32 b) const {
    const u32 listed = ListedBadBlocks(socket);
    u32 c = b;
    u32 count;
    // Repeats because the block moved to may be listed too: with 68 and 69 each listed once, a
    // search from 68 goes to 69 and then 70.
    do {
        count = 0;
        for (u32 e = 0; e < listed; ++e)
            if (m_blk_bad_tbl[socket][e].blk_num == c)
                ++count;
        c += count;
    } while (count > 0);
    return c;
}

u32 VoicemateScheme::Assign_Dynamic_Region(int socket, u32 b, u32 n) const {
    u32 c = b;
    u32 h;
    do {
        h = 0;
        // h ends just past the last listed block of the window, since any start up to that block
        // would still include it. From 65 with n = 4 and 66 and 67 listed, h is 3, and the window
        // 68..71 is tried next.
        for (u32 d = 0; d < n; ++d)
            if (IsListedBad(socket, c + d))
                h = d + 1;
        c += h;
    } while (h > 0);
    return c;
}

// --- Management pages ---

void VoicemateScheme::Store_Address_Into_Managment_Block(int socket, u32 entry, u32 block) {
    u8* page = m_mgmt_page[socket];
    u32 at;
    // Three pieces of the page: entry 1 lies at byte 14, entry 100 at 128 and entry 200 at 256.
    // From 200 on the index is taken modulo 200, so entry 400 would fall on entry 200 again.
    if (entry < kSecondHalfEntry)
        at = kEntriesAt + 4 * entry;
    else if (entry < kBadListEntry)
        at = kHalfBytes + 4 * (entry - kSecondHalfEntry);
    else
        at = 2 * kHalfBytes + 4 * (entry % kBadListEntries);
    // An entry that would run past the page is dropped silently, as is any entry of a socket
    // without a page.
    if (page && at + 4 <= m_page_bytes)
        StoreBE32(page + at, block * MainBlockBytes());
}

void VoicemateScheme::Store_ECC_Into_Managment_Block(int socket, int which, u32 code) {
    u8* page = m_mgmt_page[socket];
    const u32 at = (which == 0 ? kHalfBytes : 2 * kHalfBytes) - kCodeBytes;
    if (page && at + 4 <= m_page_bytes)
        StoreBE32(page + at, code);
}

void VoicemateScheme::ResetManagementPage(int s) {
    u8* page = m_mgmt_page[s];
    if (!page)
        return;
    // Starting from 0xFF removes the previous device's entries and code words.
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, kSignature, kSignatureBytes);
    Store_Address_Into_Managment_Block(s, 1, m_layout.runFirst);
    for (u32 f = 0; f < m_layout.fixedCount; ++f) {
        const FixedEntry& e = m_layout.fixed[f];
        // Searched entries have to wait for CompleteManagementPage, because the new device's bad
        // blocks are not known yet.
        if (!e.search)
            Store_Address_Into_Managment_Block(s, e.entry, e.block.On(m_dev_blocks));
    }
}

void VoicemateScheme::CompleteManagementPage(int s) {
    const VoicemateLayout& lay = m_layout;
    for (u32 f = 0; f < lay.fixedCount; ++f) {
        const FixedEntry& e = lay.fixed[f];
        if (e.search)
            Store_Address_Into_Managment_Block(s, e.entry, Search_Valid_Block(s, e.block.On(m_dev_blocks)));
    }
    u32 c = lay.runFirst;
    u32 entry = kRunEntry;
    for (u32 k = 0; k < lay.runCount; ++k) {
        // Each run is sought from the end of the one before, so runs never overlap. From 65 with
        // lengths 3 and 2 and 66 bad, run 0 begins at 67 and run 1 at 70. The starts are kept even
        // without a page, as translation needs them.
        c = Assign_Dynamic_Region(s, c, lay.runLength[k]);
        m_fixed_run[s][k] = c;
        for (u32 n = 0; n < lay.runEntries[k]; ++n)
            Store_Address_Into_Managment_Block(s, entry++, n == 0 ? c : c + lay.runLength[k]);
        c += lay.runLength[k];
    }
    u8* page = m_mgmt_page[s];
    // The code covers all 128 bytes, its own four as they stand before the store, so the half's
    // entries must be written first and the page must come fresh from ResetManagementPage.
    if (page)
        Store_ECC_Into_Managment_Block(s, 0, tools_calculate_ecc(page, kHalfBytes));

    for (u32 m = 0; m < m_region_count; ++m) {
        const u32 b = RegionBase(m);
        const u32 j = kRegionEntry + kRegionEntries * m;
        const u32 p1 = Assign_Dynamic_Region(s, b, 2);
        // Searching from p1 + 2 keeps the second pair clear of the first even when the first has
        // moved.
        const u32 p2 = Assign_Dynamic_Region(s, p1 + 2, 2);
        m_region_pair[s][m][0] = p1;
        m_region_pair[s][m][1] = p2;
        Store_Address_Into_Managment_Block(s, j, p1);
        Store_Address_Into_Managment_Block(s, j + 1, p2);
        Store_Address_Into_Managment_Block(s, j + 2, b + kRegionTableArea);
        Store_Address_Into_Managment_Block(s, j + 5, b + kRegionBlocks);
        // The first two good blocks from +68 on: with +68 bad these are +69 and +70.
        const u32 g = Search_Valid_Block(s, b + kRegionTableArea);
        Store_Address_Into_Managment_Block(s, j + 3, g);
        Store_Address_Into_Managment_Block(s, j + 4, Search_Valid_Block(s, g + 1));
    }
    if (page)
        Store_ECC_Into_Managment_Block(s, 1, tools_calculate_ecc(page + kHalfBytes, kHalfBytes));

    // The list begins at byte 256, outside both coded halves, so writing it last does not spoil
    // the code words.
    const u32 listed = ListedBadBlocks(s);
    for (u32 k = 0; k < listed; ++k)
        Store_Address_Into_Managment_Block(s, kBadListEntry + k, m_blk_bad_tbl[s][k].blk_num);
}

// --- Power-up ---

void VoicemateScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    const u64 bytes = SlotBytes();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ResetManagementPage(s);
        if (!m_work_space)
            continue;
        // RebaseTables changed the socket copies for the previous devices, so they are taken anew
        // from the image slots, which are never rewritten after Initialize.
        for (u32 n = 0; n < m_region_count; ++n) {
            const u32 base = m_layout.regionSlot + kRegionSlots * n;
            for (u32 j = 0; j < kRegionCopied; ++j)
                std::memcpy(Slot(base + kRegionCopied * (u32(s) + 1) + j), Slot(base + j),
                            std::size_t(bytes));
        }
        for (u32 t = 0; t < m_layout.runTableCount; ++t) {
            const u32 base = m_layout.runTables[t].slot;
            for (u32 j = 0; j < 2; ++j)
                std::memcpy(Slot(base + 2 * (u32(s) + 1) + j), Slot(base + j), std::size_t(bytes));
        }
    }
}

int VoicemateScheme::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    // Every socket must be complete before the rebasing, which translates for all sockets at once.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        CompleteManagementPage(s);
    if (m_work_space)
        RebaseTables();
    return 0;
}

// The words of the table at index `table` of a group of `group` blocks whose image copies
// start at slot `base` (socket s's copies at base + group * (s + 1)); the code word of
// each rewritten word goes to the same offset of the group's block `companion`.
template <class Target>
void VoicemateScheme::RebaseTable(u32 base, u32 group, u32 table, u32 companion, Target target) {
    const u32 bm = MainBlockBytes();
    const u8* image = Slot(base + table);
    const u64 bytes = SlotBytes();
    for (u64 x = 0; x + 4 <= bytes; x += 4) {
        // Read from the image copy, not the socket's, so that no address is moved twice.
        const u32 w = LoadBE32(image + x);
        if (w == kErased)
            continue;
        const u32 c = w / bm;
        u32 phys[MAX_SOCKET_NUM];
        target(c, phys);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // An address that stays put keeps the image's word and the image's code word.
            if (phys[s] == c)
                continue;
            const u32 copies = base + group * (u32(s) + 1);
            u8* word = Slot(copies + table) + x;
            // Only the block part changes; the offset inside the block is kept. With 0x20000 bytes
            // a block, 0x00840010 is in block 66 and becomes 0x00880010 when that block lands on
            // 68. A move downwards works too, through unsigned wraparound. The code word is taken
            // over the stored big-endian bytes, so this store comes first.
            StoreBE32(word, w + bm * (phys[s] - c));
            StoreBE32(Slot(copies + companion) + x, tools_calculate_ecc(word, 4));
        }
    }
}

void VoicemateScheme::RebaseTables() {
    // Region tables: each address follows its block to where this scheme placed it. A block
    // beyond the device has no place; translating it would read past the regions.
    constexpr u32 kTables[3] = {0, 1, 4}, kCompanions[3] = {2, 3, 5};
    // The numbers are indices into kRegionCopiedOffset, not block offsets: index 4 is the table at
    // +68 and index 5 its companion at +69.
    for (u32 n = 0; n < m_region_count; ++n)
        for (u32 t = 0; t < 3; ++t)
            RebaseTable(m_layout.regionSlot + kRegionSlots * n, kRegionCopied, kTables[t], kCompanions[t],
                        [this](u32 c, u32 phys[MAX_SOCKET_NUM]) {
                            // BlockNumTranslate reports it (and leaves the word where it is
                            // should the report return).
                            BlockNumTranslate(c, phys);
                        });
    // Tables of the runs: every address moves into the run's third block on each socket.
    for (u32 t = 0; t < m_layout.runTableCount; ++t) {
        const RunTable& rt = m_layout.runTables[t];
        // The word's own block is ignored, but its offset within the block is kept. The run named
        // by the layout needs at least three blocks.
        RebaseTable(rt.slot, 2, 0, 1, [this, &rt](u32, u32 phys[MAX_SOCKET_NUM]) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                phys[s] = m_fixed_run[s][rt.run] + 2;
        });
    }
}

// --- Page data ---

u8* VoicemateScheme::SocketCopy(int s, u32 blk) const {
    for (u32 t = 0; t < m_layout.runTableCount; ++t) {
        const RunTable& rt = m_layout.runTables[t];
        if (blk == rt.table || blk == rt.companion)
            return Slot(rt.slot + 2 * (u32(s) + 1) + (blk == rt.table ? 0 : 1));
    }
    if (blk < m_region_base || blk - m_region_base >= kRegionBlocks * m_region_count)
        return nullptr;
    const u32 n = (blk - m_region_base) / kRegionBlocks;
    const u32 o = (blk - m_region_base) % kRegionBlocks;
    for (u32 j = 0; j < kRegionCopied; ++j)
        if (o == kRegionCopiedOffset[j])
            return Slot(m_layout.regionSlot + kRegionSlots * n + kRegionCopied * (u32(s) + 1) + j);
    return nullptr;
}

void VoicemateScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (page == 0 && (blk == 0 || blk == m_layout.runFirst) && m_mgmt_page[0]) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_mgmt_page[s];
        return;
    }
    // Whether a block is copied does not depend on the socket, so socket 0 answers for all. The
    // page test keeps the offset inside the slot.
    u8* const first = page < m_blk_sz_pages && m_work_space ? SocketCopy(0, blk) : nullptr;
    if (first) {
        mode = DATA_MODE_PER_DUT;
        const u64 at = u64(page) * m_page_sz_bytes;
        data[0] = first + at;
        for (int s = 1; s < MAX_SOCKET_NUM; ++s)
            data[s] = SocketCopy(s, blk) + at;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}
