/*
 * Replaces a manager's mark offset when a host parameter asks for it, and refuses page sizes the
 * caller's offset was not given for.
 */
#include "badblock/shared/MarkOffsetParam.h"

namespace {

const char kMarkOffsetParam[] = "Bad Block Marker Offset";
constexpr u32 kMarkOffsetInMainArea = 1;
constexpr u32 kMarkOffsetPageWords = 2048;

} // namespace

void MarkOffsetParamApply(BadBlockMgr& mgr, u32 offset, const ErrorSite& site) {
    u32 value = 0;
    // An absent parameter leaves by the same exit as a value other than 1.
    if (!mgr.m_prog_api_p->SFValueGet(kMarkOffsetParam, &value) || value != kMarkOffsetInMainArea)
        return;
    if (mgr.m_page_size == kMarkOffsetPageWords) {
        mgr.m_bbmark_offset = offset;
        return;
    }
    mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file,
                                     "Invalid setting for \"BB Marker Offset\"");
}
