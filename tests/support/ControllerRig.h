// The module's controller interface on a whole simulated programmer: the host
// registered with the hardware layer as the handshake would, one NANDHardwareAPI
// object in its aligned buffer, and the NAND sequences a test needs written through
// that interface alone (commands under CLE, per-socket address cycles, status waits
// through the compare logic).
#pragma once

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "platform/mmio.h"
#include "sim/Programmer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The report a call raised through the host, if any.
template <class F> std::optional<sim::ExceptionRecord> Raised(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const sim::HostException& e) {
        return e.Record();
    }
    return std::nullopt;
}

class ControllerRig {
public:
    ~ControllerRig() { Release(); }

    void Build(const sim::ProgrammerSettings& settings = sim::ProgrammerSettings()) {
        Release();
        prog = std::make_unique<sim::Programmer>(settings);
        LM_Phapi::LMRegisterAPI(&prog->host());
        api = NANDHardwareAPI::CreateObj();
    }

    sim::Host& host() { return prog->host(); }
    sim::Fpga& fpga() { return prog->fpga(); }

    std::optional<sim::ExceptionRecord> Init(bool legacy) {
        return Raised([&] { api->Initialize(&host(), legacy); });
    }

    // What the engine's power-up does before any cycle: supply, DUT signals.
    void PowerUp() {
        host().SupplySet1(33, true);
        host().DutSignalsEnable(true);
    }

    // Legacy or not, with the adapter's usual pins, and every active socket selected.
    void Start(bool legacy, PIN_NAME_E re = PIN_RE, PIN_NAME_E we = PIN_WE) {
        ASSERT_FALSE(Init(legacy)) << "Initialize raised";
        PowerUp();
        api->InitPins(PIN_CE_ALT, we, re, PIN_NAME_E(fpga().GetSettings().alePin),
                      PIN_NAME_E(fpga().GetSettings().clePin));
        api->PinSet(PIN_CE_ALT, PIN_LEVEL_LOW);
    }

    // Deletes the object (its restore may raise on a broken FPGA) and the programmer.
    std::optional<sim::ExceptionRecord> Release() {
        std::optional<sim::ExceptionRecord> raised;
        if (api && prog)
            raised = Raised([&] { api->DeleteObj(); });
        api = nullptr;
        prog.reset();
        return raised;
    }

    // ---- NAND sequences through the interface ----
    void Command(u8 c) {
        api->SetCLE(true);
        api->DataWriteBuff8(&c, 1);
        api->SetCLE(false);
    }
    void Address(u8 b) {
        const u16 lanes[4] = {b, b, b, b};
        api->AddrWriteSet(lanes);
    }
    // Column 0, then the row's three bytes, each socket its own row.
    void PageAddress(const std::array<u32, 4>& rows, bool column = true) {
        if (column) {
            Address(0);
            Address(0);
        }
        for (unsigned k = 0; k < 3; ++k) {
            u16 lanes[4];
            for (unsigned i = 0; i < 4; ++i)
                lanes[i] = u16((rows[i] >> (8 * k)) & 0xFF);
            api->AddrWriteSet(lanes);
        }
    }
    void CompareMask(u16 mask) { platform::Write16(host().CompareMaskPortGet(), mask); }
    // Status polls until every socket shows ready (0x40) and not protected (0x80) with
    // bit 0 clear; the sockets that still differ after `polls` reads.
    u16 WaitReady(unsigned polls = 100) {
        Command(0x70);
        CompareMask(0xFF3E);
        const u8 ready = 0xC0;
        u16 flags = 0;
        for (unsigned n = 0; n < polls; ++n)
            if ((flags = api->DataCompareBuff8(&ready, 1)) == 0)
                break;
        return flags;
    }
    // Page read set-up: the page in every socket's register, data output from column 0.
    u16 ReadPage(const std::array<u32, 4>& rows) {
        Command(0x00);
        PageAddress(rows);
        Command(0x30);
        u16 busy = WaitReady();
        Command(0x00);
        CompareMask(0xFF00);
        return busy;
    }

    std::unique_ptr<sim::Programmer> prog;
    NANDHardwareAPI* api = nullptr;
};
