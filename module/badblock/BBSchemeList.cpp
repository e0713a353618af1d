// The module's scheme order. The registry takes its table order from this list alone,
// so it is the same on every build whatever order the linker gives the files' static
// initialisers; and since the list names every registration function, every scheme
// file is linked in whenever the registry is.
//
// Order: "None", "Skip Bad Blocks", then the other scheme files in their fixed order.
// A scheme file is entered here when it joins the module, at its place in that order.
#include "BBSchemeList.h"

const BBSchemeRegistration g_BBSchemeList[] = {
    BBMgr_None_Register,
    BBMgr_Skip_Register,
    BBMgr_Qualcomm_Register,                   // 6
    BBMgr_Thales_Nav_Skip_Register,            // 23
    BBMgr_QualcommMPF_Register,                // 26
    BBMgr_X_Loader_Skip_Register,              // 114
    BBMgr_QualcommMPF_21_Register,             // 115
    BBMgr_GenericMPF_Register,                 // 116
    BBMgr_NFC_ECC_Multiple_Partition_Register, // 129
    BBMgr_Magellan_Nav_Skip_Register,          // 150
    BBMgr_MixedStyleMPF_Register,              // 156
    BBMgr_Skip_Atmel_Largepage_Register,       // 181
    BBMgr_Skip_Monahans_ECC_Register,          // 192
    BBMgr_Skip_BCH24EC_Register,               // 251
    BBMgr_Skip_With_3ByteECC_Register,         // 278
    BBMgr_SkipWithECC_Register,                // 299
    nullptr,
};
