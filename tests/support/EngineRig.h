// The engine on a whole simulated programmer, set up the way its initialisation
// leaves it but without running that job step: the host registered, the controller
// interface built and its pins set, the ready mask, the read-back registers, the maps
// and the die table in place, and a scheme of the test's own. A case changes the
// device records, the die table, the OTP description or the scheme's factory before
// Build, and the engine's members after it.
//
// BusTap sits between the FPGA and one socket's device and writes down every cycle,
// so a case can check the exact bytes a device saw.
#pragma once

#include "DeviceRecords.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "ScanTestScheme.h"
#include "platform/ose.h"
#include "sim/Programmer.h"
#include "stdnand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

// One bus cycle as a device saw it: "C90" command, "A00" address, "W12" data in,
// "R" data out.
class BusTap : public sim::NandBus {
public:
    explicit BusTap(sim::NandDevice& d) : dev(d) {}
    void CommandCycle(std::uint8_t c) override {
        Add('C', c);
        if (c == 0x90) {
            ++idCommands;
            idIndex = 0;
        }
        inId = c == 0x90;
        if (c == 0x00)
            address.clear();
        if (c == 0x30 && address.size() == 5 && RowOf(address) == stuckRow)
            stuck = true;
        else if (c != 0x70)
            stuck = false;
        dev.CommandCycle(c);
    }
    void AddressCycle(std::uint8_t a) override {
        Add('A', a);
        address.push_back(a);
        dev.AddressCycle(a);
    }
    void DataInCycle(std::uint16_t v) override {
        Add('W', v);
        dev.DataInCycle(v);
    }
    std::uint16_t DataOutCycle() override {
        cycles.push_back("R");
        std::uint16_t v = dev.DataOutCycle();
        if (stuck)
            return 0x00; // status: busy
        if (inId && corruptIdFrom && idCommands >= corruptIdFrom && idIndex == corruptIdByte)
            v ^= 0xFF;
        if (inId)
            ++idIndex;
        return v;
    }
    bool ReadyPin() const override { return dev.ReadyPin(); }
    bool PollReadyPin() override { return dev.PollReadyPin(); }
    bool Present() const override { return dev.Present(); }
    unsigned BusWidth() const override { return dev.BusWidth(); }

    // The cycles other than data out, in order.
    std::vector<std::string> Written() const {
        std::vector<std::string> out;
        for (const auto& c : cycles)
            if (c != "R")
                out.push_back(c);
        return out;
    }
    std::vector<std::string> Addresses() const {
        std::vector<std::string> out;
        for (const auto& c : cycles)
            if (c[0] == 'A')
                out.push_back(c);
        return out;
    }

    sim::NandDevice& dev;
    std::vector<std::string> cycles;
    // Faults the tap adds: from the corruptIdFrom-th read-ID command on (1-based) ID
    // byte corruptIdByte reads inverted; a large-page read of stuckRow never gets ready.
    int corruptIdFrom = 0;
    int corruptIdByte = 0;
    std::uint32_t stuckRow = 0xFFFFFFFF;
    int idCommands = 0;

private:
    static std::uint32_t RowOf(const std::vector<std::uint8_t>& a) {
        return std::uint32_t(a[2]) | (std::uint32_t(a[3]) << 8) | (std::uint32_t(a[4]) << 16);
    }
    bool inId = false;
    int idIndex = 0;
    bool stuck = false;
    std::vector<std::uint8_t> address;

    void Add(char kind, unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "%c%02X", kind, v);
        cycles.push_back(b);
    }
};

// The report a call raised through the host, if any.
template <class F> std::optional<sim::ExceptionRecord> RaisedBy(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const sim::HostException& e) {
        return e.Record();
    }
    return std::nullopt;
}

// The sockets the engine took out of the run and put back, in order ("out:3", "in:3"),
// from the from-th host call on.
inline std::vector<std::string> DutStates(const sim::Host& h, std::size_t from = 0) {
    std::vector<std::string> out;
    const auto& all = h.DutStateCalls();
    for (std::size_t k = from; k < all.size(); ++k)
        out.push_back(std::string(all[k].state == DUT_STATE_ACTIVE ? "in:" : "out:") +
                      std::to_string(all[k].hostSocket));
    return out;
}

class EngineRig {
public:
    EngineRig() : parms(_parms), params(alg_params) {}
    ~EngineRig() { Release(); }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    void Build() {
        Release();
        StdNand::ResetForTest();
        prog = std::make_unique<sim::Programmer>(settings);
        NandDieInfo* dieTable = dies.empty() ? nullptr : dies.data();
        e = StdNand::CreateObj(&parms, _pins, sects, &params, otp, dieTable, 0, 0, 0, 0, 0, false);
        ASSERT_NE(e, nullptr);
        e->ProgApiPtrSet(&host());
        e->QVAlgorithm::Initialize();
        e->m_pNandAPI = NANDHardwareAPI::CreateObj();
        ASSERT_EQ(e->m_pNandAPI->Initialize(&host(), e->m_bPinsCapable), 0);
        e->m_pNandAPI->InitPins(e->m_pinCE, e->m_pinWE, e->m_pinRE, e->m_pinALE, e->m_pinCLE);
        e->m_ReadyMask = 0x40;
        e->m_BBMarkCompMask = e->m_DefBBMarkCompMask;
        e->m_bCheckBBInDataFile = true;
        for (u32 i = 0; i < 4; ++i)
            e->m_pDutReadBackReg[i] = host().HWRegisterAddrGet(13 + i);
        e->m_PrimaryBadBlockInfo_p = static_cast<u8*>(host().Malloc(e->m_DevBlocks));
        e->m_SecondaryBadBlockInfo_p = static_cast<u8*>(host().Malloc(e->m_DevBlocks));
        std::fill_n(e->m_PrimaryBadBlockInfo_p, e->m_DevBlocks, 0);
        std::fill_n(e->m_SecondaryBadBlockInfo_p, e->m_DevBlocks, 0);
        e->m_pMarkData = static_cast<u8*>(host().Malloc(e->m_PageBytes));
        std::fill_n(e->m_pMarkData, e->m_PageBytes, 0xFF);
        if (!dieTable) {
            oneDie = NandDieInfo{parms.device_id, e->m_pinCE, 0, e->m_DevBlocks - 1, {}};
            e->m_pDieInfo = &oneDie;
        }
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = e->m_DevBlocks;
        p.img_blocks = e->m_AreaBlocks;
        p.blk_sz_pages = e->m_PagesPerBlock;
        p.blk_bad_max = e->m_BlkBadMax;
        p.page_size = e->m_MainWords;
        p.spare_sz_words = e->m_SpareWords;
        p.prog_api_p = &host();
        p.dev_width_bits = parms.data_width;
        scheme = makeScheme(&p);
        scheme->Initialize();
        e->m_bb_mgr_p = scheme;
        e->m_bInitialized = true;
        logMark = host().EventLog().size();
    }

    // The event-log lines posted since Build.
    std::vector<std::string> Events() {
        const auto& log = host().EventLog();
        return std::vector<std::string>(log.begin() + long(logMark), log.end());
    }

    // Devices powered and reachable, as power-up leaves them, without power-up.
    void Power() {
        host().SupplySet1(parms.supply1, true);
        host().PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
        host().DutSignalsEnable(true);
    }

    // Puts a tap between the FPGA and socket s's (one) device.
    BusTap& Tap(unsigned s) {
        taps.push_back(std::make_unique<BusTap>(prog->device(s)));
        prog->fpga().AttachSocket(s, *taps.back());
        return *taps.back();
    }

    void Release() {
        if (e && prog) {
            if (e->m_bb_mgr_p) {
                e->m_bb_mgr_p->DeleteObj();
                e->m_bb_mgr_p = nullptr;
            }
            QVAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(e));
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_EQ(host().MemoryProblems(), "");
        }
        e = nullptr;
        scheme = nullptr;
        taps.clear();
        prog.reset();
    }

    sim::Host& host() { return prog->host(); }
    sim::NandDevice& device(unsigned s) { return prog->device(s); }

    // The host's failure reports as "op:mask:address:value".
    std::vector<std::string> Failures() const {
        std::vector<std::string> out;
        for (const auto& m : prog->host().MisCompares()) {
            char b[64];
            std::snprintf(b, sizeof b, "%u:0x%X:0x%X:0x%X", unsigned(m.op), unsigned(m.socketMask),
                          unsigned(m.address), unsigned(m.value));
            out.push_back(b);
        }
        return out;
    }

    static scantest::ScanTestScheme* ScanScheme(BadBlockMgr::BB_SCHEME_PARAMS* p) {
        return static_cast<scantest::ScanTestScheme*>(scantest::ScanTestScheme::Construct(p));
    }

    sim::ProgrammerSettings settings;
    DEVPARMS parms;
    StdNandParamsPins params;
    DEVSECTORS* sects = _sects;
    NAND_OTP_Info* otp = nullptr;
    scantest::ScanTestScheme* (*makeScheme)(BadBlockMgr::BB_SCHEME_PARAMS*) = &ScanScheme;
    std::vector<NandDieInfo> dies;
    NandDieInfo oneDie{};
    std::unique_ptr<sim::Programmer> prog;
    StdNand* e = nullptr;
    scantest::ScanTestScheme* scheme = nullptr;
    std::vector<std::unique_ptr<BusTap>> taps;
    std::size_t logMark = 0;
};

// The non-zero bytes of a bad-block byte map of the given number of blocks.
using BlockMap = std::map<u32, u8>;
inline BlockMap NonZero(const u8* map, u32 blocks) {
    BlockMap m;
    for (u32 b = 0; b < blocks; ++b)
        if (map[b])
            m[b] = map[b];
    return m;
}

// Shrinks the engine's device and every simulated die to the given number of blocks,
// so whole-device scans stay short.
inline void SmallDevice(EngineRig& rig, u32 blocks) {
    rig.params.dev_blocks = blocks;
    rig.params.area_blocks = blocks;
    for (auto& s : rig.settings.sockets)
        for (auto& d : s.dies)
            d.device.geometry.blocks = blocks;
}

// The faults of socket index s's first die.
inline sim::NandFaults& Faults(EngineRig& rig, unsigned s) {
    return rig.settings.sockets[s].dies[0].device.faults;
}

} // namespace enginetest
