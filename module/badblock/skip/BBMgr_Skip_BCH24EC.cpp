#include "badblock/skip/BBMgr_Skip_BCH24EC.h"

#include "badblock/BBSchemeList.h"
#include "platform/ose.h"

namespace {

const char* const _BBSchemeName = "Skip BCH24-EC";
const u32 _BBUniqueID = 251;
const char* const _BBFileName = "..\\BBMgr_Skip_BCH24EC";
const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = BBMgr_Skip_BCH24EC::Construct;
[[maybe_unused]] int _BBDummy = 0;

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}

} // namespace

void BBMgr_Skip_BCH24EC_Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() {
    ose::dbgprintf("BBMgr_Skip_BCH24EC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_BUF)
        BBMgr_Skip_BCH24EC(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                           p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                           p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
}
