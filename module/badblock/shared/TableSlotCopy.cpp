/*
 * Turns a page read as one u16 a bus word into plain page bytes, and exchanges byte pairs in a
 * buffer, without keeping any state.
 */
#include "TableSlotCopy.h"

#include "ByteOrder.h"

namespace TableSlotCopy {

void Flexmemcpy(BadBlockMgr& mgr, u8* dst, const u16* src, u32 n, u8 widthBits, const ErrorSite& site) {
    if (widthBits == 0)
        widthBits = u8(8 * mgr.m_dev_word_size);
    // The count is in bus words, so at width 16 dst must hold twice as many bytes.
    if (n == 0)
        n = mgr.m_page_size + mgr.m_spare_sz_words;
    if (widthBits == 16) {
        for (u32 k = 0; k < n; ++k)
            StoreBE16(dst + 2 * k, src[k]);
    } else if (widthBits == 8) {
        for (u32 k = 0; k < n; ++k)
            dst[k] = u8(src[k] & 0xFF);
    } else {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Flexmemcpy Error\n");
    }
}

void SwapEndianBuff(u8* buf, u32 count) {
    for (u32 k = 0; k + 1 < count; k += 2) {
        const u8 b = buf[k];
        buf[k] = buf[k + 1];
        buf[k + 1] = b;
    }
}

} // namespace TableSlotCopy
