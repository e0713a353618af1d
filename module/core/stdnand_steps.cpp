// The engine operations of the road still to come: the streaming road. Until it is
// built it reports "not supported" to the host.
#include "stdnand.h"

#include "LM_Phapi.h"

void StdNand::NotBuiltYet(u16 line) {
    ExcErrorMsg(ALG_ERR_NOT_SUPPORTED_E, line, STDNAND_FILE, nullptr);
}

// The streaming road.
u32 StdNand::PV_SB(ImagePageInfo&, AlgorithmTypes::DEV_OP_E) {
    NotBuiltYet(__LINE__);
    return 0;
}
