#include "CaughtRead.h"

bool SFValueGetCaught(BadBlockMgr& mgr, const char* name, u32* out, u16 line, const char* file) {
    // The host's report has been made when its unwinding arrives here; whatever it
    // carries, the scheme goes on without the value.
    try {
        mgr.SFValueGetPrivate(name, out, line, file);
        return true;
    } catch (...) {
        return false;
    }
}
