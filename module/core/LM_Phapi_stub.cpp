/*
 * Gives registration, buffer release and error reports empty bodies, so calling them has no
 * effect.
 */
#include "LM_Phapi.h"
void LM_Phapi::LMRegisterAPI(FlashProgAPI*) {}
void LM_Phapi::AlignedBufFree(void*) {}
void LM_Phapi::ExceptionThrow(u32, u16, const char*, const char*) {}
