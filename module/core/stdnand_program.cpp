// The program job step and the checks it makes on the image on the way.
#include "stdnand.h"

#include "LM_Phapi.h"

u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const u8* data[MAX_SOCKET_NUM]) {
    if (mode == BadBlockMgr::DATA_MODE_SHARED)
        return data[0] ? 0xFF : 0;
    u8 present = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (data[i])
            present |= u8(1u << i);
    if (present == 0x0F)
        return 0xFF;
    if (present == 0)
        return 0;
    // Only the sockets still in the run matter: a socket already out needs no data.
    const u16 active = ActiveDUTMaskGet();
    const u16 kept = u16(active & present);
    return kept == active ? 0xFF : u8(kept);
}
