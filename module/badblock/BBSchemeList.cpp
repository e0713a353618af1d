// The module's scheme order. The registry takes its table order from this list alone,
// so it is the same on every build whatever order the linker gives the files' static
// initialisers; and since the list names every registration function, every scheme
// file is linked in whenever the registry is.
//
// Order: "None", "Skip Bad Blocks", then the other scheme files in their fixed order.
// A scheme file is entered here when it joins the module, at its place in that order.
#include "BBSchemeList.h"

const BBSchemeRegistration g_BBSchemeList[] = {
    BBMgr_None_Register,
    BBMgr_Skip_Register,
    nullptr,
};
