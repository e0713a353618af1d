/*
 * Turns raw fuzz bytes into a bounded scheme setup and writes seeds in the same layout. ReadHeader
 * folds each field into range, and ApplyHeader then puts the result on a setup whose geometry must
 * already be chosen. HeaderBytes goes the other way for seed files.
 */
#include "common/HarnessInput.h"

#include "common/FuzzCheck.h"

#include <algorithm>
#include <fstream>

namespace fuzzing {

// Asking for more than is left returns the shorter rest.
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
    // An empty mask would leave no socket present, so it becomes all four.
    if (!h.sockets)
        h.sockets = 0x0F;
    const unsigned n = in.U8() % 17;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned s = in.U8() % 4;
        h.bad.emplace_back(s, in.U16());
    }
    return h;
}

// Must follow ReadHeader's field order. A header reads back unchanged only with detection below 3,
// a nonzero 4-bit socket mask and at most 16 bad blocks.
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
    // Zero leaves the setting untouched.
    if (h.detection)
        setup.values["bad block detection"] = h.detection;
    devices.present = h.sockets;
    for (const auto& [s, b] : h.bad) {
        // Different numbers can fold onto one block: with 2048 blocks, 100 and 2148 both give 100,
        // hence the duplicate check.
        const std::uint32_t blk = b % setup.geometry.blocks;
        auto& list = devices.badBlocks[s];
        if (std::find(list.begin(), list.end(), blk) == list.end())
            list.push_back(blk);
    }
    for (auto& list : devices.badBlocks)
        std::sort(list.begin(), list.end());
}

// 1024 + 64 words of 16 bits make 2048 + 128 bytes.
bbtest::SchemeGeometry X16Twin() {
    bbtest::SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    return g;
}

std::vector<bbtest::SchemeGeometry> PatternGeometries() {
    bbtest::SchemeGeometry small;
    small.blocks = 128;
    small.maxBad = 8;
    return {bbtest::SchemeGeometry{}, X16Twin(), small};
}

bbtest::SchemeSetup PatternSetup(std::uint32_t scheme, const bbtest::SchemeGeometry& g) {
    constexpr std::uint32_t kImageBlocks = 16;
    bbtest::SchemeSetup s;
    s.uniqueId = scheme;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, kImageBlocks);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

bool SeedsAsked(int argc, char** argv, std::string& dir) {
    if (argc != 3 || std::string(argv[1]) != "--seeds")
        return false;
    dir = argv[2];
    return true;
}

void WriteSeed(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& data) {
    Require(data.size() <= 64 * 1024, "seed " + name + " holds " + std::to_string(data.size()) + " bytes");
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // A failed open also leaves the stream failed, so it is caught here.
    Require(bool(f), "cannot write seed " + dir + "/" + name);
}

} // namespace fuzzing
