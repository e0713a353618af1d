/*
 * Compares the bad-block limit with the page's capacity and reports a larger one; a limit equal to
 * the capacity passes.
 */
#include "ListPageLimit.h"

#include <cstdio>

bool ListPageLimitCheck(BadBlockMgr& mgr, u32 entries, const ErrorSite& site) {
    if (mgr.m_blk_bad_max <= entries)
        return true;
    char msg[96];
    std::snprintf(msg, sizeof msg, "Bad block limit %d exceeds the %d entries of the table page",
                  int(mgr.m_blk_bad_max), int(entries));
    mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, msg);
    return false;
}
