/*
 * Builds arrays of 16-bit codes that give the spare-area positions of a factory bad-block mark.
 * Each builder takes its array from the host through MarkDescriptor, puts a mark code at the
 * chosen positions ahead of an end code, and returns it for the caller to release, or returns null
 * after an error. Build and BuildTable let host parameters add one position, while BuildFixed
 * takes its positions from the caller.
 */
#include "QmpMarkDescriptor.h"

#include "badblock/shared/MarkDescriptor.h"

namespace QmpMarkDescriptor {

u16* Build(BadBlockMgr& mgr, u32 n, const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    // These start at 0, so a parameter the host leaves untouched means no extra position and no
    // narrowing.
    u32 valid = 0, offset = 0, masks = 0;
    api->SFValueGet("Special BB Mark Valid", &valid);
    api->SFValueGet("Bad Block Marker Offset", &offset);
    api->SFValueGet("Bad Block Mark Masks", &masks);
    // The extra code must stand before the end code.
    if (valid && (n == 0 || offset >= n - 1)) {
        // With n = 64 the end code sits at 63, so 62 is the last offset accepted. n == 0 is tested
        // first because n - 1 would wrap and let almost any offset through.
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file,
                            "Invalid setting for \"Bad Block Marker Offset\"");
        return nullptr;
    }
    if (!MarkDescriptor::WidthSupported(api, mgr.m_dev_word_size, site))
        return nullptr;
    u16* codes = MarkDescriptor::Allocate(api, n, n - 1, site);
    if (!codes)
        return nullptr;
    const bool x8 = mgr.m_dev_word_size == 1;
    // m_page_size counts device words, so a 512-byte page reads 512 on x8 and 256 on x16.
    const bool smallPage = mgr.m_page_size == (x8 ? 512u : 256u);
    u16 code = x8 ? BadBlockMgr::SPECIAL_BBMARK_LOW_ALL : BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
    if (!x8 && valid && masks == 1)
        code = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
    else if (!x8 && valid && masks == 2)
        code = BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL;
    MarkDescriptor::Set(codes, n - 1, 0, code);
    if (smallPage)
        MarkDescriptor::Set(codes, n - 1, 5, code);
    // An offset of 0 or 5 may repeat a factory position, which is harmless because the code is the
    // same.
    if (valid)
        MarkDescriptor::Set(codes, n - 1, offset, code);
    return codes;
}

u16* BuildFixed(BadBlockMgr& mgr, u32 n, u32 endIndex, std::initializer_list<u32> positions,
                const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    if (!MarkDescriptor::WidthSupported(api, mgr.m_dev_word_size, site))
        return nullptr;
    u16* codes = MarkDescriptor::Allocate(api, n, endIndex, site);
    if (!codes)
        return nullptr;
    const u16 code =
        mgr.m_dev_word_size == 1 ? BadBlockMgr::SPECIAL_BBMARK_LOW_ALL : BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
    for (u32 position : positions)
        MarkDescriptor::Set(codes, endIndex, position, code);
    return codes;
}

u16* BuildTable(BadBlockMgr& mgr, const ErrorSite& site) {
    constexpr u32 kCodes = 64, kEnd = 63;
    FlashProgAPI* api = mgr.m_prog_api_p;
    u16* codes = MarkDescriptor::Allocate(api, kCodes, kEnd, site);
    if (!codes)
        return nullptr;
    u32 valid = 0, offset = 0, masks = 0;
    api->SFValueGet("Special BB Mark Valid", &valid);
    api->SFValueGet("Bad Block Marker Offset", &offset);
    api->SFValueGet("Bad Block Mark Masks", &masks);
    const char* refusal = nullptr;
    if (valid && offset >= kEnd)
        refusal = "Invalid setting for \"Bad Block Marker Offset\"";
    else if (mgr.m_dev_word_size != 1 && mgr.m_dev_word_size != 2)
        refusal = "device data width specified nither 16 nor 8!?";
    if (refusal) {
        // Unlike in Build, the array is already taken when the parameters are judged, so it must
        // go back before the error is raised.
        MarkDescriptor::Release(api, codes);
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, refusal);
        return nullptr;
    }
    if (mgr.m_dev_word_size == 1) {
        // One factory position only: a 512-byte page gets word 5 and leaves word 0 without a mark
        // code.
        codes[mgr.m_page_size == 512 ? 5 : 0] = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
        if (valid)
            codes[offset] = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
        return codes;
    }
    u16 code = BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
    if (masks == 1)
        code = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
    else if (masks == 2)
        code = BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL;
    codes[0] = code;
    if (mgr.m_page_size == 256)
        codes[5] = code;
    if (valid)
        codes[offset] = code;
    return codes;
}

} // namespace QmpMarkDescriptor
