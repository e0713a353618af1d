#include "mmio.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {
namespace {

struct Mapping {
    BusAddr base;
    std::uint32_t size;
    BusDevice* device;
};

// Few ranges (processor, FPGA window, streamer); a linear scan with the last hit
// first is cheaper than anything clever.
std::vector<Mapping> g_map;
std::size_t g_last = 0;
AccessCounts g_counts;

std::string FaultText(BusAddr addr, unsigned width, bool write) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "bus fault: %u-byte %s at 0x%08X", width, write ? "write" : "read",
                  unsigned(addr));
    return buf;
}

BusDevice* Find(BusAddr addr, unsigned width, bool write) {
    if (g_last < g_map.size()) {
        const Mapping& m = g_map[g_last];
        if (addr - m.base < m.size)
            return m.device;
    }
    for (std::size_t i = 0; i < g_map.size(); ++i) {
        if (addr - g_map[i].base < g_map[i].size) {
            g_last = i;
            return g_map[i].device;
        }
    }
    throw BusFault(addr, width, write);
}

std::uint32_t Read(BusAddr addr, unsigned width) {
    ++g_counts.reads;
    return Find(addr, width, false)->BusRead(addr, width);
}

void Write(BusAddr addr, unsigned width, std::uint32_t value) {
    ++g_counts.writes;
    Find(addr, width, true)->BusWrite(addr, width, value);
}

} // namespace

BusFault::BusFault(BusAddr a, unsigned width, bool write)
    : std::runtime_error(FaultText(a, width, write)), addr(a) {}

void MapDevice(BusAddr base, std::uint32_t size, BusDevice* device) {
    for (const Mapping& m : g_map) {
        bool overlap = base < m.base + std::uint64_t(m.size) && m.base < base + std::uint64_t(size);
        if (overlap)
            throw std::logic_error(FaultText(base, 0, true) + ": range already mapped");
    }
    g_map.push_back({base, size, device});
}

void UnmapDevice(BusDevice* device) {
    g_map.erase(std::remove_if(g_map.begin(), g_map.end(),
                               [device](const Mapping& m) { return m.device == device; }),
                g_map.end());
    g_last = 0;
}

void UnmapAll() {
    g_map.clear();
    g_last = 0;
}

std::uint8_t Read8(BusAddr addr) { return std::uint8_t(Read(addr, 1)); }
std::uint16_t Read16(BusAddr addr) { return std::uint16_t(Read(addr, 2)); }
std::uint32_t Read32(BusAddr addr) { return Read(addr, 4); }
void Write8(BusAddr addr, std::uint8_t value) { Write(addr, 1, value); }
void Write16(BusAddr addr, std::uint16_t value) { Write(addr, 2, value); }
void Write32(BusAddr addr, std::uint32_t value) { Write(addr, 4, value); }

void Modify16(BusAddr addr, std::uint16_t clear, std::uint16_t set) {
    Write16(addr, std::uint16_t((Read16(addr) & ~clear) | set));
}

void Modify32(BusAddr addr, std::uint32_t clear, std::uint32_t set) {
    Write32(addr, (Read32(addr) & ~clear) | set);
}

void ReadBlock(BusAddr src, void* dst, std::size_t bytes) {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        std::uint32_t w = Read32(src + BusAddr(i));
        out[i] = std::uint8_t(w >> 24);
        out[i + 1] = std::uint8_t(w >> 16);
        out[i + 2] = std::uint8_t(w >> 8);
        out[i + 3] = std::uint8_t(w);
    }
    for (; i < bytes; ++i)
        out[i] = Read8(src + BusAddr(i));
}

void WriteBlock(BusAddr dst, const void* src, std::size_t bytes) {
    const auto* in = static_cast<const std::uint8_t*>(src);
    std::size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        std::uint32_t w = (std::uint32_t(in[i]) << 24) | (std::uint32_t(in[i + 1]) << 16) |
                          (std::uint32_t(in[i + 2]) << 8) | std::uint32_t(in[i + 3]);
        Write32(dst + BusAddr(i), w);
    }
    for (; i < bytes; ++i)
        Write8(dst + BusAddr(i), in[i]);
}

AccessCounts Accesses() { return g_counts; }
void ResetAccesses() { g_counts = AccessCounts(); }

} // namespace platform
