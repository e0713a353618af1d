// The framing every scheme-harness target's input starts with (numbers big-endian):
//   u8 row       row of the target's scheme table (taken modulo its length)
//   u8 geometry  which of the row's geometries (modulo their count)
//   u8 detection the host's "bad block detection" (modulo 3; 0 leaves it unset)
//   u8 sockets   sockets in the run, a bit per socket index (0: all four)
//   u8 n         factory bad blocks that follow (modulo 17)
//   n x { u8 socket index (modulo 4), u16 block (modulo the geometry's blocks) }
// then the target's own body.
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}
    std::uint8_t U8() { return m_p < m_end ? *m_p++ : 0; }
    std::uint16_t U16() { return std::uint16_t(U8() << 8 | U8()); }
    std::uint32_t U32() { return std::uint32_t(U16()) << 16 | U16(); }
    std::vector<std::uint8_t> Bytes(std::size_t n);
    std::vector<std::uint8_t> Rest() { return Bytes(Left()); }
    std::size_t Left() const { return std::size_t(m_end - m_p); }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

struct HarnessHeader {
    std::uint8_t row = 0, geometry = 0, detection = 0, sockets = 0x0F;
    std::vector<std::pair<unsigned, std::uint32_t>> bad; // socket index, block (raw, unreduced)
};

HarnessHeader ReadHeader(ByteReader& in);
// The header's bytes, as a seed writes them.
std::vector<std::uint8_t> HeaderBytes(const HarnessHeader& h);

// Applies the header to a row's setup and devices: detection, the sockets in the run
// and the bad blocks (reduced to the device).
void ApplyHeader(const HarnessHeader& h, bbtest::SchemeSetup& setup, bbtest::SchemeDevices& devices);

// This device's x16 twin: 1024 + 64 words a page.
bbtest::SchemeGeometry X16Twin();
// The geometries of the pattern-image rows: this device, its x16 twin, a device of 128 blocks.
std::vector<bbtest::SchemeGeometry> PatternGeometries();
// A scheme's setup on a 16-block pattern image.
bbtest::SchemeSetup PatternSetup(std::uint32_t scheme, const bbtest::SchemeGeometry& g);

// Writes `data` as DIR/NAME (the seed builders).
void WriteSeed(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& data);
// "TARGET --seeds DIR": true, and `dir` set, when the target was started to write its seeds.
bool SeedsAsked(int argc, char** argv, std::string& dir);

} // namespace fuzzing
