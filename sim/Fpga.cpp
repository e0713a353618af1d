#include "Fpga.h"

#include "AddressMap.h"
#include "BusWord.h"
#include "platform/simtime.h"

#include <algorithm>
#include <stdexcept>

namespace sim {
namespace {

// Control-register bit that drives pin p (pins 160 to 191), 0 for any other pin.
constexpr std::uint32_t StrobeBit(std::uint32_t pin) {
    return pin >= 160 && pin <= 191 ? 1u << (pin - 160) : 0;
}

// The external-pin register's nibble for a pin (one bit per socket index), and the
// register 5 bit that says the board has that pin; -1 for pins that are not external.
int ExtPinNibble(std::uint32_t pin) {
    switch (pin) {
    case 225:
        return 0;
    case 226:
        return 1;
    case 227:
        return 2;
    case 228:
        return 3;
    case 4:
    case 8:
        return 4;
    case 26:
        return 5;
    default:
        return -1;
    }
}

constexpr std::uint32_t kExtPinPresentBit[6] = {1u << 3, 1u << 4, 1u << 5, 1u << 6, 1u << 2, 1u << 15};

} // namespace

Fpga::Fpga(const Settings& settings)
    : m_settings(settings), m_family(FpgaFamilyOf(settings.version)), m_pageBuf1(kPageBufSize),
      m_addrSlots(kAddrSlotsSize), m_pageBuf2(kPageBufSize), m_bitErrRecords(kBitErrRecordsSize),
      m_streamRam(kStreamRamSize),
      m_streamer(m_streamRam, m_counters, settings.streamBusyPolls, settings.streamFaults),
      m_stateMachine(*this) {
    // Chip enables released until the module drives them.
    m_regs[kRegControl] = kCtrlChipEnables;
    m_regs[kRegMode] = settings.externalPins & kModeExtPinsPresent;
    m_regs[kRegVersion] = settings.version | std::uint32_t(settings.revision) << 24;

    // The page memories this family has; an access anywhere else is a bus fault, so a
    // module that takes another family's buffer shows at once.
    if (m_family == FpgaFamily::Accelerated) {
        m_regions.push_back({kPageBuf1Offset, m_pageBuf1.Size(), &m_pageBuf1});
        if (HasSecondPageBuffer(settings.version, settings.revision))
            m_regions.push_back({kPageBuf2Offset, m_pageBuf2.Size(), &m_pageBuf2});
    }
    if (HasPageStateMachine(m_family))
        m_regions.push_back({kAddrSlotsOffset, m_addrSlots.Size(), &m_addrSlots});
    if (HasBitErrorRecords(settings.version))
        m_regions.push_back({kBitErrRecordsOffset, m_bitErrRecords.Size(), &m_bitErrRecords});
    // The streaming FPGAs show their streaming block RAM as the two page buffers, so
    // a page the streamer loaded is where the state machine takes it.
    if (m_family == FpgaFamily::Streaming)
        m_regions.push_back({kStreamPageBuf1Offset, m_streamRam.Size(), &m_streamRam});

    UpdateCycleState();
    platform::MapDevice(kFpgaBase, kFpgaSize, this);
    platform::AddSimTimeSource(this);
}

Fpga::~Fpga() {
    platform::RemoveSimTimeSource(this);
    platform::UnmapDevice(this);
}

void Fpga::SetDutSignals(bool on) {
    m_dutSignals = on;
    UpdateCycleState();
}

void Fpga::SetPinLevel(std::uint32_t pin, bool high) {
    if (pin < m_hostPinLevel.size())
        m_hostPinLevel[pin] = high ? 1 : 0;
    else
        m_hostPinHigh[pin] = high;
    UpdateCycleState();
}

void Fpga::UpdateCycleState() {
    m_strobe = StrobeFromControl();
    m_lanes = m_regs[kRegLaneEnable] == 0xFFFF;
    m_enabled = 0;
    m_driven = 0;
    for (unsigned i = 0; i < kSockets; ++i) {
        if (SocketEnabledByRegisters(i))
            m_enabled |= std::uint8_t(1u << i);
        // Each die's chip enable asked once: the selected dies, and whether the socket
        // is driven. The controller runs a socket whose chip enable is asserted whether
        // or not a device answers there: an empty or dead socket reads its pulled-up
        // lines and fails its compares instead of silently passing them.
        m_selected[i].clear();
        for (const SocketDie& d : m_sockets[i])
            if (ChipEnableAsserted(i, d.cePin))
                m_selected[i].push_back(d.bus);
        const bool driven =
            m_sockets[i].empty() ? ChipEnableAsserted(i, kDefaultCePin) : !m_selected[i].empty();
        if (m_dutSignals && driven)
            m_driven |= std::uint8_t(1u << i);
    }
    m_gangSockets = m_enabled & m_driven;
    m_gangDies.clear();
    for (unsigned i = 0; i < kSockets; ++i)
        if ((m_gangSockets >> i) & 1)
            m_gangDies.insert(m_gangDies.end(), m_selected[i].begin(), m_selected[i].end());
    m_gangDataIn = m_strobe == CycleKind::Data && !m_lanes && !DataPinsLatched();
    m_gangDiesDistinct = true;
    for (std::size_t a = 0; a < m_gangDies.size(); ++a)
        for (std::size_t b = a + 1; b < m_gangDies.size(); ++b)
            if (m_gangDies[a] == m_gangDies[b])
                m_gangDiesDistinct = false;
}

void Fpga::AttachSocket(unsigned index, NandBus& die) {
    AttachSocket(index, {SocketDie{&die, kPinChipEnable}});
}

void Fpga::AttachSocket(unsigned index, std::vector<SocketDie> dies) {
    if (index >= kSockets)
        throw std::out_of_range("Fpga::AttachSocket: socket index above 3");
    for (const SocketDie& d : dies)
        if (d.bus == nullptr)
            throw std::invalid_argument("Fpga::AttachSocket: die without a bus");
    m_sockets[index] = std::move(dies);
    UpdateCycleState();
}

bool Fpga::ChipEnableAsserted(unsigned socket, std::uint32_t cePin) const {
    int nibble = ExtPinNibble(cePin);
    if (nibble >= 0 && (m_regs[kRegMode] & kModeExtPinsOn) && (m_regs[kRegMode] & kExtPinPresentBit[nibble]))
        return ((SmRegister(kExtPinsOffset) >> (4 * nibble + socket)) & 1) == 0;
    if (cePin == kPinChipEnable && (m_regs[kRegNandMode] & kNandModeLegacy))
        return ((m_regs[kRegControl] >> socket) & 1) == 0;
    if (cePin < m_hostPinLevel.size())
        return m_hostPinLevel[cePin] == 0;
    auto it = m_hostPinHigh.find(cePin);
    return it != m_hostPinHigh.end() && !it->second;
}

bool Fpga::DieSelected(unsigned socket, const SocketDie& die) const {
    return die.bus->Present() && ChipEnableAsserted(socket, die.cePin);
}

bool Fpga::SocketEnabledByRegisters(unsigned socket) const {
    // The controller compares every active socket; one whose chip enables are all high
    // takes no cycle but reads its pulled-up lines, so a compare there passes only
    // where all ones are expected.
    return socket < kSockets && ((m_regs[kRegDut] >> (kDutActiveShift + socket)) & 1) && m_dutSignals;
}

void Fpga::SetRegisterValue(unsigned id, std::uint32_t value) {
    if (id >= kRegisters)
        throw std::out_of_range("Fpga::SetRegisterValue: no such register");
    WriteRegister(id, value);
}

// ---- bus decode -------------------------------------------------------------------

BusMemory* Fpga::MemoryAt(std::uint32_t offset, std::uint32_t& inside) {
    // The processor works through one memory at a time: the one it reached last first.
    if (m_lastRegion < m_regions.size()) {
        const Region& r = m_regions[m_lastRegion];
        if (offset - r.offset < r.size) {
            inside = offset - r.offset;
            return r.memory;
        }
    }
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        const Region& r = m_regions[i];
        if (offset - r.offset < r.size) {
            inside = offset - r.offset;
            m_lastRegion = i;
            return r.memory;
        }
    }
    return nullptr;
}

std::uint32_t Fpga::BusRead(platform::BusAddr addr, unsigned width) {
    if (addr == kGangPort && width == 2 && m_settings.stuckBits.empty()) {
        ++m_counters.registerReads;
        return GangRead();
    }
    std::uint32_t value = ReadHealthy(addr, width);
    return m_settings.stuckBits.empty() ? value : ApplyStuckBits(addr, width, value);
}

std::uint32_t Fpga::ApplyStuckBits(platform::BusAddr addr, unsigned width, std::uint32_t value) const {
    for (const FpgaStuckBits& f : m_settings.stuckBits) {
        if ((f.address & ~3u) != (addr & ~3u))
            continue;
        unsigned lane = addr & 3;
        value &= ~SlotExtract(f.stuckLow, lane, width);
        value |= SlotExtract(f.stuckHigh, lane, width);
    }
    return value;
}

std::uint32_t Fpga::ReadHealthy(platform::BusAddr addr, unsigned width) {
    std::uint32_t offset = addr - kFpgaBase;
    // The ports first: they take nearly every access, and no page memory lies below 8.
    // They are 16 bits wide and take only 16-bit accesses.
    if (offset < 8) {
        ++m_counters.registerReads;
        if (width != 2 || (offset & 1))
            throw platform::BusFault(addr, width, false);
        return ReadPort(offset);
    }
    std::uint32_t inside = 0;
    if (BusMemory* memory = MemoryAt(offset, inside)) {
        ++m_counters.memoryReads;
        if (memory != &m_addrSlots && memory != &m_bitErrRecords)
            ++m_counters.processorDataAccesses;
        if (!memory->Holds(inside, width))
            throw platform::BusFault(addr, width, false);
        return memory->Read(inside, width);
    }
    ++m_counters.registerReads;
    std::uint32_t slot = offset & ~3u;
    unsigned lane = offset & 3;
    if (lane + width > 4)
        throw platform::BusFault(addr, width, false);
    if (slot == kScopeReg - kFpgaBase)
        return SlotExtract(std::uint32_t(m_scope) << 16, lane, width);
    if (slot >= kSmControlOffset && slot < kSmRegsEnd) {
        if (FpgaStateMachine::Owns(slot))
            return SlotExtract(m_stateMachine.Read(slot), lane, width);
        return SlotExtract(SmRegister(slot), lane, width);
    }
    if (slot >= kFpgaRegBase - kFpgaBase && slot < FpgaRegAddr(kRegisters) - kFpgaBase)
        return SlotExtract(RegisterSlot((slot - (kFpgaRegBase - kFpgaBase)) / 4), lane, width);
    if (slot == kStreamAddrOffset)
        return SlotExtract(m_streamer.ReadAddress(), lane, width);
    throw platform::BusFault(addr, width, false);
}

void Fpga::BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) {
    std::uint32_t offset = addr - kFpgaBase;
    if (offset == kGangPort - kFpgaBase && width == 2 && m_gangDataIn) {
        ++m_counters.registerWrites;
        const std::uint16_t word = std::uint16_t(value);
        GangDataIn(&word, 1);
        return;
    }
    if (offset < 8) {
        ++m_counters.registerWrites;
        if (width != 2 || (offset & 1))
            throw platform::BusFault(addr, width, true);
        WritePort(offset, std::uint16_t(value));
        return;
    }
    std::uint32_t inside = 0;
    if (BusMemory* memory = MemoryAt(offset, inside)) {
        ++m_counters.memoryWrites;
        if (memory != &m_addrSlots && memory != &m_bitErrRecords)
            ++m_counters.processorDataAccesses;
        if (!memory->Holds(inside, width))
            throw platform::BusFault(addr, width, true);
        memory->Write(inside, width, value);
        return;
    }
    ++m_counters.registerWrites;
    std::uint32_t slot = offset & ~3u;
    unsigned lane = offset & 3;
    if (lane + width > 4)
        throw platform::BusFault(addr, width, true);
    if (slot == kScopeReg - kFpgaBase) {
        m_scope = std::uint16_t(SlotMerge(std::uint32_t(m_scope) << 16, lane, width, value) >> 16);
    } else if (slot >= kSmControlOffset && slot < kSmRegsEnd && FpgaStateMachine::Owns(slot)) {
        m_stateMachine.Write(slot, SlotMerge(m_stateMachine.Peek(slot), lane, width, value));
    } else if (slot >= kSmControlOffset && slot < kSmRegsEnd) {
        WriteSmRegister(slot, SlotMerge(SmRegister(slot), lane, width, value));
    } else if (slot >= kFpgaRegBase - kFpgaBase && slot < FpgaRegAddr(kRegisters) - kFpgaBase) {
        unsigned id = (slot - (kFpgaRegBase - kFpgaBase)) / 4;
        std::uint32_t word = SlotMerge(RegisterSlot(id), lane, width, value);
        WriteRegister(id, RegisterWidth(id) == 2 ? word >> 16 : word);
    } else if (slot == kStreamAddrOffset) {
        m_streamer.WriteAddress(SlotMerge(m_streamer.AddressValue(), lane, width, value));
    } else {
        throw platform::BusFault(addr, width, true);
    }
}

// ---- registers --------------------------------------------------------------------

// A 16-bit register fills the upper half of its slot; the lower half reads 0.
std::uint32_t Fpga::RegisterSlot(unsigned id) const {
    return RegisterWidth(id) == 2 ? m_regs[id] << 16 : m_regs[id];
}

void Fpga::WriteRegister(unsigned id, std::uint32_t value) {
    if (RegisterWidth(id) == 2)
        value &= 0xFFFF;
    switch (id) {
    case kRegVersion:
    case kRegReadBack0:
    case kRegReadBack0 + 1:
    case kRegReadBack0 + 2:
    case kRegReadBack0 + 3:
        return; // read only
    case kRegMode:
        value = (value & ~kModeExtPinsPresent) | (m_settings.externalPins & kModeExtPinsPresent);
        break;
    case kRegPinSetup2:
        value &= 0xFF; // only the low byte is implemented
        break;
    default:
        break;
    }
    const std::uint32_t changed = m_regs[id] ^ value;
    m_regs[id] = value;
    // The cycle state follows from these registers alone (the lane values, read-back
    // and the rest are read where a cycle takes them): nothing else to work out.
    const bool shapesCycles = id == kRegControl || id == kRegMode || id == kRegDut || id == kRegLaneEnable ||
                              id == kRegPinSetup || id == kRegNandMode;
    if (changed == 0 || !shapesCycles)
        return;
    // The module sets and clears the command and address strobes around every command
    // and address it writes: only the strobe and the gang data road follow from them
    // (unless a strobe shares a bit with the legacy chip enables).
    const std::uint32_t strobes = StrobeBit(m_settings.clePin) | StrobeBit(m_settings.alePin);
    if (id == kRegControl && (changed & ~strobes) == 0 && (changed & kCtrlChipEnables) == 0) {
        m_strobe = StrobeFromControl();
        m_gangDataIn = m_strobe == CycleKind::Data && !m_lanes && !DataPinsLatched();
        return;
    }
    UpdateCycleState();
}

void Fpga::WriteSmRegister(std::uint32_t offset, std::uint32_t value) {
    SmRegister(offset) = value;
    if (offset == kExtPinsOffset)
        UpdateCycleState();
}

// ---- ports and cycles -------------------------------------------------------------

std::uint16_t Fpga::ReadCycle(unsigned socket) {
    if (!SocketDriven(socket))
        return 0xFFFF; // chip enables high: the pull-ups read all ones
    ++m_counters.socket[socket].dataOut;
    std::uint16_t word = 0xFFFF;
    std::uint16_t driven = 0;
    for (NandBus* bus : m_selected[socket]) {
        std::uint16_t out = 0;
        std::uint16_t lanes = 0;
        if (!bus->TakeDataOut(out, lanes) && !bus->PresentDataOut(out, lanes))
            continue;
        word &= out | ~lanes;
        driven |= lanes;
    }
    // Lines no die drives (the upper byte of a byte-wide device) float: they read a
    // value that changes from read to read, so only a compare that masks them passes.
    if (driven == 0)
        return 0xFFFF; // no device on the lines: the pull-ups read all ones
    if (driven != 0xFFFF)
        word = (word & driven) | (Undriven() & ~driven);
    return word;
}

std::uint16_t Fpga::ReadPort(std::uint32_t offset) {
    switch (offset) {
    case kGangPort - kFpgaBase:
        return GangRead();
    case kSingleSktPort - kFpgaBase: {
        unsigned socket = (m_regs[kRegDut] >> kDutReadShift) & 3;
        std::uint16_t word;
        if (!m_portStatusMode)
            ++m_counters.processorDataAccesses;
        if (SocketDriven(socket)) {
            word = ReadCycle(socket);
            m_regs[kRegReadBack0 + socket] = word;
        } else {
            word = Undriven();
        }
        BusCycle();
        return word;
    }
    case kCompareValuePort - kFpgaBase:
        return m_compareValue;
    default:
        return m_compareMask;
    }
}

void Fpga::WritePort(std::uint32_t offset, std::uint16_t value) {
    switch (offset) {
    case kGangPort - kFpgaBase:
        GangWrite(value);
        break;
    case kSingleSktPort - kFpgaBase: {
        // One write cycle on the socket selected for reading.
        unsigned socket = (m_regs[kRegDut] >> kDutReadShift) & 3;
        NotePortWrite(Strobe(), value);
        if (SocketDriven(socket))
            WriteCycle(socket, Strobe(), m_lanes ? m_regs[kRegLane0 + socket] : value);
        BusCycle();
        break;
    }
    case kCompareValuePort - kFpgaBase:
        m_compareValue = value;
        break;
    default:
        m_compareMask = value;
        break;
    }
}

Fpga::CycleKind Fpga::StrobeFromControl() const {
    std::uint32_t ctrl = m_regs[kRegControl];
    if (ctrl & StrobeBit(m_settings.clePin))
        return CycleKind::Command; // CLE wins when both strobes are set
    if (ctrl & StrobeBit(m_settings.alePin))
        return CycleKind::Address;
    return CycleKind::Data;
}

void Fpga::GangWrite(std::uint16_t value) {
    if (DataPinsLatched()) {
        m_dataPins = value;
        ++m_counters.dataPinLatches;
        return;
    }
    CycleKind kind = Strobe();
    NotePortWrite(kind, value);
    // With the lanes enabled each socket takes its own lane register, whatever was
    // written: per-socket addresses and per-socket page data.
    for (unsigned i = 0; i < kSockets; ++i)
        if ((m_gangSockets >> i) & 1)
            DrivenWriteCycle(i, kind, m_lanes ? std::uint16_t(m_regs[kRegLane0 + i]) : value);
    BusCycle();
}

bool Fpga::BusWrite16Run(platform::BusAddr addr, const std::uint16_t* values, std::size_t count) {
    if (addr != kGangPort || !m_gangDataIn)
        return false;
    // Nothing a data cycle does changes the road, so it holds for the whole run.
    m_counters.registerWrites += count;
    GangDataIn(values, count);
    return true;
}

bool Fpga::BusWriteRead16Run(platform::BusAddr out, platform::BusAddr in, const std::uint16_t* values,
                             std::size_t count, std::uint16_t& readsOr) {
    if (out != kCompareValuePort || in != kGangPort || !m_settings.stuckBits.empty())
        return false;
    if (CompareRun(values, count, readsOr))
        return true;
    std::uint16_t flags = 0;
    for (std::size_t k = 0; k < count; ++k) {
        ++m_counters.registerWrites;
        m_compareValue = values[k];
        ++m_counters.registerReads;
        flags |= GangRead();
    }
    readsOr = flags;
    return true;
}

bool Fpga::BusWrite32Run(platform::BusAddr dst, const std::uint8_t* src, std::size_t words) {
    const std::uint32_t offset = dst - kFpgaBase;
    if (offset < 8)
        return false;
    std::uint32_t inside = 0;
    BusMemory* memory = MemoryAt(offset, inside);
    if (memory == nullptr || words > memory->Size() / 4 || !memory->Holds(inside, unsigned(4 * words)))
        return false;
    m_counters.memoryWrites += words;
    if (memory != &m_addrSlots && memory != &m_bitErrRecords)
        m_counters.processorDataAccesses += words;
    std::copy(src, src + 4 * words, memory->Bytes() + inside);
    return true;
}

// The gang compare of a page in its usual set-up: every socket in the run driven with
// one die selected, each compared with the compare value. The same words, floating
// lines, read-back registers, flags and counts as GangRead element by element.
bool Fpga::CompareRun(const std::uint16_t* values, std::size_t count, std::uint16_t& readsOr) {
    if ((m_regs[kRegNandMode] & kNandModeLaneCompare) != 0 || (m_enabled & ~m_driven) != 0)
        return false;
    std::array<NandBus*, kSockets> die{};
    unsigned sockets[kSockets];
    unsigned n = 0;
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!((m_enabled >> i) & 1))
            continue;
        if (m_selected[i].size() != 1)
            return false;
        die[n] = m_selected[i][0];
        sockets[n++] = i;
    }
    m_counters.registerWrites += count;
    m_counters.registerReads += count;
    if (!m_portStatusMode)
        m_counters.processorDataAccesses += count;
    for (unsigned j = 0; j < n; ++j)
        m_counters.socket[sockets[j]].dataOut += count;
    bool distinct = true; // one die on two sockets reads twice a cycle
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = a + 1; b < n; ++b)
            distinct = distinct && die[a] != die[b];
    std::uint16_t flags = 0;
    const std::uint16_t care = std::uint16_t(~m_compareMask);
    for (std::size_t k = 0; k < count; ++k) {
        // Once every die's window holds the rest of the run, the rest goes at once.
        bool covered = distinct;
        for (unsigned j = 0; j < n && covered; ++j)
            covered = die[j]->DataOutRoom() >= count - k;
        if (covered) {
            flags |= CompareWindows(die.data(), sockets, n, values + k, std::uint32_t(count - k));
            break;
        }
        const std::uint16_t expected = values[k];
        for (unsigned j = 0; j < n; ++j) {
            std::uint16_t word = 0xFFFF;
            std::uint16_t lanes = 0;
            if (die[j]->TakeDataOut(word, lanes) || die[j]->PresentDataOut(word, lanes)) {
                if (lanes != 0xFFFF)
                    word = std::uint16_t((word & lanes) | (Undriven() & ~lanes));
            } else {
                word = 0xFFFF; // no device on the lines: the pull-ups read all ones
            }
            m_regs[kRegReadBack0 + sockets[j]] = word;
            if ((word ^ expected) & care)
                flags |= std::uint16_t(1u << sockets[j]);
        }
    }
    if (count != 0)
        m_compareValue = values[count - 1];
    BusCycles(std::uint32_t(count));
    readsOr = flags;
    return true;
}

// The rest of a compare run from the dies' windows, die by die: the words, flags and
// last read-back of the cycles one by one. A byte-wide die's upper lines float; the
// value they would read on cycle k is the one the single cycles' order gives (each
// floating die in turn, cycle after cycle), worked out instead of drawn.
std::uint16_t Fpga::CompareWindows(NandBus* const* die, const unsigned* sockets, unsigned n,
                                   const std::uint16_t* values, std::uint32_t count) {
    const std::uint16_t care = std::uint16_t(~m_compareMask);
    unsigned floating = 0;
    for (unsigned j = 0; j < n; ++j)
        floating += die[j]->WindowStep() == 1 ? 1 : 0;
    const std::uint16_t step = std::uint16_t(0x9E37u * floating);
    unsigned place = 0;
    std::uint16_t flags = 0;
    const std::uint16_t first = m_undriven;
    for (unsigned j = 0; j < n; ++j) {
        const std::uint8_t* p = die[j]->DataOutBytes();
        std::uint16_t diff = 0;
        std::uint16_t last = 0;
        if (die[j]->WindowStep() == 2) {
            for (std::uint32_t k = 0; k < count; ++k)
                diff |= std::uint16_t((p[2 * k] | p[2 * k + 1] << 8) ^ values[k]);
            last = std::uint16_t(p[2 * count - 2] | p[2 * count - 1] << 8);
        } else {
            ++place;
            if ((care & 0xFF00) == 0) {
                for (std::uint32_t k = 0; k < count; ++k)
                    diff |= std::uint16_t(p[k] ^ values[k]);
            } else {
                std::uint16_t junk = std::uint16_t(first + 0x9E37u * place);
                for (std::uint32_t k = 0; k < count; ++k, junk = std::uint16_t(junk + step))
                    diff |= std::uint16_t((p[k] | (junk & 0xFF00)) ^ values[k]);
            }
            const std::uint16_t junk = std::uint16_t(first + 0x9E37u * ((count - 1) * floating + place));
            last = std::uint16_t(p[count - 1] | (junk & 0xFF00));
        }
        die[j]->SkipDataOut(count);
        m_regs[kRegReadBack0 + sockets[j]] = last;
        if (diff & care)
            flags |= std::uint16_t(1u << sockets[j]);
    }
    m_undriven = std::uint16_t(first + 0x9E37u * floating * count);
    return flags;
}

// GangWrite's data cycles, the same counts. Dies share nothing a data cycle touches,
// so each die takes the whole run in turn (its own cycles in their order): through its
// window as far as that reaches, a call for each word where it does not. One die
// selected twice takes its words cycle by cycle, as the single accesses give them.
void Fpga::GangDataIn(const std::uint16_t* values, std::size_t count) {
    m_counters.processorDataAccesses += count;
    for (unsigned i = 0; i < kSockets; ++i)
        if ((m_gangSockets >> i) & 1)
            m_counters.socket[i].dataIn += count;
    if (!m_gangDiesDistinct) {
        for (std::size_t k = 0; k < count; ++k)
            for (NandBus* bus : m_gangDies)
                if (!bus->TakeDataIn(values[k]))
                    bus->PresentDataIn(values[k]);
    } else {
        for (NandBus* bus : m_gangDies) {
            for (std::size_t k = 0; k < count;) {
                const std::size_t room = std::min<std::size_t>(bus->DataInRoom(), count - k);
                if (room != 0) {
                    bus->TakeDataInRun(values + k, std::uint32_t(room));
                    k += room;
                } else {
                    bus->PresentDataIn(values[k++]);
                }
            }
        }
    }
    BusCycles(std::uint32_t(count));
}

void Fpga::NotePortWrite(CycleKind kind, std::uint16_t value) {
    if (kind == CycleKind::Command)
        m_portStatusMode = (value & 0xFF) == 0x70;
    else if (kind == CycleKind::Data)
        ++m_counters.processorDataAccesses;
}

std::uint16_t Fpga::GangRead() {
    if (!m_portStatusMode)
        ++m_counters.processorDataAccesses;
    bool laneCompare = (m_regs[kRegNandMode] & kNandModeLaneCompare) != 0;
    std::uint16_t flags = 0;
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!((m_enabled >> i) & 1))
            continue;
        std::uint16_t word = ReadCycle(i);
        m_regs[kRegReadBack0 + i] = word;
        std::uint16_t expected = laneCompare ? std::uint16_t(m_regs[kRegLane0 + i]) : m_compareValue;
        if ((word ^ expected) & ~m_compareMask & 0xFFFF)
            flags |= std::uint16_t(1u << i);
    }
    BusCycle();
    return flags;
}

// Chip enables high: the socket takes no part in the cycle (WriteCycle).
void Fpga::DrivenWriteCycle(unsigned socket, CycleKind kind, std::uint16_t value) {
    SocketCycleCounts& count = m_counters.socket[socket];
    switch (kind) {
    case CycleKind::Command:
        ++count.command;
        break;
    case CycleKind::Address:
        ++count.address;
        break;
    case CycleKind::Data:
        ++count.dataIn;
        break;
    }
    if (kind == CycleKind::Data) {
        for (NandBus* bus : m_selected[socket])
            if (!bus->TakeDataIn(value))
                bus->PresentDataIn(value);
        return;
    }
    for (NandBus* bus : m_selected[socket]) {
        if (!bus->Present())
            continue;
        if (kind == CycleKind::Command)
            bus->CommandCycle(std::uint8_t(value));
        else
            bus->AddressCycle(std::uint8_t(value));
    }
}

template <class Unit> void Fpga::DataInBurst(std::uint8_t sockets, const Unit* words, std::uint32_t count) {
    const unsigned driven = sockets & m_driven;
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!((driven >> i) & 1))
            continue;
        m_counters.socket[i].dataIn += count;
        for (NandBus* bus : m_selected[i]) {
            if (!bus->Present())
                continue;
            if constexpr (sizeof(Unit) == 1)
                bus->DataInBytes(words, count);
            else
                bus->DataInBurst(words, count);
        }
    }
    BusCycles(count);
}

template void Fpga::DataInBurst(std::uint8_t, const std::uint16_t*, std::uint32_t);
template void Fpga::DataInBurst(std::uint8_t, const std::uint8_t*, std::uint32_t);

bool Fpga::ReadPages(std::uint8_t sockets, std::array<const std::uint8_t*, kSockets>& pages,
                     std::uint32_t count) {
    unsigned floating = 0;
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!((sockets >> i) & 1))
            continue;
        if (!SocketDriven(i) || m_selected[i].size() != 1)
            return false;
        const NandBus* bus = m_selected[i][0];
        if (!bus->Present() || bus->BusWidth() != 8 || !bus->DataOutFromPage(count))
            return false;
        ++floating;
    }
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!((sockets >> i) & 1))
            continue;
        m_counters.socket[i].dataOut += count;
        pages[i] = m_selected[i][0]->TakeDataOutBytes(count);
    }
    // Each byte-wide die leaves its upper lines floating on every cycle.
    m_undriven = std::uint16_t(m_undriven + 0x9E37u * (count * floating));
    BusCycles(count);
    return true;
}

void Fpga::ReadBurst(std::uint8_t sockets, std::array<std::vector<std::uint16_t>, kSockets>& words,
                     std::uint32_t count) {
    // Single cycles take the floating lines' values socket after socket within a cycle,
    // cycle after cycle: socket i's value on cycle k is the one its place in that order
    // would have taken.
    std::array<std::uint16_t, kSockets> lines{};
    std::array<unsigned, kSockets> place{};
    unsigned floating = 0;
    std::vector<std::uint16_t>& out = m_burstOut;
    out.resize(count);
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!((sockets >> i) & 1))
            continue;
        std::vector<std::uint16_t>& w = words[i];
        w.assign(count, 0xFFFF);
        if (!SocketDriven(i))
            continue; // chip enables high: the pull-ups read all ones
        m_counters.socket[i].dataOut += count;
        std::uint16_t driven = 0;
        std::uint16_t* read = w.data();
        const std::uint16_t* dieWords = out.data();
        for (NandBus* bus : m_selected[i]) {
            if (!bus->Present())
                continue;
            const std::uint16_t lanes = bus->BusWidth() == 8 ? 0x00FF : 0xFFFF;
            bus->DataOutBurst(out.data(), count);
            const std::uint16_t undrivenLanes = std::uint16_t(~lanes);
            for (std::uint32_t k = 0; k < count; ++k)
                read[k] &= std::uint16_t(dieWords[k] | undrivenLanes);
            driven |= lanes;
        }
        lines[i] = driven; // 0: no device on the lines, the pull-ups read all ones
        if (driven != 0 && driven != 0xFFFF)
            place[i] = floating++;
    }
    if (floating != 0) {
        for (unsigned i = 0; i < kSockets; ++i) {
            if (!((sockets >> i) & 1) || lines[i] == 0 || lines[i] == 0xFFFF || !SocketDriven(i))
                continue;
            std::uint16_t* w = words[i].data();
            const std::uint16_t driven = lines[i];
            const std::uint16_t undriven = m_undriven;
            const std::uint32_t first = place[i] + 1;
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint16_t junk = std::uint16_t(undriven + 0x9E37u * (k * floating + first));
                w[k] = std::uint16_t((w[k] & driven) | (junk & ~driven));
            }
        }
        m_undriven = std::uint16_t(m_undriven + 0x9E37u * (std::uint32_t(count) * floating));
    }
    BusCycles(count);
}

std::uint16_t Fpga::Undriven() {
    // Both bytes change on every step (by 0x37, and by 0x9E or 0x9F), and the odd
    // step brings every value round.
    m_undriven = std::uint16_t(m_undriven + 0x9E37);
    return m_undriven;
}

} // namespace sim
