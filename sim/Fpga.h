// The programmer's FPGA NAND controller at bus-cycle level. The module reaches it
// only through platform/mmio: the ports and host-numbered registers in the first part
// of the FPGA window, the page state machine's registers and page memories further
// up, and the streamer's registers and block RAM outside the window.
//
// A gang-port write is one bus cycle on every enabled socket, a gang-port read one
// read cycle on all of them; which kind of cycle it is follows the CLE and ALE
// strobe bits of the control register. A socket is enabled when the DUT signals are
// on, its bit is set in the DUT register's active mask and at least one of its dies
// is selected.
//
// Die selection: every die of a socket listens on its own chip-enable pin (active
// low). Pin 8 is the devices' usual chip enable; in NAND legacy mode (register 26
// bit 4) its level on socket index i is bit i of the control register. A pin that
// the board has as a per-socket external pin takes its level from the external-pin
// register while the external pins are on (register 5 bit 14). Every other pin, and
// pin 8 outside legacy mode, is driven for all sockets at once by the host firmware
// (SetPinLevel, behind the host's pin-level service); pins start high, so no die is
// selected until someone drives its chip enable low. Two dies selected on one socket
// both take every cycle, and their outputs meet as on a wired-AND bus.
//
// Page memories follow the family: the accelerated FPGAs have page buffer 1, the
// address slots, page buffer 2 (from revision 4 on) and, on the newest version, the
// bit-error records; the streaming FPGAs show their streaming block RAM as their two
// page buffers. An access where the family has nothing is a bus fault.
#pragma once

#include "BusMemory.h"
#include "FpgaCounters.h"
#include "FpgaFamily.h"
#include "FpgaFaults.h"
#include "FpgaStateMachine.h"
#include "FpgaStreamer.h"
#include "NandBus.h"
#include "platform/mmio.h"
#include "platform/simtime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

// One die of a socket and the pin its chip enable is wired to.
// The chip-enable pin of a socket's only die unless a test names another.
constexpr std::uint32_t kDefaultCePin = 8;

struct SocketDie {
    NandBus* bus = nullptr;
    std::uint32_t cePin = kDefaultCePin;
};

// What distinguishes one programmer's controller from another's.
struct FpgaSettings {
    std::uint16_t version = 0x0010; // register 12 bits 0-15
    std::uint8_t revision = 0;      // register 12 bits 24-31
    // Register 5 bits 2-6 and 15: which per-socket external pins the board has.
    std::uint16_t externalPins = 0;
    // The control-register pins the adapter wires to the devices' CLE and ALE.
    std::uint32_t clePin = 0xA4;
    std::uint32_t alePin = 0xA5;
    std::uint64_t cycleNs = 25; // one asynchronous NAND bus cycle
    // Register, port and page-memory cells that read wrong (none on a good part).
    std::vector<FpgaStuckBits> stuckBits;
    // Reads of the state machine's control register that still show an operation busy
    // after its start (the machine itself finishes at once).
    std::uint32_t smBusyPolls = 1;
    FpgaStateMachineFaults smFaults;
    // Reads of the streamer's control register that still show a load busy.
    std::uint32_t streamBusyPolls = 1;
    FpgaStreamerFaults streamFaults;
};

class Fpga : public platform::BusDevice, public platform::SimTimeSource {
public:
    static constexpr unsigned kSockets = 4;
    static constexpr unsigned kRegisters = 32;

    // Host register ids.
    static constexpr unsigned kRegLane0 = 0; // 0-3: one lane per socket index, u16
    static constexpr unsigned kRegControl = 4;
    static constexpr unsigned kRegMode = 5;       // u16
    static constexpr unsigned kRegDut = 6;        // u16
    static constexpr unsigned kRegLaneEnable = 7; // u16
    static constexpr unsigned kRegPinSetup = 8;
    static constexpr unsigned kRegPinSetup2 = 9;  // u16, bits 0-7 only
    static constexpr unsigned kRegVersion = 12;   // read only
    static constexpr unsigned kRegReadBack0 = 13; // 13-16: u16, read only
    static constexpr unsigned kRegOscFreq = 21;
    static constexpr unsigned kRegNandMode = 26; // u16

    // Control register (4): bits 0-3 legacy chip enables of socket indexes 0-3 (active
    // low); bit (p - 160) drives pin p for p = 160 to 191, so the strobe bits follow
    // where the adapter wires CLE and ALE (0x10 and 0x20 for pins 0xA4 and 0xA5).
    static constexpr std::uint32_t kCtrlChipEnables = 0x0F;
    static constexpr std::uint32_t kCtrlDataPins = 0x40;
    // Register 8 bit 6: with control bit 6 also set the write strobe is held, and a
    // gang-port write only puts its value on the data pins.
    static constexpr std::uint32_t kPinSetupDataPins = 0x40;
    // Register 5.
    static constexpr std::uint32_t kModeExtPinsPresent = 0x807C; // bits 2-6, 15: read only
    static constexpr std::uint32_t kModeExtPinsOn = 0x4000;
    // Register 6.
    static constexpr unsigned kDutActiveShift = 12; // bits 12-15, bit 12 = socket index 0
    static constexpr unsigned kDutReadShift = 8;    // bits 8-9: socket index read alone
    static constexpr std::uint32_t kDutByteSwap = 0x800;
    // Register 26.
    static constexpr std::uint32_t kNandModeLaneCompare = 0x08; // lane i is socket i's compare value
    static constexpr std::uint32_t kNandModeLegacy = 0x10;
    // State-machine control (D + 0x80).
    static constexpr std::uint32_t kSmStatusMask = 0xFF;
    static constexpr std::uint32_t kSmStartProgram = 0x100;
    static constexpr std::uint32_t kSmStartCompare = 0x200 | 0x400;
    static constexpr std::uint32_t kSmReset = 0x10000;
    static constexpr std::uint32_t kSmDataInputSelect = 0x20000;

    static constexpr std::uint32_t kPinChipEnable = 8;

    using Settings = FpgaSettings;

    // Maps the FPGA window and the streamer on the bus; the destructor unmaps them.
    explicit Fpga(const Settings& settings = Settings());
    ~Fpga() override;
    Fpga(const Fpga&) = delete;
    Fpga& operator=(const Fpga&) = delete;

    const Settings& GetSettings() const { return m_settings; }
    FpgaFamily Family() const { return m_family; }

    // Sockets hold one die on pin 8, or several dies on chip enables of their own;
    // attaching again replaces the socket's dies, an empty list empties it.
    void AttachSocket(unsigned index, NandBus& die);
    void AttachSocket(unsigned index, std::vector<SocketDie> dies);
    void DetachSocket(unsigned index) { AttachSocket(index, std::vector<SocketDie>()); }

    // The host's DutSignalsEnable: with the signals off no socket sees a cycle.
    void SetDutSignals(bool on);
    bool DutSignals() const { return m_dutSignals; }
    // The host's pin-level service for pins that it, not the FPGA, drives.
    void SetPinLevel(std::uint32_t pin, bool high);

    bool ChipEnableAsserted(unsigned socket, std::uint32_t cePin) const;
    // Takes part in gang cycles and compares: in the run (register 6) with the DUT
    // signals on. Its cycles reach only the dies whose chip enable is low; with none
    // low it reads its pulled-up lines.
    bool SocketEnabled(unsigned socket) const { return socket < kSockets && ((m_enabled >> socket) & 1); }
    // The last value latched on the data pins.
    std::uint16_t DataPins() const { return m_dataPins; }

    // The host firmware's own view of a register, in the register's width; neither
    // counted nor timed (the module's accesses go through the bus). Writes keep the
    // read-only parts as the bus does.
    std::uint32_t RegisterValue(unsigned id) const { return m_regs.at(id); }
    void SetRegisterValue(unsigned id, std::uint32_t value);

    FpgaStreamer& Streamer() { return m_streamer; }
    // The page state machine (families without one never start it).
    const FpgaStateMachine& StateMachine() const { return m_stateMachine; }

    const FpgaCounters& Counters() const { return m_counters; }
    void ResetCounters() { m_counters = FpgaCounters(); }

    std::uint32_t BusRead(platform::BusAddr addr, unsigned width) override;
    void BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) override;
    // The page loops of the port road: gang data writes, and compare value then gang
    // read, taken whole while the road's plain data cycles apply.
    bool BusWrite16Run(platform::BusAddr addr, const std::uint16_t* values, std::size_t count) override;
    bool BusWriteRead16Run(platform::BusAddr out, platform::BusAddr in, const std::uint16_t* values,
                           std::size_t count, std::uint16_t& readsOr) override;
    // A page copied into one of the controller's memories.
    bool BusWrite32Run(platform::BusAddr dst, const std::uint8_t* src, std::size_t words) override;

    std::uint64_t SourceNs() const override { return m_busNs.load(std::memory_order_relaxed); }
    void ResetSourceNs() override { m_busNs.store(0, std::memory_order_relaxed); }

    static constexpr unsigned RegisterWidth(unsigned id) {
        return id <= 3 || (id >= 5 && id <= 7) || id == 9 || (id >= 13 && id <= 16) || id == 26 ? 2 : 4;
    }

private:
    enum class CycleKind { Command, Address, Data };

    struct Region {
        std::uint32_t offset; // from the window's base
        std::uint32_t size;
        BusMemory* memory;
    };

    std::uint32_t ReadHealthy(platform::BusAddr addr, unsigned width);
    std::uint32_t ApplyStuckBits(platform::BusAddr addr, unsigned width, std::uint32_t value) const;
    BusMemory* MemoryAt(std::uint32_t offset, std::uint32_t& inside);
    std::uint32_t RegisterSlot(unsigned id) const;
    void WriteRegister(unsigned id, std::uint32_t value);
    std::uint32_t& SmRegister(std::uint32_t offset) { return m_sm[(offset - 0x80) / 4]; }
    std::uint32_t SmRegister(std::uint32_t offset) const { return m_sm[(offset - 0x80) / 4]; }
    void WriteSmRegister(std::uint32_t offset, std::uint32_t value);

    std::uint16_t ReadPort(std::uint32_t offset);
    void WritePort(std::uint32_t offset, std::uint16_t value);
    void GangWrite(std::uint16_t value);
    std::uint16_t GangRead();
    // Counts a data word the processor strobed, or notes whether its command was a status read.
    void NotePortWrite(CycleKind kind, std::uint16_t value);
    CycleKind StrobeFromControl() const;
    CycleKind Strobe() const { return m_strobe; }
    bool SocketEnabledByRegisters(unsigned socket) const;
    bool SocketDriven(unsigned socket) const { return (m_driven >> socket) & 1; }
    bool DieSelected(unsigned socket, const SocketDie& die) const;
    // What every cycle needs (enabled and driven sockets, the dies whose chip enable is
    // low, the strobe, the lanes) follows from registers, pins and wiring alone: it is
    // worked out again whenever one of them changes, not on every cycle. Presence and
    // bus width stay the dies' own answers, asked on each cycle.
    void UpdateCycleState();
    void WriteCycle(unsigned socket, CycleKind kind, std::uint16_t value) {
        if (SocketDriven(socket))
            DrivenWriteCycle(socket, kind, value);
    }
    void DrivenWriteCycle(unsigned socket, CycleKind kind, std::uint16_t value);
    std::uint16_t ReadCycle(unsigned socket);
    // The gang port's data road (see m_gangDataIn): `count` data cycles on the gang sockets.
    void GangDataIn(const std::uint16_t* values, std::size_t count);
    // A port write is latched into the data pins, not driven on the bus.
    bool DataPinsLatched() const {
        return (m_regs[kRegControl] & kCtrlDataPins) && (m_regs[kRegPinSetup] & kPinSetupDataPins);
    }
    bool CompareRun(const std::uint16_t* values, std::size_t count, std::uint16_t& readsOr);
    std::uint16_t CompareWindows(NandBus* const* die, const unsigned* sockets, unsigned n,
                                 const std::uint16_t* values, std::uint32_t count);
    // `count` data cycles on the given sockets (each socket takes word k on cycle k), and
    // `count` read cycles on them (socket i's words into words[i]): exactly what as many
    // single cycles do, counters, bus time and the floating lines included.
    // Words of either width (a byte bus's page as its bytes).
    template <class Unit> void DataInBurst(std::uint8_t sockets, const Unit* words, std::uint32_t count);
    // `count` read cycles on the given sockets taken where each die holds its page:
    // pages[i] its bytes for socket i, with every effect of ReadBurst. Only where each
    // socket is driven by one byte-wide die that can show its page (else false, nothing
    // done), and for a compare blind to the floating upper lines.
    bool ReadPages(std::uint8_t sockets, std::array<const std::uint8_t*, kSockets>& pages,
                   std::uint32_t count);
    void ReadBurst(std::uint8_t sockets, std::array<std::vector<std::uint16_t>, kSockets>& words,
                   std::uint32_t count);
    std::uint16_t Undriven();
    void BusCycle() { BusCycles(1); }
    void BusCycles(std::uint32_t n) {
        m_counters.busCycles += n;
        // One writer (the thread driving the bus): a plain add, no locked instruction.
        m_busNs.store(m_busNs.load(std::memory_order_relaxed) + std::uint64_t(n) * m_settings.cycleNs,
                      std::memory_order_relaxed);
    }

    Settings m_settings;
    FpgaFamily m_family;
    std::array<std::uint32_t, kRegisters> m_regs{};
    std::uint16_t m_compareValue = 0;
    std::uint16_t m_compareMask = 0;
    std::uint16_t m_scope = 0;
    std::uint16_t m_dataPins = 0;
    // The last command the processor strobed through a port was a status read, so the
    // reads that follow are status, not page data.
    bool m_portStatusMode = false;
    std::array<std::uint32_t, 13> m_sm{}; // D + 0x80 to D + 0xB0 where the state machine has none
    std::uint16_t m_undriven = 0x5A3C;
    // A burst's words from one die, kept so a page compare does not allocate.
    std::vector<std::uint16_t> m_burstOut;
    bool m_dutSignals = false;
    // Host-driven pin levels: -1 never driven (reads high), 0 low, 1 high; pins beyond
    // the array in the map.
    std::array<std::int8_t, 256> m_hostPinLevel = MakeUndrivenPins();
    std::map<std::uint32_t, bool> m_hostPinHigh;
    static std::array<std::int8_t, 256> MakeUndrivenPins() {
        std::array<std::int8_t, 256> pins{};
        pins.fill(-1);
        return pins;
    }
    std::array<std::vector<SocketDie>, kSockets> m_sockets;

    std::uint8_t m_enabled = 0;                             // sockets in the run with the DUT signals on
    std::uint8_t m_driven = 0;                              // sockets with a chip enable low (DUT signals on)
    std::array<std::vector<NandBus*>, kSockets> m_selected; // dies whose chip enable is low
    CycleKind m_strobe = CycleKind::Data;
    bool m_lanes = false;
    // A word written to the gang port is a plain data cycle on every driven socket (the
    // strobe is data, no lanes, no data-pin latch): the port's road then skips the decode.
    bool m_gangDataIn = false;
    std::uint8_t m_gangSockets = 0;   // enabled and driven
    std::vector<NandBus*> m_gangDies; // their selected dies, socket by socket
    bool m_gangDiesDistinct = true;   // no die selected on two sockets
    std::atomic<std::uint64_t> m_busNs{0};

    BusMemory m_pageBuf1;
    BusMemory m_addrSlots;
    BusMemory m_pageBuf2;
    BusMemory m_bitErrRecords;
    BusMemory m_streamRam;
    std::vector<Region> m_regions;
    std::size_t m_lastRegion = 0;

    FpgaCounters m_counters;
    FpgaStreamer m_streamer;
    FpgaStateMachine m_stateMachine;

    // The state machine drives the sockets' buses as the gang port does and takes its
    // pages from the controller's memories.
    friend class FpgaStateMachine;
};

} // namespace sim
