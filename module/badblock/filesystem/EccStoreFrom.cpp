/*
 * Reads and range-checks one job parameter, falling back on the caller's default.
 */
#include "EccStoreFrom.h"

#include <cstdio>

u32 EccStoreFrom(BadBlockMgr& mgr, u32 defaultAt) {
    // Signed, so a tiny spare area refuses all values; 64 spare and 2048 main bytes give 52.
    const s64 limit = s64(mgr.m_spare_sz_bytes) - 3 * s64(mgr.m_mainarea_sz_bytes / 512);
    u32 value = 0;
    if (!mgr.m_prog_api_p->SFValueGet("ECC store from", &value))
        return defaultAt;
    if (s64(value) < limit)
        return value;
    char line[128];
    std::snprintf(line, sizeof line,
                  "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n", int(value),
                  int(limit - 1));
    mgr.m_prog_api_p->EventLogPost(line);
    return defaultAt;
}
