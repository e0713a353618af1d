// The job steps and the engine operations they are built from. Each operation here
// gets its body with its job step; until then it reports "not supported" to the host.
#include "stdnand.h"

#include "LM_Phapi.h"

void StdNand::NotBuiltYet(u16 line) {
    ExcErrorMsg(ALG_ERR_NOT_SUPPORTED_E, line, STDNAND_FILE, nullptr);
}

// Power up, identification and the bad-block hand-over.
u32 StdNand::PowerUp() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::PowerDown() {
    NotBuiltYet(__LINE__);
    return 0;
}
void StdNand::SetUpPrePowerUp() {
    NotBuiltYet(__LINE__);
}
void StdNand::SetUpPostPowerUp() {
    NotBuiltYet(__LINE__);
}
bool StdNand::IDCheck() {
    NotBuiltYet(__LINE__);
    return false;
}
bool StdNand::IDCheckNoDieSwitch(char*) {
    NotBuiltYet(__LINE__);
    return false;
}

// Dies, sockets and block translation.
u32 StdNand::BlockNumTranslate(u32, u32*, u32*, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}
u8 StdNand::MisCompare(AlgorithmTypes::DEV_OP_E, u8, u32, u16) {
    NotBuiltYet(__LINE__);
    return 0;
}
bool StdNand::CheckDieExist(u32, u32*) {
    NotBuiltYet(__LINE__);
    return false;
}
bool StdNand::SwitchToDie(u32, u32*) {
    NotBuiltYet(__LINE__);
    return false;
}
u32 StdNand::Protect() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::VerifySecProt() {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ReadSecProt() {
    NotBuiltYet(__LINE__);
    return 0;
}

// Bad-block mark pages.
int StdNand::GetBBMarkPages(int) {
    NotBuiltYet(__LINE__);
    return 0;
}
int StdNand::GetRealBBMarkPage(int, int) {
    NotBuiltYet(__LINE__);
    return 0;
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
void StdNand::PreProgVeriBlocksFlagRestore() {
    NotBuiltYet(__LINE__);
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
