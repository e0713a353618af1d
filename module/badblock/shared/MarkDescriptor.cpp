/*
 * Manages a host-allocated array of 16-bit mark codes in which every entry is a skip code except
 * the end code at endIndex. Allocate hands out an array already cleared this way.
 */
#include "MarkDescriptor.h"

#include "AlgorithmTypes.h"
#include "badblock/BadBlockMgr.h"

namespace MarkDescriptor {

u16* Allocate(FlashProgAPI* api, u32 n, u32 endIndex, const ErrorSite& site) {
    // Also refuses n = 0, as no index is below it.
    if (endIndex >= n) {
        api->ExceptionThrow(ALG_ERR_INTERNAL_E, site.line, site.file, "assert failed: endIndex<n");
        return nullptr;
    }
    u16* codes = static_cast<u16*>(api->Malloc(n * u32(sizeof(u16))));
    if (!codes) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Malloc is not successful.");
        return nullptr;
    }
    Clear(codes, n, endIndex);
    return codes;
}

void Clear(u16* codes, u32 n, u32 endIndex) {
    for (u32 i = 0; i < n; ++i)
        codes[i] = BadBlockMgr::SPECIAL_BBMARK_SKIP;
    // Must follow the fill, which would overwrite it; Clear itself doesn't check that endIndex is
    // below n.
    codes[endIndex] = BadBlockMgr::SPECIAL_BBMARK_END;
}

bool WidthSupported(FlashProgAPI* api, u32 wordBytes, const ErrorSite& site) {
    if (wordBytes == 1 || wordBytes == 2)
        return true;
    api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file,
                        "device data width specified niether 16 nor 8!?");
    return false;
}

void Release(FlashProgAPI* api, u16*& codes) {
    if (codes)
        api->Free(codes);
    // The pointer is taken by reference, so a second Release finds null and frees nothing.
    codes = nullptr;
}

} // namespace MarkDescriptor
