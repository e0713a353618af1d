/*
 * Finds a registered scheme by id, constructs it from a parameter record and later gives it back.
 * Build looks up the entry, gets its name, logs it and constructs, in that order. A failed step
 * raises an error and returns null, so a caller that regains control must test the pointer.
 */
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
    // Logged before construction, so the log names the scheme even if building it fails.
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
    api->EventLogPost(line);
    BadBlockMgr* scheme = nullptr;
    if (!BadBlockMgr::BBSchemeContruct(entry, params, &scheme)) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Error, BBM not contructed");
        return nullptr;
    }
    return scheme;
}

BadBlockMgr::BB_SCHEME_PARAMS OwnParams(const BadBlockMgr& m) {
    // The braces fill the record by position, so the order here must follow the order of its
    // fields.
    return {m.m_dev_blocks,       m.m_img_blocks,     m.m_blk_sz_pages, m.m_blk_bad_max,
            m.m_page_size,        m.m_spare_sz_words, m.m_prog_api_p,   u8(m.m_dev_width_bits),
            m.m_die_area_start,   m.m_die_data_start, m.m_die_area_end, m.m_die_data_end,
            m.m_dev_max_data_size};
}

void Release(BadBlockMgr*& scheme) {
    if (scheme)
        scheme->DeleteObj();
    scheme = nullptr;
}

} // namespace SubScheme
