// Schemes that write each socket's list of bad blocks into one page: a list that cannot
// fit the page would run past its buffer, so a bad-block limit above what the page holds
// is refused when the scheme is initialised, before any list exists.
#pragma once

#include "ErrorSite.h"
#include "badblock/BadBlockMgr.h"

// false after 553 "Bad block limit %d exceeds the %d entries of the table page" at the
// site when m_blk_bad_max is above `entries`.
bool ListPageLimitCheck(BadBlockMgr& mgr, u32 entries, const ErrorSite& site);
