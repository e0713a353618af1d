// The host's memory service with full accounting: every block handed out is tracked
// with its size until it comes back, so a test can see leaks, frees of blocks that
// were never handed out, and frees of blocks already returned. Returned blocks are
// poisoned and kept back for a while before their memory is released, so a second
// free of the same block is recognised as such, and a read after the free sees 0xDD
// rather than stale data.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sim {

class MemoryAccount {
public:
    struct Block {
        const void *address;
        std::uint32_t size;
        std::uint64_t callNo; // which Malloc call handed it out (1-based)
    };

    MemoryAccount() = default;
    MemoryAccount(const MemoryAccount &) = delete;
    MemoryAccount &operator=(const MemoryAccount &) = delete;
    ~MemoryAccount(); // releases everything, live blocks included

    void *Malloc(std::uint32_t size);
    void Free(void *p); // null is accepted and ignored

    // Make the Nth Malloc call (1-based, counted from the start) answer null; 0 = never.
    void FailMallocCall(std::uint64_t n) { m_failCall = n; }

    std::vector<Block> LiveAllocations() const;
    std::uint64_t LiveBytes() const { return m_liveBytes; }
    std::uint64_t MallocCalls() const { return m_mallocCalls; }
    std::uint64_t FreeCalls() const { return m_freeCalls; }
    // One description per bad free: "double free of block #3 (16 bytes)", "free of a foreign pointer".
    const std::vector<std::string> &BadFrees() const { return m_badFrees; }
    // Empty when every block came back exactly once and no free was bad.
    std::string MemoryProblems() const;

    // Returned blocks are held back up to this many bytes before their memory is released.
    static constexpr std::uint64_t kQuarantineBytes = 64u << 20;

private:
    struct Freed {
        std::uint32_t size;
        std::uint64_t callNo;
    };

    void ReleaseOldest();

    std::map<const void *, Block> m_live;
    std::map<const void *, Freed> m_freed;
    std::deque<const void *> m_freedOrder;
    std::uint64_t m_freedBytes = 0;
    std::uint64_t m_liveBytes = 0;
    std::uint64_t m_mallocCalls = 0;
    std::uint64_t m_freeCalls = 0;
    std::uint64_t m_failCall = 0;
    std::vector<std::string> m_badFrees;
};

} // namespace sim
