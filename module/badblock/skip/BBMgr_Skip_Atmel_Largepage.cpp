// "Skip with Atmel BBM Largepage": a registration of its own for "Skip Bad Blocks", built
// by that scheme's factory; it behaves as that scheme in everything but the name it is
// listed and logged under.
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_Skip_Atmel_Largepage_Register, "Skip with Atmel BBM Largepage", 181,
               "..\\BBMgr_Skip_Atmel_Largepage", BBMgr_Skip::Construct)
