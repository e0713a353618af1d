// The registration functions of the module's scheme files (see BBRegistry.h), and the
// list that gives the registry its order.
#pragma once

#include "BBRegistry.h"

// The module's scheme files, in the order their schemes are registered, ended by null.
extern const BBSchemeRegistration g_BBSchemeList[];

void BBMgr_None_Register();
void BBMgr_Skip_Register();
void BBMgr_Qualcomm_Register();
void BBMgr_QualcommMPF_Register();
void BBMgr_X_Loader_Skip_Register();
void BBMgr_QualcommMPF_21_Register();
void BBMgr_GenericMPF_Register();
void BBMgr_NFC_ECC_Multiple_Partition_Register();
