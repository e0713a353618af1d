/*
 * Registers the Monahans scheme with a split ECC range under id 233, built by its Construct.
 */
#include "BBMgr_Monahans_InternalECC_V2.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_Monahans_InternalECC_V2_Register, "Monahans with InternalECC V2", 233,
               BBMgr_Monahans_InternalECC_V2_Record::kFile, BBMgr_Monahans_InternalECC_V2::Construct)
