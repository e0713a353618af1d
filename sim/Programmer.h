// A whole simulated programmer in one object: the controller processor, the FPGA
// NAND controller, the devices in the four sockets, the host firmware's service
// object and its job runner, on the process-wide bus and kernel.
//
// The host drives the hardware as the firmware would: supply 1 powers every device
// (they start unpowered), the write-protect pin protects them all, the DUT signals
// switch the FPGA's socket drivers, the host's active sockets are the FPGA's active
// DUT bits (register 6 bits 12-15) and every pin level the host sets reaches the FPGA.
//
// Only one programmer exists at a time: it owns the bus. Construction starts the
// simulated time, the access counters, the debug console and the module's hardware
// layer afresh; destruction ends every kernel process, forgets the registered host
// and unmaps the bus, so the next test starts clean.
#pragma once

#include "sim/Fpga.h"
#include "sim/Host.h"
#include "sim/JobRunner.h"
#include "sim/NandDevice.h"
#include "sim/Processor.h"
#include "sim/ProgrammerSettings.h"
#include "sim/StepMeter.h"

#include <array>
#include <memory>
#include <vector>

namespace sim {

class Programmer {
public:
    explicit Programmer(const ProgrammerSettings& settings = ProgrammerSettings());
    ~Programmer();
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    const ProgrammerSettings& Settings() const { return m_settings; }

    sim::Host& host() { return m_host; }
    sim::Fpga& fpga() { return m_fpga; }
    const sim::Fpga& fpga() const { return m_fpga; }
    sim::Processor& processor() { return m_processor; }
    sim::JobRunner& runner() { return m_runner; }
    // Throws std::out_of_range for a socket above 3 or a die the socket does not hold.
    NandDevice& device(unsigned socket, unsigned die = 0);
    const NandDevice& device(unsigned socket, unsigned die = 0) const;
    unsigned Dies(unsigned socket) const;

    // Snapshots every counter now; its Report() gives what happened since.
    StepMeter StartStep() const { return StepMeter(*this); }

private:
    void SetActiveDuts(u8 indexMask);
    void SetReadDut(unsigned index);

    ProgrammerSettings m_settings;
    sim::Processor m_processor;
    sim::Fpga m_fpga;
    std::array<std::vector<std::unique_ptr<NandDevice>>, Fpga::kSockets> m_devices;
    sim::Host m_host;
    sim::JobRunner m_runner;
};

} // namespace sim
