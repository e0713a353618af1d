#include "FpgaStateMachine.h"

#include "AddressMap.h"
#include "Fpga.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint32_t kSlotBytes = 0x20; // eight words a slot
constexpr std::uint8_t kStatusFailBit = 0x01;

constexpr std::uint32_t StrobeBit(std::uint32_t pin) {
    return pin >= 160 && pin <= 191 ? 1u << (pin - 160) : 0;
}

unsigned BitCount(std::uint32_t v) {
    unsigned n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

} // namespace

bool FpgaStateMachine::Owns(std::uint32_t offset) {
    switch (offset) {
    case kSmControlOffset:
    case kSmConfigOffset:
    case kSmStartOffset:
    case kSmCompareResultOffset:
    case kSmSwitchMask1Offset:
    case kSmSwitchMask2Offset:
    case kSmSwitchMask3Offset:
    case kSmBitErrorCountsOffset:
    case kSmBusyWaitOffset:
    case kSmStreamBufOffset:
        return true;
    default:
        return false;
    }
}

std::uint32_t FpgaStateMachine::Peek(std::uint32_t offset) const {
    switch (offset) {
    case kSmControlOffset:
        return m_control | m_status | (m_busyReads ? kStatusBusy : 0);
    case kSmConfigOffset:
        return m_config;
    case kSmStartOffset:
        return m_start;
    case kSmCompareResultOffset:
        return m_compareResult;
    case kSmSwitchMask1Offset:
        return m_switchMask[0];
    case kSmSwitchMask2Offset:
        return m_switchMask[1];
    case kSmSwitchMask3Offset:
        return m_switchMask[2];
    case kSmBitErrorCountsOffset:
        return m_bitErrorCounts;
    case kSmBusyWaitOffset:
        return m_busyWait;
    case kSmStreamBufOffset:
        return m_streamBufOffset;
    default:
        return 0;
    }
}

std::uint32_t FpgaStateMachine::Read(std::uint32_t offset) {
    const std::uint32_t value = Peek(offset);
    if (offset == kSmControlOffset) {
        if (m_busyReads)
            --m_busyReads;
    } else if (offset == kSmCompareResultOffset) {
        // Nothing to hand over while the operation still runs; once ended, the result
        // goes to whoever reads it first.
        if (m_busyReads || (m_status & kStatusBusy))
            return 0;
        m_compareResult = 0;
    }
    return value;
}

void FpgaStateMachine::Write(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
    case kSmControlOffset:
        // The status byte is the machine's own and the start bits are strobes; the reset
        // bit holds the machine in reset for as long as it is set.
        m_control = value & ~(kStatusMask | kStartProgram | kStartCompareRead | kStartCompare);
        if (value & kReset)
            Reset();
        else if (value & (kStartProgram | kStartCompareRead | kStartCompare))
            Start(value);
        break;
    case kSmConfigOffset:
        m_config = value;
        break;
    case kSmStartOffset:
        m_start = value;
        break;
    case kSmSwitchMask1Offset:
    case kSmSwitchMask2Offset:
    case kSmSwitchMask3Offset:
        m_switchMask[(offset - kSmSwitchMask1Offset) / 4] = value;
        break;
    case kSmBusyWaitOffset:
        m_busyWait = value;
        break;
    case kSmStreamBufOffset:
        m_streamBufOffset = value;
        break;
    default:
        break; // compare result and bit-error counts: read only
    }
}

void FpgaStateMachine::Reset() {
    m_status = 0;
    m_compareResult = 0;
    m_bitErrorCounts = 0;
    m_busyReads = 0;
    m_records = 0;
    std::fill(std::begin(m_bitErrors), std::end(m_bitErrors), 0u);
}

// ---- an operation ----------------------------------------------------------------

void FpgaStateMachine::Start(std::uint32_t startBits) {
    if (!HasPageStateMachine(m_fpga.m_family))
        return;
    m_compareResult = 0;
    m_bitErrorCounts = 0;
    m_records = 0;
    std::fill(std::begin(m_bitErrors), std::end(m_bitErrors), 0u);
    if (!CanRun()) {
        m_status |= kStatusBusy; // never gets the bus: times out
        return;
    }
    const std::uint8_t sockets = EnabledSockets();
    const Page page = DataSource();
    const std::uint32_t count = m_start & kStartCountMask;
    std::uint8_t failed = 0;
    if (sockets != 0) {
        if (startBits & kStartProgram) {
            ++m_fpga.m_counters.smPrograms;
            failed = Program(sockets, page, count);
        } else {
            ++m_fpga.m_counters.smCompares;
            if (startBits & kStartCompareRead)
                failed = CompareWithRead(sockets, page, count);
            else
                m_compareResult = CompareData(sockets, page, count);
            m_compareResult |= m_fpga.m_settings.smFaults.compareResultExtra;
        }
    }
    m_status |= std::uint32_t(failed) << kStatusSocketShift;
    if (m_fpga.m_settings.smFaults.hangs)
        m_status |= kStatusBusy; // the cycles ran, but the machine never says it is done
    else
        m_busyReads = m_fpga.m_settings.smBusyPolls;
}

std::uint8_t FpgaStateMachine::Program(std::uint8_t sockets, const Page& page, std::uint32_t count) {
    Command(sockets, 0x80);
    AddressCycles(sockets);
    DataIn(sockets, page, count);
    Command(sockets, 0x10);
    std::uint8_t failed = WaitReady(sockets);
    failed |= ReadStatusFails(sockets);
    if (m_config & kConfigInterleavedVerify) {
        failed |= CompareWithRead(sockets, page, count);
        failed |= std::uint8_t(m_compareResult);
        m_compareResult |= m_fpga.m_settings.smFaults.compareResultExtra;
    }
    return failed;
}

// Reads the page the address slot names and compares it; the sockets that timed out.
std::uint8_t FpgaStateMachine::CompareWithRead(std::uint8_t sockets, const Page& page, std::uint32_t count) {
    Command(sockets, 0x00);
    AddressCycles(sockets);
    if (m_config & kConfigTwoByteRead)
        Command(sockets, 0x30);
    const std::uint8_t timedOut = WaitReady(sockets);
    m_compareResult = CompareData(sockets, page, count);
    return timedOut;
}

bool FpgaStateMachine::CanRun() const {
    const std::uint32_t width = m_config & kConfigWidthMask;
    if (width != kConfigBus8 && width != kConfigBus16)
        return false;
    const FpgaSettings& s = m_fpga.m_settings;
    const std::uint32_t strobes = StrobeBit(s.clePin) | StrobeBit(s.alePin);
    return m_switchMask[0] != 0 && (m_switchMask[1] & strobes) == strobes;
}

unsigned FpgaStateMachine::BytesPerWord() const {
    return (m_config & kConfigWidthMask) == kConfigBus16 ? 2 : 1;
}

std::uint16_t FpgaStateMachine::DataMask() const {
    return std::uint16_t(m_switchMask[0] & (BytesPerWord() == 2 ? 0xFFFF : 0x00FF));
}

FpgaStateMachine::Page FpgaStateMachine::DataSource() const {
    const unsigned bpw = BytesPerWord();
    if (m_fpga.m_family == FpgaFamily::Streaming)
        return {&m_fpga.m_streamRam, (m_streamBufOffset * bpw) % m_fpga.m_streamRam.Size()};
    if (!(m_start & kStartSecond))
        return {&m_fpga.m_pageBuf1, 0};
    const FpgaSettings& s = m_fpga.m_settings;
    if (HasSecondPageBuffer(s.version, s.revision))
        return {&m_fpga.m_pageBuf2, 0};
    const std::uint32_t code = (m_start >> 16) & ~(kStartSecond >> 16);
    return {&m_fpga.m_pageBuf1, (code * bpw) % m_fpga.m_pageBuf1.Size()};
}

std::uint32_t FpgaStateMachine::SlotWord(unsigned k) const {
    const std::uint32_t slot = (m_start & kStartSecond) ? kSlotBytes : 0;
    return m_fpga.m_addrSlots.Read(slot + 4 * k, 4);
}

// ---- cycles on the sockets' buses ----------------------------------------------------

std::uint8_t FpgaStateMachine::EnabledSockets() const {
    std::uint8_t sockets = 0;
    for (unsigned i = 0; i < Fpga::kSockets; ++i)
        if (m_fpga.SocketEnabled(i))
            sockets |= std::uint8_t(1u << i);
    return sockets;
}

void FpgaStateMachine::Command(std::uint8_t sockets, std::uint8_t command) {
    for (unsigned i = 0; i < Fpga::kSockets; ++i)
        if (sockets & (1u << i))
            m_fpga.WriteCycle(i, Fpga::CycleKind::Command, command);
    m_fpga.BusCycle();
}

void FpgaStateMachine::AddressCycles(std::uint8_t sockets) {
    const unsigned cycles = m_config & kConfigAddrBytes;
    for (unsigned k = 0; k < cycles; ++k) {
        const std::uint32_t word = SlotWord(k);
        for (unsigned i = 0; i < Fpga::kSockets; ++i)
            if (sockets & (1u << i))
                m_fpga.WriteCycle(i, Fpga::CycleKind::Address, std::uint16_t((word >> (8 * i)) & 0xFF));
        m_fpga.BusCycle();
    }
}

void FpgaStateMachine::PageWords(const Page& page, std::uint32_t count) {
    m_words.resize(count);
    const std::uint8_t* bytes = page.memory->Bytes();
    const std::uint32_t size = page.memory->Size();
    // Byte offset + k (x8) or bytes offset + 2k and the next (x16, high byte first), both
    // wrapping inside the memory; the wrap taken as it comes, not by division.
    std::uint32_t at = page.offset % size;
    if (BytesPerWord() == 1) {
        std::uint16_t* words = m_words.data();
        for (std::uint32_t k = 0; k < count;) {
            const std::uint32_t run = std::min(count - k, size - at);
            for (std::uint32_t j = 0; j < run; ++j)
                words[k + j] = bytes[at + j];
            k += run;
            at = 0;
        }
        return;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t next = at + 1 == size ? 0 : at + 1;
        m_words[k] = std::uint16_t(bytes[at] << 8 | bytes[next]);
        at = next + 1 == size ? 0 : next + 1;
    }
}

const std::uint8_t* FpgaStateMachine::PageBytes(const Page& page, std::uint32_t count) {
    const std::uint32_t size = page.memory->Size();
    const std::uint32_t at = page.offset % size;
    if (BytesPerWord() != 1 || count > size)
        return nullptr;
    const std::uint8_t* bytes = page.memory->Bytes();
    if (count <= size - at)
        return bytes + at;
    // A page that wraps round the end of the memory (the streaming RAM's ring).
    m_pageBytes.assign(bytes + at, bytes + size);
    m_pageBytes.insert(m_pageBytes.end(), bytes, bytes + (count - (size - at)));
    return m_pageBytes.data();
}

void FpgaStateMachine::DataIn(std::uint8_t sockets, const Page& page, std::uint32_t count) {
    // On a byte bus the page goes as its bytes.
    if (const std::uint8_t* bytes = PageBytes(page, count)) {
        m_fpga.DataInBurst(sockets, bytes, count);
        return;
    }
    PageWords(page, count);
    m_fpga.DataInBurst(sockets, m_words.data(), count);
}

bool FpgaStateMachine::SocketReady(unsigned socket) {
    // Every selected die shares the socket's ready line; an empty socket reads the
    // line's pull-up.
    bool ready = true;
    for (const SocketDie& d : m_fpga.m_sockets[socket])
        if (m_fpga.DieSelected(socket, d) && !d.bus->PollReadyPin())
            ready = false;
    return ready;
}

// Samples the ready lines until every socket is ready; the sockets that never were.
std::uint8_t FpgaStateMachine::WaitReady(std::uint8_t sockets) {
    const std::uint8_t stuck = sockets & m_fpga.m_settings.smFaults.timeoutSockets;
    std::uint8_t pending = sockets & ~stuck;
    for (std::uint32_t n = 0; n < kBusySamples && pending; ++n)
        for (unsigned i = 0; i < Fpga::kSockets; ++i)
            if ((pending & (1u << i)) && SocketReady(i))
                pending &= std::uint8_t(~(1u << i));
    return stuck | pending;
}

// One status read after 0x70; the sockets whose status shows the fail bit.
std::uint8_t FpgaStateMachine::ReadStatusFails(std::uint8_t sockets) {
    Command(sockets, 0x70);
    std::uint8_t fails = 0;
    for (unsigned i = 0; i < Fpga::kSockets; ++i)
        if ((sockets & (1u << i)) && (m_fpga.ReadCycle(i) & kStatusFailBit))
            fails |= std::uint8_t(1u << i);
    m_fpga.BusCycle();
    return fails;
}

// Counts and records every position where a socket of `dirty` differs (diff(i, k): the
// bits socket i differs in at word k, under the mask); the sockets that differed.
template <class Diff>
std::uint8_t FpgaStateMachine::Tally(std::uint8_t dirty, std::uint32_t count, Diff diff) {
    const bool records = HasBitErrorRecords(m_fpga.m_settings.version);
    const std::uint32_t capacity = m_fpga.m_bitErrRecords.Size() / 4;
    std::uint8_t differed = 0;
    for (std::uint32_t k = 0; k < count && dirty; ++k) {
        std::uint32_t nibbles = 0;
        for (unsigned i = 0; i < Fpga::kSockets; ++i) {
            if (!(dirty & (1u << i)))
                continue;
            const std::uint16_t d = diff(i, k);
            if (d == 0)
                continue;
            const unsigned bits = BitCount(d);
            differed |= std::uint8_t(1u << i);
            m_bitErrors[i] += bits;
            nibbles |= std::min(bits, 15u) << (4 * i);
        }
        if (nibbles && records && m_records < capacity)
            m_fpga.m_bitErrRecords.Write(4 * m_records++, 4, (k & 0xFFFF) << 16 | nibbles);
    }
    m_bitErrorCounts = 0;
    for (unsigned i = 0; i < Fpga::kSockets; ++i)
        m_bitErrorCounts |= std::min(m_bitErrors[i], 255u) << (8 * i);
    return differed;
}

// Read cycles compared with the page under the data lines the machine switches; the
// sockets that differed anywhere. Counts and records follow every differing position.
std::uint8_t FpgaStateMachine::CompareData(std::uint8_t sockets, const Page& page, std::uint32_t count) {
    const std::uint16_t mask = DataMask();
    // A byte bus compares only the lines the dies drive: a page taken where each die
    // holds it compares without being read word by word, and sockets holding the one
    // shared content compare once.
    const std::uint8_t* expected = count != 0 ? PageBytes(page, count) : nullptr;
    std::array<const std::uint8_t*, Fpga::kSockets> pages{};
    if (expected != nullptr && m_fpga.ReadPages(sockets, pages, count)) {
        const std::uint8_t mask8 = std::uint8_t(mask);
        std::uint8_t dirty = 0;
        for (unsigned i = 0; i < Fpga::kSockets; ++i) {
            if (!(sockets & (1u << i)))
                continue;
            bool same = false;
            for (unsigned j = 0; j < i && !same; ++j)
                if ((sockets & (1u << j)) && pages[j] == pages[i]) {
                    same = true;
                    dirty |= std::uint8_t(((dirty >> j) & 1) << i);
                }
            if (same)
                continue;
            std::uint8_t diff = 0;
            if (mask8 == 0xFF) {
                diff = std::equal(pages[i], pages[i] + count, expected) ? 0 : 1;
            } else {
                for (std::uint32_t k = 0; k < count; ++k)
                    diff |= std::uint8_t(pages[i][k] ^ expected[k]);
                diff &= mask8;
            }
            if (diff)
                dirty |= std::uint8_t(1u << i);
        }
        return Tally(dirty, count, [&](unsigned i, std::uint32_t k) {
            return std::uint16_t((pages[i][k] ^ expected[k]) & mask8);
        });
    }
    m_fpga.ReadBurst(sockets, m_read, count);
    PageWords(page, count);
    // Most pages compare clean on every socket: find that out in one pass a socket.
    bool clean = true;
    for (unsigned i = 0; i < Fpga::kSockets && clean; ++i) {
        if (!(sockets & (1u << i)))
            continue;
        const std::uint16_t* read = m_read[i].data();
        std::uint16_t diff = 0;
        for (std::uint32_t k = 0; k < count; ++k)
            diff |= std::uint16_t(read[k] ^ m_words[k]);
        clean = (diff & mask) == 0;
    }
    return Tally(clean ? 0 : sockets, count, [&](unsigned i, std::uint32_t k) {
        return std::uint16_t((m_read[i][k] ^ m_words[k]) & mask);
    });
}

} // namespace sim
