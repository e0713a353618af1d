/*
 * Registers the Monahans scheme for on-chip ECC under id 230, built by its Construct.
 */
#include "BBMgr_Monahans_InternalECC.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_Monahans_InternalECC_Register, "Monahans with InternalECC", 230,
               BBMgr_Monahans_InternalECC_Record::kFile, BBMgr_Monahans_InternalECC::Construct)
