// Drives one bad-block scheme the way the engine does, without the engine and without
// NAND devices: the scheme is built by its unique id through the registry, on the
// scheme bench, with any geometry and host parameters, and called in the engine's
// order. The engine's side is played here from what the test gives: the byte map of
// the bad blocks the scan would find (or the scheme's own page-check or table style,
// read from the devices' contents), the host's image windows, the devices' contents
// (what was programmed, kept per socket). The result tells, per socket, where every
// logical block landed and what each page received.
//
// A job, step by step (Run does them all in this order):
//   Initialize  GetAllBBSchemes, Construct, GetBadBlockMarkOffset, Initialize,
//               NewImageDataNotify, BB_QueryStyle ("bad block detection" on),
//               BBMDisturbBlankCheck, GetNumBlocksPreProg
//   PowerUp     BB_InitialHandleBBMark, the scan in the chosen style (the default one
//               also reads a scheme's special-mark descriptor over the devices'
//               contents), GetBlocksToMarkBad (its blocks added to the map),
//               NewDevicesNotify, ReportBadBlock per bad block ascending,
//               ReportBackBadBlock, PostBadBlockInfo,
//               BadBlocksReadNotify, the pre-programmed blocks' selections put back
//   Translate   NumBlocksProgGet, NumBlocksReadGet, BlockNumTranslate of every logical
//               block below the larger count
//   Erase       NeedBBMStyleErase, then the full-device erase (bad sockets protected
//               unless the scheme is "None") or the erase of each logical block
//   Program     first program after power-up: the scheme's mark pages, the zero fill of
//               bad blocks, the pre-programmed blocks; then per window and selected
//               block BlockNumTranslate, QueryExpOnChipECCState and per page
//               NumWordsProgPerPageGet, PageDataGet
//   Read        per window and block BlockNumTranslate, per page NumWordsReadPerPageGet,
//               PageDataGetRead (filled from the socket's device), then NewImageDataNotify
//   PowerDown   the re-scan and its consistency check, CleanUpGetBlocksToMarkBad
//   Finish      DeleteObj, the engine's host memory back, then the memory checks
//
// An error report raised inside a step ends that step (Result().error); later steps
// do nothing, except PowerDown after a power-up (the scheme releases its lists) and
// Finish. The engine's own reports around the scheme (553 "Unknown error calling
// ReportBadBlock" and its relatives) are raised through the host as the engine raises
// them.
#pragma once

#include "support/SchemeBench.h"
#include "support/SchemeDeviceStore.h"
#include "support/SchemeHarnessTypes.h"

#include <array>
#include <string>
#include <vector>

namespace bbtest {

class SchemeHarness {
public:
    explicit SchemeHarness(SchemeSetup setup);
    ~SchemeHarness(); // finishes when the case did not
    SchemeHarness(const SchemeHarness&) = delete;
    SchemeHarness& operator=(const SchemeHarness&) = delete;

    // The whole job with one power-up; every active socket is read back.
    static SchemeRunResult Run(SchemeSetup setup, const SchemeDevices& devices);
    // Initialize, power-up, erase, program and power-down only: no translation of the
    // whole window and no read-back (both translate blocks no partition maps).
    static SchemeRunResult RunProgram(SchemeSetup setup, const SchemeDevices& devices);

    // Steps; each answers false when an error report ended it or an earlier step.
    bool Initialize();
    bool PowerUp(const SchemeDevices& devices);
    bool Translate();
    bool Erase();
    bool Program();
    bool Read(unsigned socket);
    bool PowerDown();
    // Deletes the scheme, returns the engine's memory and checks that everything came
    // back; the result is final afterwards.
    const SchemeRunResult& Finish();

    // The result so far; the host's records are brought up to date on every call.
    const SchemeRunResult& Result();
    BadBlockMgr* Scheme() const { return m_scheme; }
    sim::Host& host() { return m_bench.host(); }
    const SchemeSetup& Setup() const { return m_setup; }
    // The devices' contents: what a socket's device holds in a page (0xFF when erased).
    std::vector<u8> DevicePage(unsigned socket, u32 blk, u32 page) const {
        return m_store.Page(socket, blk, page);
    }

private:
    template <class F> bool Step(const char* name, F&& body);
    [[noreturn]] void EngineError(u32 code, u16 line, const char* msg);
    void Finding(std::string text) { m_result.findings.push_back(std::move(text)); }
    u8 Active() { return host().ActiveMask(); }
    u32 PagesPerBlock() const { return m_setup.geometry.pagesPerBlock; }

    // The engine's pieces.
    bool Scan(u8* map, bool powerDown);
    void ScanPageCheck();
    void ScanTable();
    void DefaultScan(u8* map, bool powerDown);
    void SpecialMarkScan(u8* map);
    void AddNewBadBlocksToTable(u8* map);
    void EngineTranslate(u32 blk, u32 phys[4]);
    void ProgramPage(u32 logBlk, u32 page, ImagePageInfo& window, bool preProg, const u32 phys[4]);
    void WriteNewBadBlocks();
    void FillBadBlocks();
    void PreProgVeriBlocks();
    void PreProgFlagRestore();
    void RecordHandOver();
    std::vector<u8> WindowBuffer(u32 first, u32 blocks) const;

    SchemeSetup m_setup;
    SchemeBench m_bench;
    SchemeDeviceStore m_store;
    SchemeRunResult m_result;
    BadBlockMgr* m_scheme = nullptr;

    // The engine's state between steps.
    bool m_failed = false;
    bool m_finished = false;
    bool m_poweredUp = false;
    bool m_firstProgram = false;
    bool m_readRan = false;
    u32 m_detection = 0;
    u8* m_primaryMap = nullptr; // host memory, one byte per device block
    u8* m_secondaryMap = nullptr;
    u8* m_markData = nullptr; // host memory, one page
    u8* m_preProgFlags = nullptr;
    u32 m_preProgFlagCount = 0;
    std::vector<u8> m_markMapCopy; // the map when the scheme asked for marks
    int m_markCounts[4] = {0, 0, 0, 0};
    u32* m_markLists[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_markNumPages = 0;
    std::array<std::vector<u32>, 4> m_truth;    // what the default scan finds, per socket
    std::array<std::vector<u32>, 4> m_grownBad; // found only by the power-down re-scan
    std::array<std::vector<u32>, 4> m_written;  // mark pages written this insertion
};

// Initialize again with each of its host memory requests refused in turn (as many as a
// run refusing none makes): the error each refused run ended with. Every run must give
// back what it took.
struct InitRefusal {
    u64 request;
    sim::ExceptionRecord error;
};
std::vector<InitRefusal> InitializeRefusals(const SchemeSetup& base);

} // namespace bbtest
