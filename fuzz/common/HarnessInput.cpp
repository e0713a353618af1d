#include "common/HarnessInput.h"

#include "common/FuzzCheck.h"

#include <algorithm>
#include <fstream>

namespace fuzzing {

std::vector<std::uint8_t> ByteReader::Bytes(std::size_t n) {
    n = std::min(n, Left());
    std::vector<std::uint8_t> out(m_p, m_p + n);
    m_p += n;
    return out;
}

HarnessHeader ReadHeader(ByteReader& in) {
    HarnessHeader h;
    h.row = in.U8();
    h.geometry = in.U8();
    h.detection = in.U8() % 3;
    h.sockets = in.U8() & 0x0F;
    if (!h.sockets)
        h.sockets = 0x0F;
    const unsigned n = in.U8() % 17;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned s = in.U8() % 4;
        h.bad.emplace_back(s, in.U16());
    }
    return h;
}

std::vector<std::uint8_t> HeaderBytes(const HarnessHeader& h) {
    std::vector<std::uint8_t> out{h.row, h.geometry, h.detection, h.sockets, std::uint8_t(h.bad.size())};
    for (const auto& [s, b] : h.bad) {
        out.push_back(std::uint8_t(s));
        out.push_back(std::uint8_t(b >> 8));
        out.push_back(std::uint8_t(b));
    }
    return out;
}

void ApplyHeader(const HarnessHeader& h, bbtest::SchemeSetup& setup, bbtest::SchemeDevices& devices) {
    if (h.detection)
        setup.values["bad block detection"] = h.detection;
    devices.present = h.sockets;
    for (const auto& [s, b] : h.bad) {
        const std::uint32_t blk = b % setup.geometry.blocks;
        auto& list = devices.badBlocks[s];
        if (std::find(list.begin(), list.end(), blk) == list.end())
            list.push_back(blk);
    }
    for (auto& list : devices.badBlocks)
        std::sort(list.begin(), list.end());
}

void WriteSeed(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& data) {
    Require(data.size() <= 64 * 1024, "seed " + name + " holds " + std::to_string(data.size()) + " bytes");
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    Require(bool(f), "cannot write seed " + dir + "/" + name);
}

} // namespace fuzzing
