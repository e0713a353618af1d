/*
 * Does the block arithmetic of the GBBM layouts: it reads and checks the areas, gives each socket
 * its control blocks and replacements, and turns logical block numbers into physical ones.
 * ReadAreas fills most of a GbbmLayout and CheckLayout tests it. CalculateReplacements then writes
 * the control block numbers and each remap_blk, which Translate only looks up, so it has to run
 * first and again whenever the bad block lists change.
 */
#include "badblock/reserved/GbbmArea.h"

#include <cstdio>

namespace GbbmArea {

namespace {

constexpr u32 kMsg = 128;

// Callers here leave their function right after this call, so they do not depend on whether
// ExceptionThrow comes back. The text may be null, as in Translate.
void Refuse(const BadBlockMgr& mgr, u32 code, const ErrorSite& site, const char* text) {
    mgr.m_prog_api_p->ExceptionThrow(code, site.line, site.file, text);
}

void Post(BadBlockMgr& mgr, const char* format, u32 a) {
    char line[kMsg];
    std::snprintf(line, sizeof line, format, int(a));
    mgr.m_prog_api_p->EventLogPost(line);
}

// Steps from blk by `step` (+1 or -1) while blk is a listed bad block of the socket; a walk
// that would leave the device stops at its edge (the crossing check then refuses it).
u32 NextGood(const BadBlockMgr& mgr, int socket, u32 blk, int step) {
    // The starting block is itself a candidate: with 2047 and 2046 listed, a walk down from 2047
    // gives 2045, and with neither listed it gives 2047.
    while (mgr.IsListedBad(socket, blk)) {
        if ((step < 0 && blk == 0) || (step > 0 && blk + 1 >= mgr.m_dev_blocks))
            break;
        blk = step < 0 ? blk - 1 : blk + 1;
    }
    return blk;
}

} // namespace

void ReadBadBlockLimit(BadBlockMgr& mgr, u32 controlBlocks, const ErrorSite& site) {
    u32 rbaBlocks = 0;
    mgr.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &rbaBlocks, site.line, site.file);
    // The lower bound keeps the subtraction below from wrapping. A size equal to controlBlocks is
    // accepted and leaves room for no bad block at all.
    if (rbaBlocks < controlBlocks || rbaBlocks > mgr.m_dev_blocks) {
        // Static, so the text stays valid after this function has been left; the next refusal
        // overwrites it.
        static char message[kMsg];
        std::snprintf(message, sizeof message, "Invalid setting for \"%s\"",
                      BadBlockMgr::m_spec_func_RBA_size);
        return Refuse(mgr, ALG_ERR_CONFIG_E, site, message);
    }
    mgr.m_blk_bad_max = rbaBlocks - controlBlocks;
}

// Leaves layout.unlockedStart untouched; the caller has to supply it before CheckLayout.
void ReadAreas(BadBlockMgr& mgr, GbbmLayout& layout, const ErrorSite& site) {
    mgr.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_start, &layout.rbaStart, site.line, site.file);
    mgr.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &layout.rbaBlocks, site.line, site.file);
    char line[kMsg];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(layout.rbaStart),
                  int(layout.rbaBlocks));
    mgr.m_prog_api_p->EventLogPost(line);
    mgr.SFValueGetPrivate(BadBlockMgr::m_spec_func_UBA_start, &layout.ubaStart, site.line, site.file);
    Post(mgr, "m_usUBAStartNo=%d", layout.ubaStart);
}

// The first fault found is the one reported. A layout that passes has ubaStart <= unlockedStart <
// rbaStart, with the RBA ending exactly at the device's end, for example start 2008 and 40 blocks
// on a device of 2048.
void CheckLayout(const BadBlockMgr& mgr, const GbbmLayout& l, const ErrorSite& site) {
    const u32 d = mgr.m_dev_blocks;
    // Added in 64 bits so that a huge start or size cannot wrap round to a valid end.
    const u64 rbaEnd = u64(l.rbaStart) + l.rbaBlocks;
    const char* fault = nullptr;
    if (mgr.m_img_blocks > d)
        fault = "Image blks exceed device blks";
    else if (l.ubaStart >= d)
        fault = "UBA area exceeds device size.";
    else if (rbaEnd > d)
        fault = "RBA area exceeds device size.";
    else if (rbaEnd != d)
        fault = "RBA area is not at the end of the device";
    else if (l.rbaStart <= l.ubaStart && l.ubaStart <= rbaEnd)
        fault = "UBA start block is in RBA area.";
    else if (l.unlockedStart < l.ubaStart)
        fault = "Start of second partition is below UBA start";
    else if (l.unlockedStart >= l.rbaStart)
        fault = "Start of second partition overlaps with RBA area";
    if (fault)
        Refuse(mgr, ALG_ERR_CONFIG_E, site, fault);
}

u32 UserBlocks(const BadBlockMgr& mgr, const GbbmLayout& l) {
    // With 2048 image blocks, a UBA start of 0 and 40 RBA blocks this gives 2008. The subtraction
    // is unsigned, so the image must have at least the blocks taken off.
    if (l.ubaStart < l.rbaStart)
        return mgr.m_img_blocks - l.ubaStart - l.rbaBlocks;
    return mgr.m_img_blocks - l.ubaStart;
}

void SelectControlBlocks(BadBlockMgr& mgr, u32 first, u32 count) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    for (u32 b = first; b < first + count; ++b) {
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
        api->SectorSelectSet(SELECT_MAP_ERASE, b, true);
    }
    // One commit after the loop covers both maps for all the blocks.
    api->SectorSelectCommit();
}

// The format must take the count first and then the socket number, which is logged from 1 while
// the mask counts bits from 0: socket 2 is logged as DUT3 with mask 0x04. On false
// CalculateReplacements returns 1; on true it just skips the socket.
bool FailSocket(BadBlockMgr& mgr, int i, const char* format, u32 count) {
    char line[kMsg];
    std::snprintf(line, sizeof line, format, int(count), i + 1);
    mgr.m_prog_api_p->EventLogPost(line);
    return mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) != 0;
}

int CalculateReplacements(BadBlockMgr& mgr, const GbbmLayout& l, const GbbmControlBlocks& c,
                          const ErrorSite& site, u32 replacedFrom) {
    static const char kTooMany[] = "Reserved block array too small, need:%d blocks on DUT%d \n";
    int result = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 listed = mgr.ListedBadBlocks(i);
        // Each listed block uses up at most one RBA block, either as its replacement or by being a
        // bad RBA block itself. A limit of RBA size less control blocks therefore leaves enough
        // room.
        if (listed > mgr.m_blk_bad_max) {
            if (!FailSocket(mgr, i, kTooMany, listed))
                result = 1;
            continue;
        }
        // The top control blocks downward from the device's last block, the bottom ones
        // upward from the RBA start; the replacements go on from there.
        u32 down = mgr.m_dev_blocks - 1;
        for (u32 k = 0; k < c.topCount; ++k) {
            down = NextGood(mgr, i, down, -1);
            c.top[k][i] = down;
            --down;
        }
        u32 up = l.rbaStart;
        for (u32 k = 0; k < c.bottomCount; ++k) {
            up = NextGood(mgr, i, up, +1);
            c.bottom[k][i] = up;
            ++up;
        }
        // Replacements are given in list order. With one top and two bottom control blocks in an
        // RBA of 2008 to 2047 without bad blocks, the first bad block below unlockedStart gets
        // 2046 and the first one from there on gets 2010.
        BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[i];
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = list[e].blk_num;
            if (b < replacedFrom) {
                list[e].remap_blk = b;
            } else if (b < l.unlockedStart) {
                down = NextGood(mgr, i, down, -1);
                list[e].remap_blk = down;
                --down;
            } else if (b < l.rbaStart) {
                up = NextGood(mgr, i, up, +1);
                list[e].remap_blk = up;
                ++up;
            } else {
                // A bad block inside the RBA needs no replacement, since NextGood already steps
                // over it; it maps to itself.
                list[e].remap_blk = b;
            }
        }
        // The last block given from below reaches the last one given from above.
        if (up - 1 >= down + 1) {
            // With up at 2030 and down at 2028 both sides gave out 2029 last, so one block would
            // serve two purposes. The remaining sockets are not worked out.
            Refuse(mgr, ALG_ERR_INVALID_REQ_E, site, "RBA table overflow");
            return 1;
        }
    }
    return result;
}

void Translate(BadBlockMgr& mgr, const GbbmLayout& l, const GbbmControlBlocks& c, u32 userBlocks, u32 logBlk,
               u32 phys[4], const ErrorSite& site) {
    if (logBlk >= userBlocks) {
        const u32 d = logBlk - userBlocks;
        if (d >= c.Count())
            return Refuse(mgr, ALG_ERR_ADDR_RANGE_E, site, nullptr);
        // Each socket has its own numbers here, because its own bad blocks shifted the walks.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = c.Block(d)[i];
        return;
    }
    TranslateImageBlock(mgr, l, logBlk, phys, site);
}

void TranslateImageBlock(BadBlockMgr& mgr, const GbbmLayout& l, u32 logBlk, u32 phys[4],
                         const ErrorSite& site) {
    // Blocks at or past the RBA start jump over the RBA. With the UBA at 0 and 40 RBA blocks from
    // 2008, block 2007 stays 2007, while 2008 becomes 2048 and is refused on a device of 2048
    // blocks.
    u64 b = u64(logBlk) + l.ubaStart;
    if (l.ubaStart <= l.rbaStart && l.rbaStart <= b)
        b += l.rbaBlocks;
    // The unreplaced number is the default; only sockets that list this block as bad get another
    // one below.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        phys[i] = u32(b);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (b >= mgr.m_dev_blocks)
            return Refuse(mgr, ALG_ERR_CONFIG_E, site, "effective block number exceeds device size");
        const u32 listed = mgr.ListedBadBlocks(i);
        for (u32 e = 0; e < listed; ++e) {
            if (mgr.m_blk_bad_tbl[i][e].blk_num == b) {
                phys[i] = mgr.m_blk_bad_tbl[i][e].remap_blk;
                break;
            }
        }
    }
}

} // namespace GbbmArea
