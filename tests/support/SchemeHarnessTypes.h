// The records of the scheme harness: what a case sets up (geometry, host parameters,
// image, the devices in the sockets) and what comes back (per socket where each
// logical block landed and the page bytes the scheme handed out, the byte map, the
// host's selections, failures and logs).
#pragma once

#include "Types.h"
#include "badblock/BadBlockMgr.h"
#include "sim/Host.h"
#include "sim/HostException.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bbtest {

// The device as the engine describes it to the scheme; the defaults are this
// programmer's 2-Gbit x8 device.
struct SchemeGeometry {
    u32 blocks = 2048;
    u32 pagesPerBlock = 64;
    u32 mainWords = 2048;
    u32 spareWords = 128;
    u8 widthBits = 8;
    u32 maxBad = 40;    // the engine's limit; "BB: max allowed" below `blocks` replaces it
    u32 areaBlocks = 0; // blocks of the image area (img_blocks); 0 = `blocks`
    u32 dieAreaStart = 0, dieDataStart = 0, dieAreaEnd = 0, dieDataEnd = 0;
    u32 devMaxDataSize = 0;

    u32 WordBytes() const { return widthBits / 8u; }
    u32 PageWords() const { return mainWords + spareWords; }
    u32 MainBytes() const { return mainWords * WordBytes(); }
    u32 SpareBytes() const { return spareWords * WordBytes(); }
    u32 PageBytes() const { return PageWords() * WordBytes(); }
    u64 BlockBytes() const { return u64(pagesPerBlock) * PageBytes(); }
    u32 AreaBlocks() const { return areaBlocks ? areaBlocks : blocks; }
};

struct SchemeSetup {
    u32 uniqueId = 0; // the value of the scheme's selecting host parameter
    // The name of that parameter as the device record gives it; empty for this device,
    // whose record has none ("Bad block handling type").
    std::string paramName;
    SchemeGeometry geometry;
    // Host parameters, numbers and texts, set before the scheme is built.
    std::map<std::string, u32> values;
    std::map<std::string, std::string> texts;
    // Registry entries the case adds (the bench takes them out again at the end).
    std::vector<BadBlockMgr::BBQ_Ptr> registrations;
    // Anything else about the host (MisCompare policy, work space, information texts,
    // selections), applied after the parameters, before the scheme is built.
    std::function<void(sim::Host&)> configureHost;

    // The data image: pages of main then spare bytes, as the image stores them.
    std::vector<u8> image;
    // Logical blocks the host's windows cover; 0 = the image's blocks (a partial last
    // block counts; the window is padded with 0xFF).
    u32 walkBlocks = 0;
    // Blocks per window; 0 = the host firmware's default.
    u32 windowBlocks = 0;

    // Finish fails the test when memory did not come back, or when the harness found a
    // fault in what the scheme handed out (findings); a case that shows such a fault
    // on purpose turns the check off and reads the result.
    bool expectCleanMemory = true;
    bool expectNoFindings = true;
};

// The devices of one power-up.
struct SchemeDevices {
    u8 present = 0x0F; // socket indexes the host has in the run
    // Per socket index, the blocks whose factory mark the engine's scan finds.
    std::array<std::vector<u32>, 4> badBlocks;
    // Blocks that turn bad during the job: found by the power-down re-scan only.
    std::array<std::vector<u32>, 4> newBadAtPowerDown;
    // Pages the devices already hold (main then spare bytes), per socket index, keyed by
    // block and page; they stay until erased, like everything programmed.
    std::array<std::map<std::pair<u32, u32>, std::vector<u8>>, 4> pages;
};

// One page as the scheme handed it to one socket.
struct SchemePage {
    u32 logBlk = 0;
    u32 page = 0;
    u32 physBlk = 0;
    bool preProgrammed = false; // one of the scheme's blocks programmed before the image
    u32 words = 0;              // what NumWordsProgPerPageGet answered
    std::vector<u8> main;
    std::vector<u8> spare; // the bytes beyond the main area, as many as were written

    // Main then spare bytes, as the device holds the page.
    std::vector<u8> Whole() const {
        std::vector<u8> b = main;
        b.insert(b.end(), spare.begin(), spare.end());
        return b;
    }
};

struct SchemeSocket {
    bool present = false;       // in the run at power-up
    bool active = false;        // still in the run after the hand-over
    std::vector<u32> badBlocks; // bad in the engine's byte map (after the blocks to mark)
    std::vector<u32> listed;    // the scheme's own list of reported bad blocks
    u32 found = 0;              // bad blocks reported to it, listed or not
    // Physical block of every logical block below the larger of the scheme's counts.
    std::vector<u32> placement;
    std::vector<SchemePage> pages;      // in programming order
    std::vector<u32> erased;            // physical blocks erased, in order
    std::vector<u32> markedBlocks;      // blocks that got the scheme's mark pages
    std::vector<u32> zeroFilled;        // bad blocks filled with zeros
    std::vector<u32> writesToBadBlocks; // physical blocks bad here that received pages
    std::vector<u8> readBack;           // the image as a read job of this socket returns it

    // The page handed out for a logical block's page (the image pass), or null.
    const SchemePage* Page(u32 logBlk, u32 page) const;
    // The same, pre-programmed pages included.
    const SchemePage* AnyPage(u32 logBlk, u32 page) const;
    // Main then spare bytes of that page; empty when the socket received none.
    std::vector<u8> Received(u32 logBlk, u32 page) const {
        const SchemePage* p = Page(logBlk, page);
        return p ? p->Whole() : std::vector<u8>{};
    }
};

struct SchemeRunResult {
    // What initialisation asked the scheme.
    u32 markOffset = 0;
    BadBlockMgr::BBMARK_STYLE_E style = BadBlockMgr::BBMARK_DEFAULT; // asked only with detection on
    int disturbBlankCheck = 0;
    int numPreProg = 0;
    u32 progBlocks = 0;
    u32 readBlocks = 0;

    // The last power-up's hand-over.
    std::vector<u8> badBlockMap; // primary map after the blocks to mark were added
    int markBadResult = 2;       // GetBlocksToMarkBad
    int markNumPages = 0;
    std::array<std::vector<u32>, 4> blocksToMark;
    int badBlocksReadNotify = 0;
    std::array<SchemeSocket, 4> sockets;

    // The host: selections as committed (map 1 program, map 0 erase) and the program
    // map as set but not yet committed; failures; logs.
    std::vector<bool> programSelection;
    std::vector<bool> eraseSelection;
    std::vector<bool> programSelectionPending;
    std::vector<sim::Host::MisCompareCall> misCompares;
    std::vector<std::string> eventLog;
    std::vector<std::string> debugLines;
    std::vector<std::string> unknownRequests;

    // The error report that ended a step, and which step.
    std::optional<sim::ExceptionRecord> error;
    std::string errorStep;
    // The error reports the scheme went on from (its own handler unwound them), with the
    // step each came in: every report of a step but the one that ended it.
    struct CaughtReport {
        std::string step;
        sim::ExceptionRecord report;
    };
    std::vector<CaughtReport> caught;
    // Faults the harness saw in what the scheme handed out (pages beyond the device,
    // pages programmed twice, lists out of range, ...).
    std::vector<std::string> findings;
    // What did not come back after DeleteObj (empty when all did).
    std::vector<std::string> memoryProblems;
};

// An image of `blocks` blocks in which every page tells where it came from: main bytes
// 0-3 the block (big-endian), 4-5 the page, then a pattern of block, page and offset;
// the spare area's first word is erased (no bad-block mark), the rest a pattern too.
std::vector<u8> PatternImage(const SchemeGeometry& g, u32 blocks);
// One page of an image: main then spare bytes.
std::vector<u8> ImagePage(const std::vector<u8>& image, const SchemeGeometry& g, u32 blk, u32 page);

// Whether `lines` (an event log, the debug lines) holds `text` as a whole line.
inline bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace bbtest
