/*
 * Registers the Atmel-coded Monahans scheme under id 201, to be built by its Construct.
 */
#include "BBMgr_Monahans_AtmelECC.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_Monahans_AtmelECC_Register, "Monahans with AtmelECC", 201,
               BBMgr_Monahans_AtmelECC_Record::kFile, BBMgr_Monahans_AtmelECC::Construct)
