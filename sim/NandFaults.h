// Faults a simulated NAND die can be given, as plain settings. Blocks and pages are
// die-relative; columns are bus words within the page (main area first, then spare).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

constexpr std::uint32_t kNandAllPages = 0xFFFFFFFF;

// Program of the given page (or every page of the block) reports fail. Only the first
// wordsWritten words of the page buffer reach the array (0: the page stays as it was).
struct NandProgramFault {
    std::uint32_t block = 0;
    std::uint32_t page = kNandAllPages;
    std::uint32_t wordsWritten = 0;
};

// One bit of one word inverted on every read of the page through the bus; the stored
// page is not changed and direct reads see the stored value.
struct NandBitFlip {
    std::uint32_t block = 0;
    std::uint32_t page = 0;
    std::uint32_t column = 0;
    unsigned bit = 0;
};

// A block that goes bad during the job: program and erase operations on it are counted
// from 1, and operation failFromOperation and every later one fail (nothing written,
// nothing erased).
struct NandWearOut {
    std::uint32_t block = 0;
    std::uint32_t failFromOperation = 1;
};

struct NandFaults {
    // Factory bad blocks carry markValue at spare word markSpareColumn of each page in
    // markPages, as a factory leaves them. Erasing such a block fails and leaves it as it
    // is, so the marks survive, unless factoryMarksErasable: then the erase works as on
    // any block and the marks are gone, as on devices that let a bad block be erased.
    // Programming works either way (it can only clear more bits).
    std::vector<std::uint32_t> factoryBadBlocks;
    std::uint16_t markValue = 0x0000;
    std::uint32_t markSpareColumn = 0;
    std::vector<std::uint32_t> markPages{0, 1};
    bool factoryMarksErasable = false;

    std::vector<NandProgramFault> programFailures;
    std::vector<std::uint32_t> eraseFailBlocks; // erase reports fail, block untouched
    std::vector<NandBitFlip> bitFlips;
    std::vector<NandWearOut> wearOuts;

    bool emptySocket = false; // Present() false; the die drives nothing
    bool neverReady = false;  // status and R/B never show ready
};

} // namespace sim
