// "Skip With 3 ByteECC": a registration of its own for "Skip Bad Blocks", built by that
// scheme's factory; it behaves as that scheme in everything but the name it is listed and
// logged under. It computes no ECC: the spare area is written from the image like the
// main area.
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_Skip_With_3ByteECC_Register, "Skip With 3 ByteECC", 278, "..\\BBMgr_Skip_With_3ByteECC",
               BBMgr_Skip::Construct)
