// The registration functions of the module's scheme files (see BBRegistry.h), and the
// list that gives the registry its order.
#pragma once

#include "BBRegistry.h"

// The module's scheme files, in the order their schemes are registered, ended by null.
extern const BBSchemeRegistration g_BBSchemeList[];

// The definition comes from the scheme file, where BB_SCHEME_FILE expands to a function of the
// name it is given. The macro must stand at global scope and use exactly this name. A misspelling
// there still compiles, because it just defines another function, and shows only at link time,
// when the list needs the address of this one.
void BBMgr_None_Register();
// Runs second, straight after None. The worked pattern in BBRegistry.h gives this scheme the
// unique ID 1.
void BBMgr_Skip_Register();
// The trailing number is the unique ID that the scheme file passes to BB_SCHEME_FILE, 6 in the
// example in BBRegistry.h. Here it is only a comment, so the compiler does not compare the two;
// change both together.
void BBMgr_Qualcomm_Register();                   // 6
void BBMgr_QualcommEFS_Register();                // 9
// The jump from 9 to 21 reserves nothing. The list is dense, so this is its fifth entry, and the
// table too is filled from the front, with iNumBBQEntries marking where the null entries begin.
void BBMgr_1000_Logical_Block_Skip_Register();    // 21
void BBMgr_Thales_Nav_Skip_Register();            // 23
void BBMgr_QualcommMPF_Register();                // 26
void BBMgr_Skip_PalmOne_Register();               // 39
void BBMgr_QualcommSkipEFS_Register();            // 43
void BBMgr_Voicemate2_Register();                 // 51
void BBMgr_MODE4_Register();                      // 53
// Its name differs from the one numbered 21 only by the _2. Both functions have the same type, so
// entering one in place of the other in the list compiles without complaint; one scheme would then
// be registered twice and the other not at all.
void BBMgr_1000_Logical_Block_Skip_2_Register();  // 54
void BBMgr_Qualcomm6280EFS_Register();            // 56
void BBMgr_Skip_BBMark_Register();                // 60
void BBMgr_Voicemate2_1_27_Register();            // 65
// Names that start like this one are spread over the order at 66, 120, 149, 183 and 215. The list
// follows the numbers, so a related scheme is not entered beside its namesake.
void BBMgr_Skip_Partition_Register();             // 66
void BBMgr_MODE5_Register();                      // 72
void BBMgr_Skip_DPS_Register();                   // 84
void BBMgr_BH200_Broadcom_Register();              // 86
void BBMgr_Skip_Inventec_Register();              // 88
void BBMgr_Palm_MultiPartition_Register();         // 93
void BBMgr_Skip_RGB_Register();                   // 94
void BBMgr_Skip_MLC_Register();                   // 98
void BBMgr_MTK_Register();                        // 99
void BBMgr_Marvell_Register();                    // 105
void BBMgr_Skip_PrivateArea_Register();           // 107
void BBMgr_X_Loader_Skip_Register();              // 114
// Separate from the scheme numbered 26, whose name lacks the _21, and from the _21_Enhance one
// numbered 266. Each has its own registration function and its own list entry, so removing one
// leaves the others registered.
void BBMgr_QualcommMPF_21_Register();             // 115
void BBMgr_GenericMPF_Register();                 // 116
void BBMgr_PantechH9_Skip_Register();             // 118
void BBMgr_Skip_Partition_OMAP_boot_Register();   // 120
void BBMgr_NFC_ECC_Multiple_Partition_Register(); // 129
void BBMgr_Skip_MX31_Register();                  // 134
void BBMgr_InfinionMPF_Register();                // 136
void BBMgr_Skip_MLC2_Register();                  // 138
void BBMgr_Skip_MLC3_Register();                  // 139
void BBMgr_ReadBack_Register();                   // 140
void BBMgr_EMP_SDKR2A_Register();                 // 146
void BBMgr_MTK_WSP_Register();                    // 148
void BBMgr_Skip_Partition_NO_OMAP_boot_Register(); // 149
void BBMgr_Magellan_Nav_Skip_Register();          // 150
void BBMgr_ICERA_Register();                      // 152
// Not one of the BBMgr_Skip_MLC names, despite the likeness: those are numbered 98, 138, 139, 176
// and 186, and this one is 153. Check the underscores when copying a name into the list.
void BBMgr_SkipMPF_MLC_Register();                // 153
void BBMgr_HumaxHDRMPF_Register();                // 154
void BBMgr_MixedStyleMPF_Register();              // 156
void BBMgr_Skip_HCC_EFFS_Register();              // 166
// The suffix does not give the order. This V21 function is called before the plain HarmanMPF one
// at 190, and V2 follows only at 221, then V3 at 256, V4 at 292 and V41 at 294.
void BBMgr_HarmanMPF_V21_Register();            // 167
void BBMgr_GMPF_NFC_IMX_ECC_BBT_Register();       // 173
void BBMgr_Skip_MLC4_Register();                  // 176
void BBMgr_Skip_MX51_Register();                  // 177
void BBMgr_Skip_Atmel_Largepage_Register();       // 181
void BBMgr_NC_L300_04_Register();                  // 182
void BBMgr_Skip_Partition_Table_Register();       // 183
void BBMgr_Skip_MLC5_Register();                  // 186
void BBMgr_HarmanMPF_Register();                  // 190
void BBMgr_Skip_Monahans_ECC_Register();          // 192
void BBMgr_Skip_iMX51_2Kpage_Register();          // 197
void BBMgr_PhoenixSkipType_Register();             // 203
void BBMgr_Block0Only_Register();                 // 209
void BBMgr_MTK_MTD_MP_Register();                 // 213
void BBMgr_Skip_Partition_V21_Register();         // 215
void BBMgr_Skip_MPF_OMAP_Register();              // 217
void BBMgr_QMPwithSpecialBBM_Register();          // 219
void BBMgr_GMPF_NFC_IMX35_BBT_Register();         // 220
void BBMgr_HarmanMPF_V2_Register();               // 221
void BBMgr_Skip_SG_BBT_Register();                // 227
// SKIP is in capitals here, unlike most neighbouring names. C++ names are case-sensitive, so the
// scheme file and the list must both spell it this way.
void BBMgr_SKIP_OMAP4FX7500_Register();           // 228
void BBMgr_QMPBRCMECC_Register();               // 231
void BBMgr_MTK_WCT_V310_Register();               // 232
void BBMgr_MPF_MECC_Register();                   // 234
void BBMgr_Skip_MPF_BTSS_Register();              // 237
void BBMgr_ICERA_4bitECC_Register();              // 240
void BBMgr_Skip_With_ReedSolomonECC_Register();   // 242
void BBMgr_MBBS_MPF_Register();                   // 243
void BBMgr_Skip_SG_BBT_MPF_Register();            // 244
void BBMgr_Skip_BBT_Register();                   // 247
void BBMgr_MBBS_MPF_BCH4_Register();              // 249
void BBMgr_Skip_BCH24EC_Register();               // 251
void BBMgr_GMPF_NFC_IMX25_BBT_Register();         // 252
// The lower-case "with" is part of the name, while the functions numbered 242 and 278 are spelt
// "With".
void BBMgr_Skip_with_Check_image_ECC_Register();  // 254
void BBMgr_HarmanMPF_V3_Register();             // 256
void BBMgr_QualcommMPF_21_Enhance_Register();   // 266
void BBMgr_Skip_Avaya_Register();                 // 267
void BBMgr_Skip_SNS_Register();                   // 269
void BBMgr_GMPF_NFC_IMX27_BBT_Register();         // 270
void BBMgr_Skip_SG_BBT_MPF_V2_Register();         // 272
// Registered far behind None, by a function of its own. The two share no list entry, so the place
// of None at the head of the order says nothing about this one.
void BBMgr_None_IgnoreBB_Register();              // 273
void BBMgr_Skip_With_3ByteECC_Register();         // 278
void BBMgr_MarvellMPF_Register();                 // 283
void BBMgr_ST_SKIP_BBT_Register();                // 285
void BBMgr_Mixed_MM2012_Register();               // 287
void BBMgr_Skip_MTK8636_Register();               // 290
void BBMgr_HarmanMPF_V4_Register();             // 292
void BBMgr_QMP_with_Partial_OOB_Region_Register(); // 293
void BBMgr_HarmanMPF_V41_Register();            // 294
void BBMgr_MP_with_MX6BCH_ECC_Register();       // 296
void BBMgr_QMP_v21_En_with_BB_Limitation_Register(); // 298
void BBMgr_SkipWithECC_Register();                // 299
// The highest number, and the last call before the null ends the walk. A scheme numbered above 303
// would be declared below this line and entered between this function and the null. It must take
// no arguments and return void, since only such a function converts to BBSchemeRegistration. The
// table has room for kMaxBBQEntries query functions, so compare the length of the list with that
// limit when adding to it.
void BBMgr_Skip_SG_BBT_MPF_V2_2PBBT_Register();   // 303
