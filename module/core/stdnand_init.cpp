// The engine's first job step and the queries that need the controller interface.
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"

// Comes with the initialisation job step.
u32 StdNand::Initialize() {
    NotBuiltYet(__LINE__);
    return 0;
}

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out)
        *out = nullptr;
    if (query == AlgorithmTypes::SUPPORT_IMAGE_PAGING)
        return true;
    if (query != AlgorithmTypes::SUPPORT_SUPER_BOOST || bDisable_SB)
        return false;
    // Whether the streaming road exists is the controller's to say; before Initialize
    // has built it there is nobody to ask.
    if (!m_pNandAPI) {
        ExcErrorMsg(ALG_ERR_INVALID_REQ_E, 1436, STDNAND_FILE, nullptr);
        return false;
    }
    return m_pNandAPI->IsSBSupported();
}
