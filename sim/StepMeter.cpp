/*
 * Measures a step as the difference between two snapshots of running counters. Take() gathers the
 * bus, FPGA, clock and device counters; the constructor and Restart() keep one snapshot as the
 * start, and Report() takes another and subtracts. The report then derives the simulated time and
 * the physical bound, which Describe() prints along with their ratio. The programmer is held by
 * reference and must outlive the meter.
 */
#include "StepMeter.h"

#include "Programmer.h"
#include "platform/simtime.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Splits the value in integers, so no digits are lost to rounding. The padding keeps the zeros of
// the fraction: 1234567 ns gives "1234.567 us" and 5 ns gives "0.005 us".
std::string Us(std::uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%03llu us", static_cast<unsigned long long>(ns / 1000),
                  static_cast<unsigned long long>(ns % 1000));
    return buf;
}

SocketCycleCounts Minus(const SocketCycleCounts& a, const SocketCycleCounts& b) {
    SocketCycleCounts d;
    d.command = a.command - b.command;
    d.address = a.address - b.address;
    d.dataIn = a.dataIn - b.dataIn;
    d.dataOut = a.dataOut - b.dataOut;
    return d;
}

} // namespace

std::uint64_t StepReport::Pages() const {
    std::uint64_t most = 0;
    // The sockets work side by side, so the largest count stands for the step and not the sum:
    // four sockets with 10 pages each give 10.
    for (const SocketStepCounts& s : sockets)
        most = std::max(most, s.pagesRead + s.pagesProgrammed);
    return most;
}

std::string StepReport::Describe() const {
    std::string text = "accesses " + std::to_string(accesses.Total()) + " (" +
                       std::to_string(accesses.reads) + " reads, " + std::to_string(accesses.writes) +
                       " writes; FPGA registers " + std::to_string(fpgaRegisterAccesses) + ", memories " +
                       std::to_string(fpgaMemoryAccesses) + "), bus cycles " + std::to_string(busCycles) +
                       "\n";
    for (unsigned i = 0; i < sockets.size(); ++i) {
        const SocketStepCounts& s = sockets[i];
        text += "socket " + std::to_string(i) + ": cycles " + std::to_string(s.cycles.Total()) + " (" +
                std::to_string(s.cycles.command) + " command, " + std::to_string(s.cycles.address) +
                " address, " + std::to_string(s.cycles.dataIn) + " in, " + std::to_string(s.cycles.dataOut) +
                " out), pages " + std::to_string(s.pagesRead) + " read, " +
                std::to_string(s.pagesProgrammed) + " programmed, " + std::to_string(s.blocksErased) +
                " blocks erased, busy " + Us(s.busyNs) + ", bound " + Us(s.boundNs) + "\n";
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3f", OverBound());
    text += "simulated " + Us(simulatedNs) + " (bus and processor " + Us(busNs) + ", devices " +
            Us(deviceBusyNs) + "), bound " + Us(boundNs) + ", ratio " + ratio + "\n";
    return text;
}

// Take() reads m_programmer, so that member has to stay declared before m_start.
StepMeter::StepMeter(const Programmer& programmer) : m_programmer(programmer), m_start(Take()) {}

void StepMeter::Restart() {
    m_start = Take();
}

StepMeter::Snapshot StepMeter::Take() const {
    Snapshot s;
    s.accesses = platform::Accesses();
    s.fpga = m_programmer.fpga().Counters();
    s.simNs = platform::SimTimeNs();
    for (unsigned i = 0; i < Fpga::kSockets; ++i) {
        // boundNs stays 0 in a snapshot; only Report() can work it out, from differences.
        SocketStepCounts& socket = s.sockets[i];
        socket.cycles = s.fpga.socket[i];
        std::uint64_t statusReads = 0;
        for (unsigned d = 0; d < m_programmer.Dies(i); ++d) {
            const NandDevice& die = m_programmer.device(i, d);
            const NandCounters& c = die.Counters();
            const std::uint64_t read = c.pagesRead + c.otpPagesRead;
            const std::uint64_t programmed = c.pagesProgrammed + c.otpPagesProgrammed;
            socket.pagesRead += read;
            socket.pagesProgrammed += programmed;
            socket.blocksErased += c.blocksErased;
            socket.busyNs += c.busyNs;
            statusReads += c.statusPolls;
        }
        // Status polls are counted among the data-out cycles but are waiting, not page data, so
        // those of all the socket's dies are taken off.
        s.dataWords[i] = socket.cycles.dataIn + socket.cycles.dataOut - statusReads;
    }
    return s;
}

StepReport StepMeter::Report() const {
    // The start snapshot is left alone, so repeated calls each cover the whole time since the
    // constructor or the last Restart().
    const Snapshot now = Take();
    const std::uint64_t cycleNs = m_programmer.Settings().fpga.cycleNs;
    StepReport r;
    r.accesses.reads = now.accesses.reads - m_start.accesses.reads;
    r.accesses.writes = now.accesses.writes - m_start.accesses.writes;
    r.fpgaRegisterAccesses = (now.fpga.registerReads + now.fpga.registerWrites) -
                             (m_start.fpga.registerReads + m_start.fpga.registerWrites);
    r.fpgaMemoryAccesses = (now.fpga.memoryReads + now.fpga.memoryWrites) -
                           (m_start.fpga.memoryReads + m_start.fpga.memoryWrites);
    r.busCycles = now.fpga.busCycles - m_start.fpga.busCycles;
    r.processorDataAccesses = now.fpga.processorDataAccesses - m_start.fpga.processorDataAccesses;
    r.busNs = now.simNs - m_start.simNs;
    for (unsigned i = 0; i < Fpga::kSockets; ++i) {
        const SocketStepCounts& a = now.sockets[i];
        const SocketStepCounts& b = m_start.sockets[i];
        SocketStepCounts& d = r.sockets[i];
        d.cycles = Minus(a.cycles, b.cycles);
        d.pagesRead = a.pagesRead - b.pagesRead;
        d.pagesProgrammed = a.pagesProgrammed - b.pagesProgrammed;
        d.blocksErased = a.blocksErased - b.blocksErased;
        d.busyNs = a.busyNs - b.busyNs;
        // With a 25 ns cycle, a 300000 ns program of 2176 bytes, one per cycle, is bound by 300000
        // + 2176 * 25 = 354400 ns.
        d.boundNs = d.busyNs + (now.dataWords[i] - m_start.dataWords[i]) * cycleNs;
        // The two maxima are taken separately and may come from different sockets: one may be busy
        // longest while another moves more data.
        r.deviceBusyNs = std::max(r.deviceBusyNs, d.busyNs);
        r.boundNs = std::max(r.boundNs, d.boundNs);
    }
    // The simulated clock does not contain the devices' busy time, so it is added here, once for
    // all sockets.
    r.simulatedNs = r.busNs + r.deviceBusyNs;
    return r;
}

} // namespace sim
