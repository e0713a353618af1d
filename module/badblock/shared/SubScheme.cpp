#include "SubScheme.h"

#include <cstdio>

namespace SubScheme {

namespace {
constexpr u32 kLine = 128;
}

BadBlockMgr* Build(BadBlockMgr::BB_SCHEME_PARAMS* params, int id, const ErrorSite& site) {
    FlashProgAPI* api = params->prog_api_p;
    BadBlockMgr::BBQ_Ptr entry = nullptr;
    char line[kLine];
    if (!BadBlockMgr::GetBBSchemeCallBack(id, &entry)) {
        // The engine's own message with an empty parameter name: two blanks.
        std::snprintf(line, sizeof line, "%s ID=0x%2X", "Unsupported ", unsigned(id));
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, line);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BadBlockMgr::BBSchemeGetName(entry, &name)) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Error, BBM not contructed");
        return nullptr;
    }
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
    api->EventLogPost(line);
    BadBlockMgr* scheme = nullptr;
    if (!BadBlockMgr::BBSchemeContruct(entry, params, &scheme)) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Error, BBM not contructed");
        return nullptr;
    }
    return scheme;
}

} // namespace SubScheme
