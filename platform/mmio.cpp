/*
 * Routes each bus access to the device mapped at its address and counts it. MapDevice and the
 * unmap calls change the list of ranges in g_map and then rebuild g_pieces, a table indexed by the
 * upper 16 bits of the address. Single accesses go through Read or Write, which throw BusFault
 * when no device answers. The 16-bit runs and WriteBlock first offer the work to the device whole
 * and fall back to single accesses when it declines.
 */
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

// Few ranges (processor, FPGA window, streamer), reached hundreds of millions of times
// a job: every 64 KiB of the address space has the one mapping that reaches into it, so
// an access costs one table look-up. A 64 KiB piece that two mappings share (none does
// today) is marked and searched.
constexpr unsigned kPieceShift = 16;
constexpr std::size_t kPieces = std::size_t{1} << (32 - kPieceShift);

// The default size of 0 matches no address, so Lookup passes both empty and shared pieces on to
// Search.
struct Piece {
    BusAddr base = 0;
    std::uint32_t size = 0;
    BusDevice* device = nullptr;
    bool shared = false;
};

std::vector<Mapping> g_map;
std::vector<Piece> g_pieces;
AccessCounts g_counts;

std::string FaultText(BusAddr addr, unsigned width, bool write) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "bus fault: %u-byte %s at 0x%08X", width, write ? "write" : "read",
                  unsigned(addr));
    return buf;
}

std::vector<std::size_t> g_piecesSet; // the pieces RebuildPieces filled in last

// Resets just the pieces the last build filled, so a change of mapping need not clear all 65536
// entries, then enters each mapping anew.
void RebuildPieces() {
    if (g_pieces.empty())
        g_pieces.resize(kPieces);
    for (std::size_t p : g_piecesSet)
        g_pieces[p] = Piece();
    g_piecesSet.clear();
    for (const Mapping& m : g_map) {
        // An empty range has no last byte: with base 0 the subtraction below would wrap and the
        // loop would run far past the table.
        if (m.size == 0)
            continue;
        const std::size_t first = m.base >> kPieceShift;
        // Base 0x10008000 with size 0x10000 ends at 0x10017FFF and so fills pieces 0x1000 and
        // 0x1001. The 64-bit sum lets a range end at the very top of the address space.
        const std::size_t last = (std::uint64_t(m.base) + m.size - 1) >> kPieceShift;
        for (std::size_t p = first; p <= last; ++p) {
            Piece& piece = g_pieces[p];
            g_piecesSet.push_back(p);
            // The second mapping in a piece leaves it without a device; the shared mark then stops
            // a third from claiming it as if it were free.
            if (piece.device != nullptr || piece.shared) {
                piece = Piece();
                piece.shared = true;
            } else {
                piece = {m.base, m.size, m.device, false};
            }
        }
    }
}

BusDevice* Search(BusAddr addr) {
    // One unsigned comparison tests both ends: an address below the base wraps to a value too
    // large to be less than the size.
    for (const Mapping& m : g_map)
        if (addr - m.base < m.size)
            return m.device;
    return nullptr;
}

// The device at addr, null where none answers.
inline BusDevice* Lookup(BusAddr addr) {
    // The table does not exist before the first rebuild, so until then each look-up goes to
    // Search.
    if (!g_pieces.empty()) {
        const Piece& piece = g_pieces[addr >> kPieceShift];
        if (addr - piece.base < piece.size)
            return piece.device;
    }
    return Search(addr);
}

inline BusDevice* Find(BusAddr addr, unsigned width, bool write) {
    if (BusDevice* device = Lookup(addr))
        return device;
    throw BusFault(addr, width, write);
}

// The count goes up before the look-up, so an access that faults is counted too.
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
        // Ranges that only touch are accepted, such as one ending at 0x2000 and one starting
        // there. The 64-bit sums keep an end of 2^32 from wrapping to 0.
        bool overlap = base < m.base + std::uint64_t(m.size) && m.base < base + std::uint64_t(size);
        if (overlap)
            throw std::logic_error(FaultText(base, 0, true) + ": range already mapped");
    }
    g_map.push_back({base, size, device});
    RebuildPieces();
}

void UnmapDevice(BusDevice* device) {
    g_map.erase(std::remove_if(g_map.begin(), g_map.end(),
                               [device](const Mapping& m) { return m.device == device; }),
                g_map.end());
    RebuildPieces();
}

void UnmapAll() {
    g_map.clear();
    RebuildPieces();
}

std::uint8_t Read8(BusAddr addr) { return std::uint8_t(Read(addr, 1)); }
std::uint16_t Read16(BusAddr addr) { return std::uint16_t(Read(addr, 2)); }
std::uint32_t Read32(BusAddr addr) { return Read(addr, 4); }
void Write8(BusAddr addr, std::uint8_t value) { Write(addr, 1, value); }
void Write16(BusAddr addr, std::uint16_t value) { Write(addr, 2, value); }
void Write32(BusAddr addr, std::uint32_t value) { Write(addr, 4, value); }

void Write16Run(BusAddr addr, const std::uint16_t* values, std::size_t count) {
    if (count == 0)
        return;
    // A run the device cannot take whole (or no device) goes access by access, so a
    // fault shows where its single access would.
    BusDevice* device = Lookup(addr);
    // The device's run call bypasses Write, so its accesses are counted here; in the loop below
    // Write counts them.
    if (device != nullptr && device->BusWrite16Run(addr, values, count)) {
        g_counts.writes += count;
        return;
    }
    for (std::size_t k = 0; k < count; ++k)
        Write(addr, 2, values[k]);
}

std::uint16_t WriteRead16Run(BusAddr out, BusAddr in, const std::uint16_t* values, std::size_t count) {
    if (count == 0)
        return 0;
    BusDevice* device = Lookup(out);
    std::uint16_t reads = 0;
    // Both ports must belong to one device, since a single call has to keep the writes and reads
    // interleaved.
    if (device != nullptr && device == Lookup(in) &&
        device->BusWriteRead16Run(out, in, values, count, reads)) {
        g_counts.writes += count;
        g_counts.reads += count;
        return reads;
    }
    for (std::size_t k = 0; k < count; ++k) {
        Write(out, 2, values[k]);
        reads |= std::uint16_t(Read(in, 2));
    }
    return reads;
}

// A bit in both masks ends as 1: 0x00FF with clear 0x000F and set 0x0001 becomes 0x00F1.
void Modify16(BusAddr addr, std::uint16_t clear, std::uint16_t set) {
    Write16(addr, std::uint16_t((Read16(addr) & ~clear) | set));
}

void Modify32(BusAddr addr, std::uint32_t clear, std::uint32_t set) {
    Write32(addr, (Read32(addr) & ~clear) | set);
}

// Shifting the word apart stores 0x11223344 as 11 22 33 44 whatever the host's byte order. Six
// bytes take one 32-bit read and two byte reads.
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
    const std::size_t words = bytes / 4;
    // The run must not wrap past the top address, and its first and last bytes must reach the same
    // device. For 10 bytes that checks dst and dst + 7; the two tail bytes go out singly. If the
    // device declines, i is still 0 and the loop writes the words one by one.
    if (words != 0 && std::uint64_t(dst) + 4 * words - 1 <= 0xFFFFFFFFu) {
        BusDevice* device = Lookup(dst);
        if (device != nullptr && device == Lookup(BusAddr(dst + 4 * words - 1)) &&
            device->BusWrite32Run(dst, in, words)) {
            g_counts.writes += words;
            i = 4 * words;
        }
    }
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
