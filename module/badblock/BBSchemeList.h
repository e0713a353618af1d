// The registration functions of the module's scheme files (see BBRegistry.h), and the
// list that gives the registry its order.
#pragma once

#include "BBRegistry.h"

// The module's scheme files, in the order their schemes are registered, ended by null.
extern const BBSchemeRegistration g_BBSchemeList[];

void BBMgr_None_Register();
void BBMgr_Skip_Register();
void BBMgr_Qualcomm_Register();                   // 6
void BBMgr_Thales_Nav_Skip_Register();            // 23
void BBMgr_QualcommMPF_Register();                // 26
void BBMgr_X_Loader_Skip_Register();              // 114
void BBMgr_QualcommMPF_21_Register();             // 115
void BBMgr_GenericMPF_Register();                 // 116
void BBMgr_NFC_ECC_Multiple_Partition_Register(); // 129
void BBMgr_Magellan_Nav_Skip_Register();          // 150
void BBMgr_MixedStyleMPF_Register();              // 156
void BBMgr_Skip_Atmel_Largepage_Register();       // 181
void BBMgr_Skip_Monahans_ECC_Register();          // 192
void BBMgr_Skip_BCH24EC_Register();               // 251
void BBMgr_Skip_With_3ByteECC_Register();         // 278
void BBMgr_SkipWithECC_Register();                // 299
