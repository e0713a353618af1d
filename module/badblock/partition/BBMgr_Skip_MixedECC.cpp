#include "BBMgr_Skip_MixedECC.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MixedECC";
constexpr u8 kAllSockets = 0xF;
} // namespace

const QmpMapRecord kSkipMixedECC = {"BBMgr_Skip_MixedECC", kFile};

BB_SCHEME_FILE(BBMgr_Skip_MixedECC_Register, "Skip with mixed ECC", 259, kFile,
               BBMgr_Skip_MixedECC::Construct)

BadBlockMgr* BBMgr_Skip_MixedECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MixedECC>(p);
}

// An unused second partition has Start 0xFFFFFFFF, which no block reaches.
u8 BBMgr_Skip_MixedECC::QueryExpOnChipECCState(int blk) {
    return u32(blk) >= m_dwPartitionStart[1] && IsPartitionUsed(1) ? kAllSockets : 0;
}

void BBMgr_Skip_MixedECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
}
