/*
 * Builds the list of codes that tells the engine where in the spare area to look for a bad-block
 * mark. Configuration values choose an extra position and, on 16-bit devices, which byte of the
 * word counts. The caller receives the allocated array on success; on both refusals after
 * allocation it is released before the error is raised.
 */
#include "MpfMarkDescriptor.h"

#include "badblock/shared/MarkDescriptor.h"

namespace MpfMarkDescriptor {

u16* Build(BadBlockMgr& mgr, const ErrorSite& site) {
    constexpr u32 kCodes = 64, kEnd = 63;
    FlashProgAPI* api = mgr.m_prog_api_p;
    u16* codes = MarkDescriptor::Allocate(api, kCodes, kEnd, site);
    if (!codes)
        return nullptr;
    u32 valid = 0, offset = 0, masks = 0;
    api->SFValueGet("Special BB Mark Valid", &valid);
    api->SFValueGet("Bad Block Marker Offset", &offset);
    api->SFValueGet("Bad Block Mark Masks", &masks);
    // Offset 62 is the last one accepted: 63 would overwrite the end code, and anything higher
    // would write past the array.
    if (valid && offset >= kEnd) {
        MarkDescriptor::Release(api, codes);
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file,
                            "Invalid setting for \"Bad Block Marker Offset\"");
        return nullptr;
    }
    if (mgr.m_dev_word_size == 1) {
        codes[mgr.m_page_size == 512 ? 5 : 0] = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
        if (valid)
            codes[offset] = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
    } else if (mgr.m_dev_word_size == 2) {
        const bool smallPage = mgr.m_page_size == 256;
        codes[0] = BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
        if (smallPage)
            codes[5] = BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
        if (valid)
            codes[offset] = BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
        // Mask 1 narrows the positions set above to the low byte and mask 2 to the high byte;
        // other values leave the whole-word code.
        if (masks == 1 || masks == 2) {
            const u16 code =
                masks == 1 ? BadBlockMgr::SPECIAL_BBMARK_LOW_ALL : BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL;
            if (valid)
                codes[offset] = code;
            codes[0] = code;
            if (smallPage)
                codes[5] = code;
        }
    } else {
        MarkDescriptor::Release(api, codes);
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file,
                            "device data width specified nither 16 nor 8!?");
        return nullptr;
    }
    return codes;
}

} // namespace MpfMarkDescriptor
