// The hand-over of the schemes that keep block maps: the framework's BadBlocksReadNotify
// (its acceptance check of the bad-block lists) and, only when that passed, `map`
// rebuilding the scheme's maps from the lists. The answer is the check's, or map's where
// map gives one.
#pragma once

#include "badblock/BadBlockMgr.h"

#include <type_traits>

template <class Map> int CheckedThenMapped(BadBlockMgr& mgr, Map map) {
    const int result = mgr.BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    if constexpr (std::is_void_v<decltype(map())>) {
        map();
        return 0;
    } else {
        return map();
    }
}
