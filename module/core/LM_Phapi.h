#pragma once
#include "FlashProgAPI.h"
struct LM_Phapi { static void LMRegisterAPI(FlashProgAPI*); static void AlignedBufFree(void*); static void ExceptionThrow(u32, u16, const char*, const char*); };
