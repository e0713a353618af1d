/*
 * Parses the leading decimal digits of the size text and divides by the block's bytes, rounding
 * up.
 */
#include "ImageBlocks.h"

u32 ImageBlocksFromSize(const BadBlockMgr& mgr) {
    const char* text = mgr.m_prog_api_p->InfoStringGet(18);
    if (!text)
        return 0;
    u64 bytes = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        bytes = bytes * 10 + u64(*c - '0');
        // Stopping just past 2^48 keeps the multiplication by ten from wrapping 64 bits.
        if (bytes > (u64(1) << 48))
            break;
    }
    const u64 blockBytes = u64(mgr.m_blk_sz_pages) * mgr.m_page_sz_bytes;
    if (blockBytes == 0)
        return 0;
    const u64 blocks = (bytes + blockBytes - 1) / blockBytes;
    return blocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(blocks);
}
