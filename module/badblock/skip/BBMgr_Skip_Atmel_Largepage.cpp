// "Skip with Atmel BBM Largepage": a registration of its own for "Skip Bad Blocks", built
// by that scheme's factory; it behaves as that scheme in everything but the name it is
// listed and logged under.
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBSchemeList.h"

namespace {

const char* const _BBSchemeName = "Skip with Atmel BBM Largepage";
const u32 _BBUniqueID = 181;
const char* const _BBFileName = "..\\BBMgr_Skip_Atmel_Largepage";
const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = BBMgr_Skip::Construct;
[[maybe_unused]] int _BBDummy = 0;

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}

} // namespace

void BBMgr_Skip_Atmel_Largepage_Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}
