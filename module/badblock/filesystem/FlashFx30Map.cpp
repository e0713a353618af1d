/*
 * Builds the FlashFX 3.0 map page and does the block bookkeeping behind it, for schemes that keep
 * the table in a u32 array. Entries are indexed from the top of the device downwards. A scheme
 * fills the array with kFree, finds a pair of adjacent good blocks for the map copies, assigns
 * replacements below it, then has WritePage serialise the array. Two styles exist: one searches
 * the array for free entries, the other walks the bad-block list; both record the replacement in
 * the list's remap_blk.
 */
#include "FlashFx30Map.h"

#include "ByteOrder.h"
#include "badblock/shared/MarkDescriptor.h"

#include <cstdio>
#include <cstring>

namespace FlashFx30Map {

namespace {

const u8 kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
constexpr u32 kAreaAt = 8, kBlockAt = 12, kCopyAt = 14, kAreaAgainAt = 16, kBlockAgainAt = 20, kSectorAt = 22,
              kPadAt = 24, kReserveAt = 26, kReserveAgainAt = 28, kPad2At = 30;
constexpr u32 kSmallSector = 512, kLargeSector = 2048;
constexpr u32 kLogLine = 96;

u32 Ones(u32 v) {
    u32 n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// The old content of the parity bit is ignored. With odd = 1 and bit 31, the value 3 has two ones
// and becomes 0x80000003, while 0x23 has three and stays as it is.
u32 ParityOf(u32 value, int odd, int bitPos) {
    const u32 bit = 1u << bitPos;
    const u32 rest = value & ~bit;
    const bool even = Ones(rest) % 2 == 0;
    return (odd == 1 ? even : !even) ? rest | bit : rest;
}

// The entry index of block b, counted from the top of the device.
u32 EntryOf(const BadBlockMgr& mgr, u32 b) {
    // On a 1024-block device block 1023 has index 0 and block 1004 index 19.
    return mgr.m_dev_blocks - 1 - b;
}

// Blocks too far from the top for the page's table are dropped silently instead of overrunning the
// array.
void SetEntry(u32* map, u32 entries, u32 index, u32 value) {
    if (index < entries)
        map[index] = value;
}

} // namespace

u32 Entries(const BadBlockMgr& mgr) {
    return mgr.m_mainarea_sz_bytes > kHeaderBytes ? (mgr.m_mainarea_sz_bytes - kHeaderBytes) / 4 : 0;
}

u16 BlockSizeCode(const BadBlockMgr& mgr) {
    const u32 bytes = mgr.m_page_size * mgr.m_blk_sz_pages * mgr.m_dev_word_size;
    // 64 pages of 2048 bytes make 131072 bytes and give 17. A size that is no power of two from
    // 2^15 to 2^21 comes back as its low 16 bits.
    for (u32 power = 15; power <= 21; ++power)
        if (bytes == 1u << power)
            return u16(power);
    return u16(bytes);
}

void InsertParityBit(FlashProgAPI* api, u16& value, int odd, int bitPos, const ErrorSite& site) {
    if (bitPos < 0 || bitPos > 15) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "parity bit location invalid");
        return;
    }
    value = u16(ParityOf(value, odd, bitPos));
}

void InsertParityBit(FlashProgAPI* api, u32& value, int odd, int bitPos, const ErrorSite& site) {
    if (bitPos < 0 || bitPos > 31) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "parity bit location invalid");
        return;
    }
    value = ParityOf(value, odd, bitPos);
}

void WritePage(BadBlockMgr& mgr, const Header& header, const u32* map, int copy, u8* page,
               const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    const u32 main = mgr.m_mainarea_sz_bytes;
    // The buffer must hold main and spare bytes; the spare part stays 0xFF here.
    std::memset(page, 0xFF, (mgr.m_page_size + mgr.m_spare_sz_words) * mgr.m_dev_word_size);
    u32 area = header.areaField;
    u16 block = header.blockField, reserve = header.reserveField;
    // Parity takes over the top bit, leaving 31 bits for the area and 15 for the others. A reserve
    // of 20 has two ones and is stored as 0x8014.
    InsertParityBit(api, area, 1, 31, site);
    InsertParityBit(api, block, 1, 15, site);
    InsertParityBit(api, reserve, 1, 15, site);
    std::memcpy(page, kSignature, sizeof kSignature);
    StoreLE32(page + kAreaAt, area);
    StoreLE16(page + kBlockAt, block);
    StoreLE16(page + kCopyAt, copy ? 0xFFFF : 0x0000);
    StoreLE32(page + kAreaAgainAt, area);
    StoreLE16(page + kBlockAgainAt, block);
    StoreLE16(page + kSectorAt, u16(main <= kSmallSector ? kSmallSector : kLargeSector));
    StoreLE16(page + kPadAt, 0xFFFF);
    StoreLE16(page + kReserveAt, reserve);
    StoreLE16(page + kReserveAgainAt, reserve);
    StoreLE16(page + kPad2At, 0xFFFF);
    const u32 entries = Entries(mgr);
    for (u32 k = 0; k < entries; ++k)
        StoreLE32(page + kHeaderBytes + 4 * k, map[k]);
    // Has to come last, as it exchanges the byte pairs of the finished main area, table included.
    // The spare bytes are left alone.
    if (mgr.m_dev_word_size == 2)
        for (u32 k = 0; k + 1 < main; k += 2) {
            const u8 t = page[k];
            page[k] = page[k + 1];
            page[k + 1] = t;
        }
}

u32 ReplacementEntry(FlashProgAPI* api, const ReplacementForm& form, u32 b, const ErrorSite& site) {
    if (!form.areaParity)
        return kReplacement + b;
    u32 entry = b - form.areaStart;
    InsertParityBit(api, entry, 1, 31, site);
    return entry;
}

void MarkReserveBad(BadBlockMgr& mgr, int s, u32* map, u32 rbaStart) {
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
    // Walks down from the end of the list and stops at the first block below the reserve, which
    // relies on the list being in ascending order.
    for (u32 e = mgr.ListedBadBlocks(s); e-- > 0;) {
        const u32 b = list[e].blk_num;
        if (b < rbaStart || b >= mgr.m_dev_blocks)
            break;
        const u32 index = EntryOf(mgr, b);
        SetEntry(map, Entries(mgr), index, kBadReserve);
        char line[kLogLine];
        std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", unsigned(s),
                      unsigned(index));
        mgr.m_prog_api_p->EventLogPost(line);
    }
}

// Bad reserve blocks must already be marked in the array. The signed bound gives no pass for a
// reserve of 2 or less; with 6, the pair lies within indices 0 to 4. A pair at indices 2 and 3 of
// a 1024-block device returns 1021, its upper block.
u32 PairByFreeEntries(const BadBlockMgr& mgr, u32* map, u32 reserve) {
    const u32 entries = Entries(mgr);
    for (s64 i = 0; i < s64(reserve) - 2 && u64(i) + 1 < entries; ++i)
        if (map[i] == kFree && map[i + 1] == kFree) {
            map[i] = map[i + 1] = kMapBlock;
            return mgr.m_dev_blocks - 1 - u32(i);
        }
    return kUnmapped;
}

// Free blocks are recognised by their array entries, so bad blocks and the map pair must be marked
// beforehand. On false, replacements already assigned stay in place.
bool ReplaceByFreeEntries(BadBlockMgr& mgr, int s, u32* map, u32 candidate, u32 rbaStart,
                          const ErrorSite& site) {
    const u32 entries = Entries(mgr);
    BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
    // Signed, so that stepping below block 0 ends the search instead of wrapping.
    s64 next = candidate;
    for (u32 e = 0, n = mgr.ListedBadBlocks(s); e < n; ++e) {
        const u32 b = list[e].blk_num;
        if (b >= rbaStart)
            continue;
        while (next >= s64(rbaStart) &&
               (EntryOf(mgr, u32(next)) >= entries || map[EntryOf(mgr, u32(next))] != kFree))
            --next;
        if (next < s64(rbaStart))
            return false;
        list[e].remap_blk = u32(next);
        map[EntryOf(mgr, u32(next))] = ReplacementEntry(mgr.m_prog_api_p, {0, false}, b, site);
        --next;
    }
    return true;
}

// The pair must be adjacent, so a good block above a bad one is given up as well. On 1024 blocks
// with 1021 and 1022 bad, 1022 costs 1023 too and moves top to 1021; 1021 then moves it to 1020.
// The result 0 means no pair.
u32 PairFromTop(BadBlockMgr& mgr, int s, u32* map, u32 entries) {
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
    s64 top = s64(mgr.m_dev_blocks) - 1;
    for (u32 e = mgr.ListedBadBlocks(s); e-- > 0 && top >= 1;) {
        const s64 b = list[e].blk_num;
        if (b == top) {
            SetEntry(map, entries, EntryOf(mgr, u32(top)), kBadReserve);
            top -= 1;
        } else if (b == top - 1) {
            SetEntry(map, entries, EntryOf(mgr, u32(top)), kBadReserve);
            SetEntry(map, entries, EntryOf(mgr, u32(top - 1)), kBadReserve);
            top -= 2;
        } else {
            break;
        }
    }
    return top < 1 ? 0 : u32(top);
}

void MarkPair(const BadBlockMgr& mgr, u32* map, u32 upper) {
    const u32 entries = Entries(mgr);
    SetEntry(map, entries, EntryOf(mgr, upper), kMapBlock);
    SetEntry(map, entries, EntryOf(mgr, upper - 1), kMapBlock);
}

bool ReplaceByListWalk(BadBlockMgr& mgr, int s, u32* map, u32 entries, u32 candidate, u32 rbaStart,
                       u32 passBelow, const ReplacementForm& form, const ErrorSite& site) {
    BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
    const u32 n = mgr.ListedBadBlocks(s);
    s64 next = candidate;
    for (u32 e = 0; e < n; ++e) {
        const u32 b = list[e].blk_num;
        // Block rbaStart itself is still handled: it gets a remap_blk, but no table entry, because
        // of the test further down.
        if (b > rbaStart)
            break;
        if (b < passBelow)
            continue;
        // Going down the ascending list passes a run of bad blocks in one sweep: with next at 1020
        // and both 1019 and 1020 bad, it ends at 1018.
        for (u32 k = n; k-- > 0;)
            if (s64(list[k].blk_num) == next) {
                SetEntry(map, entries, EntryOf(mgr, u32(next)), kBadReserve);
                --next;
            }
        if (next < s64(rbaStart)) {
            // Clears this bad block and the later ones up to rbaStart; earlier ones keep their
            // replacements.
            UnmapReplacements(mgr, s, b, rbaStart);
            return false;
        }
        list[e].remap_blk = u32(next);
        if (b < rbaStart)
            SetEntry(map, entries, EntryOf(mgr, u32(next)),
                     ReplacementEntry(mgr.m_prog_api_p, form, b, site));
        --next;
    }
    return true;
}

void UnmapReplacements(BadBlockMgr& mgr, int s, u32 from, u32 rbaStart) {
    BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
    for (u32 e = 0, n = mgr.ListedBadBlocks(s); e < n; ++e)
        if (list[e].blk_num >= from && list[e].blk_num <= rbaStart)
            list[e].remap_blk = kUnmapped;
}

void AllocateDescriptor(BadBlockMgr& mgr, u16*& codes, const ErrorSite& site) {
    constexpr u32 kCodes = 9, kEnd = 6;
    // An existing descriptor is kept, so repeated calls do not allocate again.
    if (codes || mgr.m_dev_word_size != 2)
        return;
    codes = MarkDescriptor::Allocate(mgr.m_prog_api_p, kCodes, kEnd, site);
    MarkDescriptor::Set(codes, kEnd, 0, BadBlockMgr::SPECIAL_BBMARK_LOW_ALL);
    MarkDescriptor::Set(codes, kEnd, 1, BadBlockMgr::SPECIAL_BBMARK_SKIP);
    MarkDescriptor::Set(codes, kEnd, 2, BadBlockMgr::SPECIAL_BBMARK_LOW_ALL);
}

void PostCapacity(BadBlockMgr& mgr, u32 imageBlocks) {
    const u32 words = mgr.m_page_size + (mgr.m_prog_spare_area == 1 ? mgr.m_spare_sz_words : 0);
    char line[kLogLine];
    std::snprintf(line, sizeof line, "Max user data size = %d bytes",
                  int(words * mgr.m_dev_word_size * imageBlocks * mgr.m_blk_sz_pages));
    mgr.m_prog_api_p->EventLogPost(line);
}

bool CheckListed(BadBlockMgr& mgr, int s, u32 reserve, bool reserveShort) {
    const u32 n = mgr.ListedBadBlocks(s);
    bool go = true;
    // Two blocks of the reserve go to the map pair: a reserve of 20 accepts 18 bad blocks and
    // fails at 19. The signed arithmetic keeps a reserve below 2 from wrapping.
    if ((reserveShort || n > reserve || s64(n) > s64(reserve) - 2) &&
        !FailSocket(mgr, s, "Reserved block array too small, need:%d blocks on DUT%d \n", n, u32(s + 1)))
        go = false;
    if (s64(n) > s64(Entries(mgr)) - 2 &&
        !FailSocket(mgr, s, "Map table is too small for %d blocks on DUT%d \n", n, u32(s + 1)))
        go = false;
    return go;
}

// The format must take two ints, the count and then the DUT number. The socket is passed as a bit
// mask, 0x04 for socket 2, and true means the host chose to go on.
bool FailSocket(BadBlockMgr& mgr, int s, const char* format, u32 count, u32 dut) {
    char line[kLogLine];
    std::snprintf(line, sizeof line, format, int(count), int(dut));
    mgr.m_prog_api_p->EventLogPost(line);
    return mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) != 0;
}

void MarkMapPages(u8* data[4], u32 mainBytes) {
    // Sockets without a buffer are skipped; the pattern goes to the first spare bytes.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s])
            std::memcpy(data[s] + mainBytes, kMapPagePattern, sizeof kMapPagePattern);
}

} // namespace FlashFx30Map
