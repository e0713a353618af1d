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

u32 StdNand::Program_Std(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::Program_SM(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::CheckBlockFreePages(ImagePageInfo&, u32) {
    NotBuiltYet(__LINE__);
    return 0;
}
void StdNand::CheckImageBadBlkmark(u32, u8**, BadBlockMgr::DATA_MODE_E, u32, u32, u16*) {
    NotBuiltYet(__LINE__);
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

u32 StdNand::Verify_Std(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::Verify_SM(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::PageVerifyGang(u32, u32, u8*, u32) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::PageVerifySet(u32, u32, u8**, u32) {
    NotBuiltYet(__LINE__);
    return 0;
}
u16 StdNand::ProcessVerifyBitFail(u32, u32, u16, int*) {
    NotBuiltYet(__LINE__);
    return 0;
}

// The streaming road.
u32 StdNand::PV_SB(ImagePageInfo&, AlgorithmTypes::DEV_OP_E) {
    NotBuiltYet(__LINE__);
    return 0;
}

// Read.
u32 StdNand::Read(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}

// Blank check on the page state machine.
u32 StdNand::BlankCheck_SM() {
    NotBuiltYet(__LINE__);
    return 0;
}
