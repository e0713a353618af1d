// The job steps and the engine operations they are built from. Each operation here
// gets its body with its job step; until then it reports "not supported" to the host.
#include "stdnand.h"

#include "LM_Phapi.h"

void StdNand::NotBuiltYet(u16 line) {
    ExcErrorMsg(ALG_ERR_NOT_SUPPORTED_E, line, STDNAND_FILE, nullptr);
}

// Program.
u32 StdNand::Program(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ProgStatusCheck() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::GetProgResult(u32, u32*, u32) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ProgramBlock_Std(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}

// Verify.
u32 StdNand::Verify(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::VerifyBlock_Std(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}

// Read.
u32 StdNand::Read(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}

// Erase and the blocks the scheme pre-programs.
u32 StdNand::Erase() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::EraseBlock(u32, u32*, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::PreProgVeriBlocks() {
    NotBuiltYet(__LINE__);
    return 0;
}

// Blank check.
u32 StdNand::BlankCheck() {
    NotBuiltYet(__LINE__);
    return 0;
}

// OTP area.
u32 StdNand::BlankCheckOTP() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ProgramOTP(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::VerifyOTP(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ReadOTP(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
