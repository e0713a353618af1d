// The registration functions of the module's scheme files (see BBRegistry.h), and the
// list that gives the registry its order.
#pragma once

#include "BBRegistry.h"

// The module's scheme files, in the order their schemes are registered, ended by null.
extern const BBSchemeRegistration g_BBSchemeList[];

void BBMgr_None_Register();
void BBMgr_Skip_Register();
void BBMgr_Thales_Nav_Skip_Register();      // 23
void BBMgr_Magellan_Nav_Skip_Register();    // 150
void BBMgr_Skip_Atmel_Largepage_Register(); // 181
void BBMgr_Skip_Monahans_ECC_Register();    // 192
void BBMgr_Skip_BCH24EC_Register();         // 251
void BBMgr_Skip_With_3ByteECC_Register();   // 278
void BBMgr_SkipWithECC_Register();          // 299
