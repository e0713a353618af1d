// The engine operations of the roads still to come: the page state machine's program,
// verify and blank check, and the streaming road. Until each is built it reports "not
// supported" to the host.
#include "stdnand.h"

#include "LM_Phapi.h"

void StdNand::NotBuiltYet(u16 line) {
    ExcErrorMsg(ALG_ERR_NOT_SUPPORTED_E, line, STDNAND_FILE, nullptr);
}

// The page state machine.
u32 StdNand::Program_SM(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::Verify_SM(ImagePageInfo&) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) {
    NotBuiltYet(__LINE__);
    return 0;
}
u32 StdNand::BlankCheck_SM() {
    NotBuiltYet(__LINE__);
    return 0;
}

// The streaming road.
u32 StdNand::PV_SB(ImagePageInfo&, AlgorithmTypes::DEV_OP_E) {
    NotBuiltYet(__LINE__);
    return 0;
}
