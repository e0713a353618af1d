#include "MemoryAccount.h"

#include <cstring>
#include <new>

namespace sim {

MemoryAccount::~MemoryAccount() {
    for (auto &[p, b] : m_live)
        ::operator delete(const_cast<void *>(p));
    for (auto &[p, f] : m_freed)
        ::operator delete(const_cast<void *>(p));
}

void *MemoryAccount::Malloc(std::uint32_t size) {
    ++m_mallocCalls;
    if (m_mallocCalls == m_failCall)
        return nullptr;
    // A zero-byte request still gets a block of its own, so it can be told apart and freed.
    void *p = ::operator new(size ? size : 1);
    // Fresh memory is not zeroed on a real host either; a fixed pattern keeps runs repeatable.
    std::memset(p, 0xCD, size ? size : 1);
    m_live[p] = Block{p, size, m_mallocCalls};
    m_liveBytes += size;
    return p;
}

void MemoryAccount::Free(void *p) {
    if (!p)
        return;
    ++m_freeCalls;
    auto it = m_live.find(p);
    if (it == m_live.end()) {
        auto f = m_freed.find(p);
        if (f != m_freed.end())
            m_badFrees.push_back("double free of block #" + std::to_string(f->second.callNo) + " (" +
                                 std::to_string(f->second.size) + " bytes)");
        else
            m_badFrees.push_back("free of a pointer the host did not hand out");
        return;
    }
    Block b = it->second;
    m_live.erase(it);
    m_liveBytes -= b.size;
    std::memset(p, 0xDD, b.size);
    m_freed[p] = Freed{b.size, b.callNo};
    m_freedOrder.push_back(p);
    m_freedBytes += b.size;
    while (m_freedBytes > kQuarantineBytes && !m_freedOrder.empty())
        ReleaseOldest();
}

void MemoryAccount::ReleaseOldest() {
    const void *p = m_freedOrder.front();
    m_freedOrder.pop_front();
    auto f = m_freed.find(p);
    m_freedBytes -= f->second.size;
    m_freed.erase(f);
    ::operator delete(const_cast<void *>(p));
}

std::vector<MemoryAccount::Block> MemoryAccount::LiveAllocations() const {
    std::vector<Block> blocks;
    for (auto &[p, b] : m_live)
        blocks.push_back(b);
    return blocks;
}

std::string MemoryAccount::MemoryProblems() const {
    std::string text;
    if (!m_live.empty()) {
        // Listed in the order they were handed out, which is what a reader looks for.
        std::map<std::uint64_t, std::uint32_t> byCall;
        for (auto &[p, b] : m_live)
            byCall[b.callNo] = b.size;
        text = std::to_string(m_live.size()) + " block(s) not freed:";
        for (auto &[call, size] : byCall)
            text += " #" + std::to_string(call) + " (" + std::to_string(size) + " bytes)";
    }
    for (auto &bad : m_badFrees)
        text += (text.empty() ? "" : "; ") + bad;
    return text;
}

} // namespace sim
