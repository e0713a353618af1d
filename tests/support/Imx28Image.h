// The setups of "Generic MPF NFC IMX28 BBT" (281) in its tests: the boot partitions as
// host parameters on a small device, the pattern image over the whole device with a valid
// FCB page (block 0 page 0: its checksum at 12, the parity of bytes 12-523 from 524) and,
// pages permitting, the targets' DBBT page (block 4 page 0: "DBBT" at 14).
#pragma once

#include "module/partition/PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "badblock/codes/Imx28BootCodes.h"

#include <cstring>
#include <string>
#include <vector>

namespace imx28 {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;
using parttest::Part;

inline constexpr u32 kImx28 = 281;
inline constexpr u32 kDbbtBlock = 4;

inline SchemeGeometry Small(u32 pages = 8) {
    SchemeGeometry g = parttest::Small(64, 16);
    g.pagesPerBlock = pages;
    return g;
}

inline u8* ImagePage(SchemeSetup& s, u32 blk, u32 page) {
    return s.image.data() + (u64(blk) * s.geometry.pagesPerBlock + page) * s.geometry.PageBytes();
}

// The pattern image with a valid FCB page and (pages permitting) the targets' DBBT page.
inline SchemeSetup Imx28Setup(const std::vector<Part>& parts, SchemeGeometry g = Small(),
                              u32 dbbtCreate = 1) {
    SchemeSetup s;
    s.uniqueId = kImx28;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.values["iMX DBBT Create?"] = dbbtCreate;
    s.image = bbtest::PatternImage(g, g.blocks);
    const u32 bytes = g.PageBytes();
    u8* fcb = ImagePage(s, 0, 0);
    StoreLE32(fcb + 12, Imx28CheckSum(fcb, 16, 508));
    for (u32 i = 0; i < 512; ++i)
        fcb[524 + i] = Imx28FcbParity(fcb[12 + i]);
    u8* dbbt = ImagePage(s, kDbbtBlock, 0);
    std::memset(dbbt, 0, bytes);
    std::memset(dbbt, 0xFF, 10);
    std::memcpy(dbbt + 14, "DBBT", 4);
    dbbt[2048] = 0xFF;
    return s;
}

// The boot partitions of most cases: the FCB and DBBT blocks, the firmware, the rest.
inline const std::vector<Part> kParts = {{0, 7, 8}, {8, 19, 12}, {20, 63, 30}};

// The chip-ID page in block 20: blocks of one page and windows of one block, no
// DBBT, the signature the host gives over the page's first 32 bytes.
inline constexpr u32 kChipIdSector = 20;
inline SchemeSetup ChipIdSetup(const std::string& signature) {
    SchemeSetup s = Imx28Setup({{0, 7, 8}, {8, 31, 20}}, Small(1), 0);
    s.windowBlocks = 1;
    s.values["ChipID-Programming"] = 1;
    s.values["ChipID-Sector"] = kChipIdSector;
    s.texts["SIGNATURE"] = signature;
    return s;
}

} // namespace imx28
