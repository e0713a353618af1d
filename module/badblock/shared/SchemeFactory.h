// The factory every scheme class registers: the scheme built in an aligned buffer from the
// engine's parameter record, fields in record order, with the mark offset the scheme
// starts from (0 unless it says otherwise).
#pragma once

#include "badblock/BadBlockMgr.h"

template <class Scheme> BadBlockMgr* ConstructScheme(BadBlockMgr::BB_SCHEME_PARAMS* p, u32 bbMarkOffset = 0) {
    return new (BadBlockMgr::ALIGNED_BUF)
        Scheme(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size, p->spare_sz_words,
               p->prog_api_p, p->dev_width_bits, p->die_area_start, p->die_data_start, p->die_area_end,
               p->die_data_end, p->dev_max_data_size, bbMarkOffset);
}
