// "Skip Bad Blocks with ECC": a registration of its own for "Skip Bad Blocks", built by
// that scheme's factory; it behaves as that scheme in everything but the name it is
// listed and logged under. It computes no ECC: the spare area is written from the image
// like the main area.
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_SkipWithECC_Register, "Skip Bad Blocks with ECC", 299, "..\\BBMgr_SkipWithECC",
               BBMgr_Skip::Construct)
