/*
 * Ties two process-wide things, the scheme registry and the hardware layer's registered host, to
 * the life of one bench. The constructor copies every registry slot up to kMaxBBQEntries, the
 * unused ones too, so the destructor can undo additions and overwritten entries alike.
 */
#include "support/SchemeBench.h"

#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"

#include <algorithm>

namespace bbtest {

namespace {

sim::ProgrammerSettings EmptySockets() {
    sim::ProgrammerSettings s;
    for (auto& socket : s.sockets)
        socket = sim::SocketSettings::Empty();
    // The host still has all four sockets in the run: schemes see them as inserted.
    s.presentSockets = 0x0F;
    return s;
}

} // namespace

// The programmer is declared before the heap snapshot and therefore built first, so kernel heap
// blocks it takes while being built belong to the baseline.
SchemeBench::SchemeBench()
    : m_programmer(EmptySockets()), m_heapAtStart(ose::heap_stats()),
      m_savedTable(BBQ_Ptrs, BBQ_Ptrs + BadBlockMgr::kMaxBBQEntries), m_savedCount(iNumBBQEntries) {
    LM_Phapi::LMRegisterAPI(&host());
}

SchemeBench::~SchemeBench() {
    std::copy(m_savedTable.begin(), m_savedTable.end(), BBQ_Ptrs);
    iNumBBQEntries = m_savedCount;
}

// Aligned buffers are held against zero, heap figures against the snapshot.
std::vector<std::string> SchemeBench::Leftovers() {
    std::vector<std::string> out;
    if (LM_Phapi::pPSCurPtrNum != 0)
        out.push_back("aligned buffers not returned: " + std::to_string(LM_Phapi::pPSCurPtrNum));
    const ose::HeapStats now = ose::heap_stats();
    if (now.liveBlocks != m_heapAtStart.liveBlocks)
        out.push_back("kernel heap blocks not returned: " +
                      std::to_string(std::int64_t(now.liveBlocks - m_heapAtStart.liveBlocks)));
    if (now.badFrees != m_heapAtStart.badFrees)
        out.push_back("bad kernel heap frees: " + std::to_string(now.badFrees - m_heapAtStart.badFrees));
    std::string hostMemory = host().MemoryProblems();
    if (!hostMemory.empty())
        out.push_back("host memory: " + hostMemory);
    return out;
}

} // namespace bbtest
