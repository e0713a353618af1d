// The module's scheme order. The registry takes its table order from this list alone,
// so it is the same on every build whatever order the linker gives the files' static
// initialisers; and since the list names every registration function, every scheme
// file is linked in whenever the registry is.
//
// Order: "None", "Skip Bad Blocks", then the other scheme files in their fixed order.
// A scheme file is entered here when it joins the module, at its place in that order.
#include "BBSchemeList.h"

// Start-up walks this array from the front and calls one registration function after another until
// it meets the null; by the pattern in BBRegistry.h, a call hands that file's query function to
// BadBlockMgr::AddBBScheme. Position decides when a scheme registers, not the number beside it:
// BBMgr_Qualcomm is numbered 6 yet runs third. A namespace-scope const array has internal linkage
// by default, and the extern declaration in BBSchemeList.h makes this one visible to other files,
// so that include must stay. Keep the null last: users of the extern declaration see no array
// size, and an entry placed after it would never run.
const BBSchemeRegistration g_BBSchemeList[] = {
    BBMgr_None_Register,
    BBMgr_Skip_Register,
    BBMgr_Qualcomm_Register,                   // 6
    BBMgr_QualcommEFS_Register,                // 9
    BBMgr_1000_Logical_Block_Skip_Register,    // 21
    BBMgr_Thales_Nav_Skip_Register,            // 23
    BBMgr_QualcommMPF_Register,                // 26
    BBMgr_GBBM2_UPCB_Register,                 // 28
    BBMgr_GBBM2_Register,                      // 33
    BBMgr_Skip_PalmOne_Register,               // 39
    BBMgr_QualcommSkipEFS_Register,            // 43
    BBMgr_Voicemate2_Register,                 // 51
    BBMgr_MODE4_Register,                      // 53
    BBMgr_1000_Logical_Block_Skip_2_Register,  // 54
    BBMgr_Qualcomm6280EFS_Register,            // 56
    BBMgr_Skip_BBMark_Register,                // 60
    BBMgr_Voicemate2_1_27_Register,            // 65
    BBMgr_Skip_Partition_Register,             // 66
    BBMgr_MODE5_Register,                      // 72
    BBMgr_Datalight_v3_Register,           // 76
    BBMgr_GBBM2_PIA_RFS121_Register,           // 77
    BBMgr_Skip_DPS_Register,                   // 84
    BBMgr_BH200_Broadcom_Register,              // 86
    BBMgr_Skip_Inventec_Register,              // 88
    BBMgr_Palm_MultiPartition_Register,         // 93
    BBMgr_Skip_RGB_Register,                   // 94
    BBMgr_Skip_MLC_Register,                   // 98
    BBMgr_MTK_Register,                        // 99
    BBMgr_Marvell_Register,                    // 105
    BBMgr_Skip_PrivateArea_Register,           // 107
    BBMgr_Monahans_Register,                   // 108
    BBMgr_SAM_PocketMory_Register,             // 111
    BBMgr_X_Loader_Skip_Register,              // 114
    BBMgr_QualcommMPF_21_Register,             // 115
    BBMgr_GenericMPF_Register,                 // 116
    BBMgr_L5000_MPF_BBT_Register,              // 117
    BBMgr_PantechH9_Skip_Register,             // 118
    BBMgr_Skip_Partition_OMAP_boot_Register,   // 120
    BBMgr_NFC_ECC_Multiple_Partition_Register, // 129
    BBMgr_Skip_MX31_Register,                  // 134
    BBMgr_InfinionMPF_Register,                // 136
    BBMgr_Skip_MLC2_Register,                  // 138
    BBMgr_Skip_MLC3_Register,                  // 139
    BBMgr_ReadBack_Register,                   // 140
    BBMgr_TI_XL_FFX3_Register,             // 141
    BBMgr_Datalight_v3_MVECC_Register,     // 142
    BBMgr_EMP_SDKR2A_Register,                 // 146
    BBMgr_MTK_WSP_Register,                    // 148
    BBMgr_Skip_Partition_NO_OMAP_boot_Register, // 149
    BBMgr_Magellan_Nav_Skip_Register,          // 150
    BBMgr_ICERA_Register,                      // 152
    BBMgr_SkipMPF_MLC_Register,                // 153
    BBMgr_HumaxHDRMPF_Register,                // 154
    BBMgr_MixedStyleMPF_Register,              // 156
    BBMgr_MTK_FDM45_Register,                  // 157
    BBMgr_NFC_GMPF_LinBBT_Register,            // 160
    BBMgr_Skip_HCC_EFFS_Register,              // 166
    BBMgr_HarmanMPF_V21_Register,               // 167
    BBMgr_GMPF_NFC_IMX_ECC_BBT_Register,       // 173
    BBMgr_Skip_MLC4_Register,                  // 176
    BBMgr_Skip_MX51_Register,                  // 177
    BBMgr_MTK_WCT_Register,                    // 178
    BBMgr_Skip_Atmel_Largepage_Register,       // 181
    BBMgr_NC_L300_04_Register,                  // 182
    BBMgr_Skip_Partition_Table_Register,       // 183
    BBMgr_MPF_Uboot_Register,                  // 184
    BBMgr_MTK_WCT_V306_Register,               // 185
    BBMgr_Skip_MLC5_Register,                  // 186
    BBMgr_HarmanMPF_Register,                  // 190
    BBMgr_Skip_Monahans_ECC_Register,          // 192
    BBMgr_RBA4BCM_Register,                    // 193
    BBMgr_Skip_iMX51_2Kpage_Register,          // 197
    BBMgr_PhoenixSkipType_Register,             // 203
    BBMgr_Block0Only_Register,                 // 209
    BBMgr_Datalight_v41_Register,          // 210
    BBMgr_Datalight_v41_OMAP_Register,     // 212
    BBMgr_MTK_MTD_MP_Register,                 // 213
    BBMgr_Skip_Partition_V21_Register,         // 215
    BBMgr_Skip_MPF_OMAP_Register,              // 217
    BBMgr_HyundaiTelecom_Register,             // 218
    BBMgr_QMPwithSpecialBBM_Register,          // 219
    BBMgr_GMPF_NFC_IMX35_BBT_Register,         // 220
    BBMgr_HarmanMPF_V2_Register,               // 221
    BBMgr_BootRom_Register,                    // 225
    BBMgr_Skip_SG_BBT_Register,                // 227
    BBMgr_SKIP_OMAP4FX7500_Register,           // 228
    BBMgr_QMPBRCMECC_Register,                  // 231
    BBMgr_MTK_WCT_V310_Register,               // 232
    BBMgr_MPF_MECC_Register,                   // 234
    BBMgr_Skip_MPF_BTSS_Register,              // 237
    BBMgr_MTK_Android_NAND_6516_Register,      // 238
    BBMgr_ICERA_4bitECC_Register,              // 240
    BBMgr_Skip_With_ReedSolomonECC_Register,   // 242
    BBMgr_MBBS_MPF_Register,                   // 243
    BBMgr_Skip_SG_BBT_MPF_Register,            // 244
    BBMgr_Skip_BBT_Register,                   // 247
    BBMgr_Monahans_with_BCH_ECC_Register,      // 248
    BBMgr_MBBS_MPF_BCH4_Register,              // 249
    BBMgr_Skip_BCH24EC_Register,               // 251
    BBMgr_GMPF_NFC_IMX25_BBT_Register,         // 252
    BBMgr_Skip_with_Check_image_ECC_Register,  // 254
    BBMgr_HarmanMPF_V3_Register,                // 256
    BBMgr_MPF_IECC_Register, // 257
    BBMgr_Skip_MixedECC_Register, // 259
    BBMgr_Skip_ECC_BL_Register, // 261
    BBMgr_Samsung_GBBM2_XSR_Register,          // 262
    BBMgr_Visteon_Register, // 265
    BBMgr_QualcommMPF_21_Enhance_Register,      // 266
    BBMgr_Skip_Avaya_Register,                 // 267
    BBMgr_Skip_SNS_Register,                   // 269
    BBMgr_GMPF_NFC_IMX27_BBT_Register,         // 270
    BBMgr_Skip_SG_BBT_MPF_V2_Register,         // 272
    BBMgr_None_IgnoreBB_Register,              // 273
    BBMgr_RBA_LGE25_Register,                  // 275
    BBMgr_Visteon_UBI_Register, // 276
    BBMgr_RBA_LGE14_Register,                  // 277
    BBMgr_Skip_With_3ByteECC_Register,         // 278
    BBMgr_QualcommMPF_21_FlashFX_Pro_4_Register, // 279
    BBMgr_RBA_LGE22_Register,                  // 280
    BBMgr_GMPF_NFC_IMX28_BBT_Register,         // 281
    BBMgr_MarvellMPF_Register,                 // 283
    BBMgr_MPF_DaVinci_Register,                // 284
    BBMgr_ST_SKIP_BBT_Register,                // 285
    BBMgr_Mixed_MM2012_Register,               // 287
    BBMgr_GMPF_Xilinx_ECC_BBT_Register,        // 289
    BBMgr_Skip_MTK8636_Register,               // 290
    BBMgr_GMPF_MPC8313_ECC_BBT_Register,       // 291
    BBMgr_HarmanMPF_V4_Register,                // 292
    BBMgr_QMP_with_Partial_OOB_Region_Register, // 293
    BBMgr_HarmanMPF_V41_Register,               // 294
    BBMgr_Skip_With_3ByteSAMECC_Register, // 295
    BBMgr_MP_with_MX6BCH_ECC_Register,          // 296
    BBMgr_QMP_v21_En_with_BB_Limitation_Register, // 298
    BBMgr_SkipWithECC_Register,                // 299
    BBMgr_MP_BBT_with_12BitECC_Register,       // 302
    BBMgr_Skip_SG_BBT_MPF_V2_2PBBT_Register,   // 303
    nullptr,
};
