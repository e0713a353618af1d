// The job steps and the engine operations they are built from. Each operation here
// gets its body with its job step; until then it reports "not supported" to the host.
#include "stdnand.h"

#include "LM_Phapi.h"

void StdNand::NotBuiltYet(u16 line) {
    ExcErrorMsg(ALG_ERR_NOT_SUPPORTED_E, line, STDNAND_FILE, nullptr);
}

// Program.
u32 StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}

u32 StdNand::Program_SM(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}

// Verify: the roads still to come.
u32 StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}

u32 StdNand::Verify_SM(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}

// The streaming road.
u32 StdNand::PV_SB(ImagePageInfo&, AlgorithmTypes::DEV_OP_E) {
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
    // Every program's first pass comes through here: only a scheme that asks for
    // blocks of its own is refused until they can be written.
    if (m_bb_mgr_p->GetNumBlocksPreProg() > 0)
        NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::EraseFullDevice() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::EraseUsingBBM() {
    NotBuiltYet(__LINE__);
    return 0;
}

// The bad-block writers of the first program.
void StdNand::WriteNewBadBlocks() {
    NotBuiltYet(__LINE__);
}
void StdNand::FillBadBlock() {
    NotBuiltYet(__LINE__);
}
void StdNand::MarkBadBlock() {
    NotBuiltYet(__LINE__);
}

// Blank check.
u32 StdNand::BlankCheck() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::BlankCheck_Std() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::BlankCheck_SM() {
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
