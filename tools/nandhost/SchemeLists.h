// The bad blocks the job's scheme received at power-up, as the scheme itself keeps
// them: its list of each socket (in the order they were reported, cut to the
// scheme's limit once a socket has more) and how many it was told of in all.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class QVAlgorithm;

namespace nandhost {

struct SchemeLists {
    bool known = false;                               // a scheme was built and initialised
    std::array<std::vector<std::uint32_t>, 4> listed; // by socket index
    std::array<std::uint32_t, 4> reported{};          // by socket index
};

// Read from the engine behind the algorithm object the handshake gave; nothing known
// when the algorithm is not the engine or has no initialised scheme.
SchemeLists ReadSchemeLists(QVAlgorithm* algorithm);

} // namespace nandhost
