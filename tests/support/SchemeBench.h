// What a bad-block scheme runs on outside the engine: a simulated programmer with
// empty sockets (the controller processor, the FPGA's registers, through which the
// hardware layer reads the active sockets, and the host service object), the host
// registered with the hardware layer as the handshake would. The bench notes the
// kernel heap and the scheme registry when it is built, tells what a case has not
// given back, and puts the registry back when it goes, so the schemes a case
// registers stay with that case.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"
#include "sim/Programmer.h"

#include <string>
#include <vector>

namespace bbtest {

class SchemeBench {
public:
    SchemeBench();
    ~SchemeBench();
    SchemeBench(const SchemeBench&) = delete;
    SchemeBench& operator=(const SchemeBench&) = delete;

    sim::Processor& cpu() { return m_programmer.processor(); }
    sim::Fpga& fpga() { return m_programmer.fpga(); }
    sim::Host& host() { return m_programmer.host(); }
    // The host firmware's side of a job (its image windows).
    sim::JobRunner& runner() { return m_programmer.runner(); }

    // What has not come back since the bench was built: live aligned buffers, kernel
    // heap blocks, bad kernel frees, host memory. One line each; empty when all is back.
    std::vector<std::string> Leftovers();

private:
    sim::Programmer m_programmer;
    ose::HeapStats m_heapAtStart;
    std::vector<BadBlockMgr::BBQ_Ptr> m_savedTable;
    int m_savedCount = 0;
};

} // namespace bbtest
