// The 3-byte chunk codes of the Xilinx and MPC8313 controllers' table pages: line and
// column parities of one 512-byte chunk in each controller's bit order.
#pragma once

#include "badblock/codes/Hamming.h"

// 512 bytes at data + offset to 3 bytes at code, low byte first: bits 0-11 the even half
// (CP0, CP2, CP4, LP00, LP02 .. LP16), bits 12-23 the odd half (CP1, CP3, CP5, LP01 ..
// LP17); complemented when the chunk holds an even number of bytes of odd bit parity.
void Compute512_Xil(const u8* data, u8* code, int offset, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kXilinxPlacement;
// The framework's 3-byte sector code (kEccGen3Placement, SmartMedia order) over data +
// offset, always complemented, low byte first.
void Compute512_MPC8313(const u8* data, u8* code, int offset, CODE_FORM_E form = CODE_FORM_TABLE);
