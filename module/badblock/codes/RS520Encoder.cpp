/*
 * Copies the shared code's field and generator; g entries beyond a shorter generator stay zero.
 */
#include "badblock/codes/RS520Encoder.h"

RS520Encoder::RS520Encoder() : n(520), k(512), t(4), g{}, field(Rs520Code().Field()) {
    const std::vector<u32>& generator = Rs520Code().Generator();
    for (u32 i = 0; i < 9 && i < generator.size(); ++i)
        g[i] = generator[i];
}
