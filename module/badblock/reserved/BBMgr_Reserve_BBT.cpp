/*
 * Registers scheme 286 and gives the shared Monahans scheme an acceptance rule that fails a socket
 * when one fixed block is bad.
 */
#include "BBMgr_Reserve_BBT.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"

#include <cstdio>

namespace {
constexpr u32 kRefusedBlock = 4015;
}

BB_SCHEME_FILE(BBMgr_Reserve_BBT_Register, "BBM_Reserve_BBT", 286, BBMgr_Reserve_BBT_Record::kFile,
               BBMgr_Reserve_BBT::Construct)

int BBMgr_Reserve_BBT_Record::Accept(BadBlockMgr& m) {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m.IsListedBad(s, kRefusedBlock))
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "Block %d is bad on Skt%d \n", int(kRefusedBlock),
                      BadBlockMgr::HostSocket(s));
        // The loop goes on after a failure, so a later socket with the same bad block is reported
        // too.
        if (MonahansPool::FailSocket(m, s, line))
            result = 1;
    }
    return result;
}
