// The MPF partitions with no table at all: "BBT Enabled" is taken as 1 by the scheme's
// own parameter read, so every used partition is an image partition and nothing is
// pre-programmed. The table style is still answered, but with the framework's table
// hooks (no pages, no table found): the engine's rule for a missing table decides the
// power-up.
#pragma once

#include "badblock/ctrltable/MpfTableScheme.h"

class MpfNoTableScheme : public MpfTableScheme {
public:
    using MpfTableScheme::MpfTableScheme;

    int BB_InitialHandleBBMark() override { return BadBlockMgr::BB_InitialHandleBBMark(); }
    int BB_TableGetNumPages() override { return BadBlockMgr::BB_TableGetNumPages(); }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        return BadBlockMgr::BB_TableQueryPage(i, blk, page);
    }
    int BB_GetBadBlockInfo(u8* map) override { return BadBlockMgr::BB_GetBadBlockInfo(map); }
};
