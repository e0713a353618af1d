/*
 * Sets aside reserve blocks, gives each socket's listed bad blocks replacements from them, and
 * serves the last page of block 0 with the resulting table written over its start. The set-up
 * calls check geometry and parameters, take the reserve out of programming and allocate the
 * relocation tables and page buffers. Build then fills both for each socket and sets that socket's
 * bit in `built`, which Translate and PageDataGet consult before using them. The state belongs to
 * the caller and is passed to each call, so the same area, tables and mask must be handed in
 * throughout. The code writers run last, on a page PageDataGet has completed.
 */
#include "MonahansPool.h"

#include "ByteOrder.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/BlockMap.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kLargePageOnly[] = "Only Large page devices supportted by this BBM now";
const u32 kSpareBytes = 64;
const u32 kMaxMainBytes = 2048;
const u32 kFillPages = 24; // block 0's table pages: P - 24 .. P - 1
const u32 kSectorBytes = 512;
const u32 kSixByteSpare = 40;  // spare offset of sector 0's six-byte code
const u32 kBootRomSpare = 32;  // spare offset of the boot ROM's parity
const u32 kSignature = 0x524E; // "NR" in the device's byte order
// An on-chip ECC keeps 16 spare bytes a sector, its code in the upper eight.
const u32 kOnChipSectorSpare = 16, kOnChipCodeOffset = 8, kOnChipCodeBytes = 8;

void Config(BadBlockMgr& m, const ErrorSite& site, const char* text) {
    m.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, text);
}

} // namespace

const char* const MonahansPool::kMemoryRefusal = "No Enough memory allocated\n";

// Sizes are kept in bus words, so both are converted to bytes first: 1024 words on a 16-bit bus
// and 2048 on an 8-bit bus both give 2048 main bytes.
void MonahansPool::CheckGeometry(const BadBlockMgr& m, u32 rules, const ErrorSite& site) {
    const u32 mainBytes = m.m_page_size * m.m_dev_word_size;
    bool ok = m.m_spare_sz_words * m.m_dev_word_size == kSpareBytes && mainBytes <= kMaxMainBytes;
    if ((rules & GEOMETRY_BOOT_ROM_CODE) && mainBytes != kMaxMainBytes)
        ok = false;
    if ((rules & GEOMETRY_FILL_PAGES) && m.m_blk_sz_pages < kFillPages)
        ok = false;
    if (!ok)
        m.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, kLargePageOnly);
}

void MonahansPool::OverRange(BadBlockMgr& m, const char* name, const ErrorSite& site) {
    char text[120];
    std::snprintf(text, sizeof text, "the value of '%s' is over range!", name);
    Config(m, site, text);
}

// Zero and the full device size both pass the range check. With zero reserved blocks, Build fails
// a socket as soon as it has one listed bad block.
u32 MonahansPool::ReadReservedCount(BadBlockMgr& m, const char* name, const ErrorSite& site) {
    u32 r = 0;
    if (!m.m_prog_api_p->SFValueGet(name, &r)) {
        char text[120];
        std::snprintf(text, sizeof text, "Missed Special Feature '%s'", name);
        Config(m, site, text);
    }
    if (r > m.m_dev_blocks)
        OverRange(m, name, site);
    return r;
}

void MonahansPool::ReadMonParameters(BadBlockMgr& m, u32& reserved, u32& next, bool& updateEcc,
                                     bool& forceFill, const ErrorSite& site, const char* flagName,
                                     bool* flag) {
    FlashProgAPI* api = m.m_prog_api_p;
    reserved = ReadReservedCount(m, "MON: Number of Reserved blocks", site);
    // The table needs 4 bytes of header and 4 per entry, and must end before the main area does.
    // With 2048 main bytes, 510 blocks need 2044 bytes and pass, while 511 need 2048 and are
    // refused. The 64-bit product keeps a huge count from wrapping past the test.
    if (4 * u64(reserved) + 4 >= m.m_page_size * m.m_dev_word_size)
        Config(m, site, "No Enough space for the BB table\n");
    ose::dbgprintf("Number of Reserved blocks=#%d\n", int(reserved));

    u32 v = 0;
    api->SFValueGet(BadBlockMgr::m_spec_func_spare_area_type, &v);
    updateEcc = v != 0;
    if (updateEcc)
        ose::dbgprintf("Need to Update ECC field\n");
    if (flag) {
        // Cleared again before the next read so that the previous parameter's value cannot carry
        // over.
        v = 0;
        api->SFValueGet(flagName, &v);
        *flag = v != 0;
    }
    v = 0;
    api->SFValueGet("MON: Force filling FF to reserved bad block tables", &v);
    // Unlike the flags above, which accept any nonzero value, this one is set by exactly 1.
    forceFill = v == 1;
    // Below R + 1 the area would hold block 0 or wrap; above D the replacements lie beyond
    // the device.
    const char* nextName = "MON: Next Block of Reserved Area";
    // The default puts the area directly at the top of the device, where it coincides with the
    // pool.
    next = m.m_dev_blocks;
    api->SFValueGet(nextName, &next);
    if (next <= reserved || next > m.m_dev_blocks)
        OverRange(m, nextName, site);
}

void MonahansPool::InitializeMon(BadBlockMgr& m, u32 rules, u32& reserved, u32& next, bool& updateEcc,
                                 bool& forceFill, u32* reloc[4], SocketPages& pages, const ErrorSite& site,
                                 const char* flagName, bool* flag) {
    // The geometry comes first because the parameter check measures the table against the page
    // size, and SetUp needs the checked count and area. The area's start is 0 here since a
    // top-down walk does not read it.
    CheckGeometry(m, rules, site);
    ReadMonParameters(m, reserved, next, updateEcc, forceFill, site, flagName, flag);
    SetUp(m, Area{reserved, next, 0, true}, reloc, pages, site);
}

void MonahansPool::SetUp(BadBlockMgr& m, const Area& area, u32* reloc[4], SocketPages& pages,
                         const ErrorSite& site) {
    FlashProgAPI* api = m.m_prog_api_p;
    const u32 d = m.m_dev_blocks;
    for (u32 b = d - area.reserved; b < d; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    // An area below the top holds replacements too: no image data may land there.
    if (area.next < d)
        for (u32 b = area.next - area.reserved; b < area.next; ++b)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    // Committed once, after both ranges have been deselected.
    api->SectorSelectCommit();

    Release(api, reloc, pages);
    BlockMap::Allocate(api, reloc, area.reserved, site, kMemoryRefusal);
    // The buffers cover main and spare area, because the check codes are written behind the main
    // bytes.
    pages.AllocateFromHost(api, (m.m_page_size + m.m_spare_sz_words) * m.m_dev_word_size, site,
                           kMemoryRefusal);
}

void MonahansPool::Release(FlashProgAPI* api, u32* reloc[4], SocketPages& pages) {
    BlockMap::Release(api, reloc);
    pages.Release(api);
}

// With 1024 blocks and 20 reserved, an image of 1100 blocks is cut to 1004, which keeps the pool
// out of the programmed range.
u32 MonahansPool::ProgBlocks(const BadBlockMgr& m, const Area& area) {
    const u32 top = m.m_dev_blocks - area.reserved;
    return m.m_img_blocks < top ? m.m_img_blocks : top;
}

// True for blocks in the area or in the pool at the top. With 1024 blocks, 20 reserved and next at
// 1000, these are 980 to 999 and 1004 to 1023. The bounds come from next and reserved even when
// the area is walked upwards from its start.
bool MonahansPool::Hidden(const BadBlockMgr& m, const Area& area, u32 blk) {
    return (blk >= area.next - area.reserved && blk < area.next) || blk >= m.m_dev_blocks - area.reserved;
}

// The rank-th block of the area, in walking order, that is not a listed bad block of the
// socket; unmapped when the area holds fewer.
u32 MonahansPool::Replacement(const BadBlockMgr& m, int socket, const Area& area, u32 rank) {
    const u32 lo = area.topDown ? area.next - area.reserved : area.start;
    // Bad candidates are skipped without using up a rank. Walking down from next 100 with 4
    // reserved and block 98 bad, rank 1 gives 99, rank 2 gives 97, rank 3 gives 96 and rank 4 is
    // unmapped.
    u32 good = 0;
    for (u32 k = 0; k < area.next - lo; ++k) {
        const u32 c = area.topDown ? area.next - 1 - k : lo + k;
        if (!m.IsListedBad(socket, c) && ++good == rank)
            return c;
    }
    return BlockMap::kUnmapped;
}

// Only the low 16 bits are kept. The signature 0x524E lies in the buffer as 4E 52 on an 8-bit bus
// and as 52 4E on a 16-bit bus.
void MonahansPool::StoreField(const BadBlockMgr& m, u8* at, u32 value) {
    if (m.m_dev_word_size == 2)
        StoreBE16(at, u16(value));
    else
        StoreLE16(at, u16(value));
}

bool MonahansPool::FailSocket(BadBlockMgr& m, int socket, const char* line) {
    m.m_prog_api_p->EventLogPost(line);
    // The socket is passed as a bit mask, so socket 2 goes out as 4.
    return m.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << socket), 0, 1) == 0;
}

// Sockets are judged independently: a failed one is skipped and the loop goes on to the next. The
// result turns 1 only when the host answers a failure with 0; otherwise the failed socket shows
// only as a clear bit in `built`.
int MonahansPool::Build(BadBlockMgr& m, const Area& area, u32* const reloc[4], SocketPages& pages,
                        u8& built) {
    int result = 0;
    built = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 n = m.ListedBadBlocks(s);
        char line[120];
        // This also bounds the writes below, since the relocation table has only `reserved`
        // entries and the page table is sized for as many.
        if (n > area.reserved) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(n), BadBlockMgr::HostSocket(s), int(area.reserved));
            if (FailSocket(m, s, line))
                result = 1;
            continue;
        }
        // Entries are ascending, so entry j's rank is j + 1.
        bool placed = true;
        for (u32 j = 0; j < n && placed; ++j) {
            const u32 b = m.m_blk_bad_tbl[s][j].blk_num;
            reloc[s][j] = Replacement(m, s, area, j + 1);
            // A count within the limit can still run out when area blocks are bad themselves. With
            // area 48 to 51, 100 blocks and bad blocks 48, 60, 61 and 62, the good candidates 51,
            // 50 and 49 go to the first three and 62 gets none. A hidden block may stay without
            // one, as it carries no image data.
            if (reloc[s][j] == BlockMap::kUnmapped && !Hidden(m, area, b)) {
                std::snprintf(line, sizeof line, "No reserved block left for block %d on DUT%d \n", int(b),
                              BadBlockMgr::HostSocket(s));
                if (FailSocket(m, s, line))
                    result = 1;
                placed = false;
            }
        }
        // The entries already written to this socket's relocation table are left there; the clear
        // bit in `built` keeps Translate from reading them.
        if (!placed)
            continue;
        u8* page = pages.Page(s);
        std::memset(page, 0xFF, pages.PageBytes());
        StoreField(m, page, kSignature);
        StoreField(m, page + 2, n);
        for (u32 j = 0; j < n; ++j) {
            const u32 b = m.m_blk_bad_tbl[s][j].blk_num;
            StoreField(m, page + 4 + 4 * j, b);
            // A hidden block is marked 0xFFFF even if it was given a replacement. The relocation
            // table keeps that replacement, so Translate can still return it.
            StoreField(m, page + 6 + 4 * j, Hidden(m, area, b) ? 0xFFFF : reloc[s][j]);
        }
        // Set only once both the relocation entries and the page are complete.
        built = u8(built | (1u << s));
    }
    return result;
}

int MonahansPool::ReadNotify(BadBlockMgr& m, const Area& area, u32* const reloc[4], SocketPages& pages,
                             u8& built) {
    // Cleared before the base check, so that if it fails, tables from an earlier run are not used.
    built = 0;
    const int result = m.BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    return Build(m, area, reloc, pages, built);
}

void MonahansPool::Translate(BadBlockMgr& m, u32* const reloc[4], u8 built, u32 logBlk, u32 phys[4],
                             const ErrorSite& site) {
    bool beyond = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = logBlk;
        const u32 n = m.ListedBadBlocks(s);
        for (u32 j = 0; j < n; ++j) {
            if (m.m_blk_bad_tbl[s][j].blk_num != logBlk)
                continue;
            // Without a table a listed bad block must not fall back to its own number, so it
            // becomes unmapped.
            phys[s] = (built >> s) & 1 ? reloc[s][j] : BlockMap::kUnmapped;
            break;
        }
        if (phys[s] != BlockMap::kUnmapped && phys[s] >= m.m_dev_blocks)
            beyond = true;
    }
    // Raised after the loop, so all four entries of `phys` are filled by then.
    if (beyond)
        m.m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, site.line, site.file, nullptr);
}

bool MonahansPool::PageDataGet(BadBlockMgr& m, const Area& area, const SocketPages& pages, u8 built,
                               bool forceFill, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                               ImagePageInfo& window, const ErrorSite& site) {
    const u32 pp = m.m_blk_sz_pages;
    if (blk >= m.NumBlocksProgGet() || page >= pp) {
        m.m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, site.line, site.file, nullptr);
        return false;
    }
    // The base call must come first: the table page below is completed from the image it puts in
    // `data`, and the fill pages override its answer.
    m.BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0)
        return false;
    if (page == pp - 1) {
        const u8* image = data[0];
        // The copy starts after the room for all reserved entries, not just those used: with 20
        // reserved blocks, at byte 84. It runs through the spare area, so data[0] must reach that
        // far. It also overwrites codes added on an earlier request, which is why the caller has
        // to add them each time this returns true.
        const u32 tableBytes = 4 * area.reserved + 4;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* buf = pages.Page(s);
            if ((built >> s) & 1)
                std::memcpy(buf + tableBytes, image + tableBytes, pages.PageBytes() - tableBytes);
        }
        pages.Hand(built, mode, data);
        return true;
    }
    // With 64 pages a block this takes pages 40 to 62, as page 63 has returned above. Adding on
    // the left avoids the wrap that subtracting 24 from a smaller page count would cause.
    if (forceFill && page + kFillPages >= pp) {
        mode = BadBlockMgr::DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = nullptr;
    }
    return false;
}

// Four sectors of six bytes fill spare 40 to 63 exactly; sector 1 takes 46 to 51. The exchange
// swaps bytes 0 and 1, 2 and 3, 4 and 5.
void MonahansPool::StoreSectorCode(const BadBlockMgr& m, u8* page, u32 k, const u8* ecc, bool exchange) {
    u8* spare = page + m.m_page_size * m.m_dev_word_size + kSixByteSpare;
    for (u32 i = 0; i < 6; ++i)
        spare[6 * k + i] = exchange ? ecc[i ^ 1] : ecc[i];
}

// The codes are computed from the main area as it stands, so the page must be complete before this
// runs.
void MonahansPool::PutSixByteCodes(const BadBlockMgr& m, u8* page) {
    const u32 w = m.m_dev_word_size;
    const u32 mainBytes = m.m_page_size * w;
    for (u32 k = 0; k < mainBytes / kSectorBytes; ++k) {
        u8 ecc[6];
        ECC_Monahans_6BYTE(page + kSectorBytes * k, ecc, u8(w));
        StoreSectorCode(m, page, k, ecc, w == 2);
    }
}

// This coder is not told the bus width, so the byte order is settled entirely when the code is
// stored.
void MonahansPool::PutHammingCodes(const BadBlockMgr& m, u8* page, bool asComputed) {
    const u32 w = m.m_dev_word_size;
    const u32 mainBytes = m.m_page_size * w;
    for (u32 k = 0; k < mainBytes / kSectorBytes; ++k) {
        u8 ecc[6];
        ECC_Monahans_2_3BByte(page + kSectorBytes * k, ecc);
        StoreSectorCode(m, page, k, ecc, w == 2 && !asComputed);
    }
}

// With four sectors this clears spare 8 to 15, 24 to 31, 40 to 47 and 56 to 63. The last two
// ranges overlap the six-byte sector codes, so running it after those are written would erase part
// of them.
void MonahansPool::EraseOnChipCodeArea(const BadBlockMgr& m, u8* page) {
    const u32 mainBytes = m.m_page_size * m.m_dev_word_size;
    u8* spare = page + mainBytes;
    for (u32 k = 0; k < mainBytes / kSectorBytes; ++k)
        std::memset(spare + kOnChipSectorSpare * k + kOnChipCodeOffset, 0xFF, kOnChipCodeBytes);
}

void MonahansPool::PutBootRomParity(const BadBlockMgr& m, u8* page, const u8* ecc) {
    u8* spare = page + m.m_page_size * m.m_dev_word_size + kBootRomSpare;
    // 16-bit bus: parity bytes 2m + 1 and 2m of the reversed order form one word, low byte
    // first on the device, so the buffer holds them exchanged.
    const u32 exchange = m.m_dev_word_size == 2 ? 1 : 0;
    // On an 8-bit bus spare byte 0 gets the last parity byte, 29; on a 16-bit bus it gets 28 and
    // byte 1 gets 29. The exchange stays within the array only because the number of parity bytes
    // is even.
    for (u32 i = 0; i < kBootRomParityBytes; ++i)
        spare[i] = ecc[kBootRomParityBytes - 1 - (i ^ exchange)];
}
