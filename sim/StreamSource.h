// Where the FPGA's mass-storage streamer takes its sectors from: the host's image
// stream, read in order from wherever the host last put it.
#pragma once

#include <cstdint>

namespace sim {

class StreamSource {
public:
    virtual ~StreamSource() = default;
    // The next `bytes` of the stream into `out`; the stream moves on by as much.
    // Past the end of the image the stream reads as erased flash (0xFF).
    virtual void StreamRead(std::uint8_t* out, std::uint32_t bytes) = 0;
};

} // namespace sim
