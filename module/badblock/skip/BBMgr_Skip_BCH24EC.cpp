/*
 * Registers a scheme that adds only a factory and a destructor trace to the inherited skip
 * placement, so a change in the base changes it too.
 */
#include "badblock/skip/BBMgr_Skip_BCH24EC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

BB_SCHEME_FILE(BBMgr_Skip_BCH24EC_Register, "Skip BCH24-EC", 251, "..\\BBMgr_Skip_BCH24EC",
               BBMgr_Skip_BCH24EC::Construct)

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() {
    ose::dbgprintf("BBMgr_Skip_BCH24EC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_BCH24EC>(p);
}
