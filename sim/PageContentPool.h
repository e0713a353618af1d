// One copy of every distinct page content that the simulated arrays hold. A gang job
// programs the same data on four sockets: each socket's page then refers to the one
// shared copy, and gets its own only when its page changes (the store copies a shared
// page before it writes to it). The pool keeps no content alive itself; a content
// leaves it when the last page holding it is erased or changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace sim {

class PageContentPool {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Never written through: a page that changes takes a copy of its own.
    using Shared = std::shared_ptr<const Bytes>;

    // The process's pool, for every store of every device (devices of different
    // programmers share contents too; the pool is safe to use from any thread).
    static PageContentPool& Instance();

    // An equal content already held, else this one, now held.
    Shared Share(Bytes bytes);

    // Distinct contents held and their bytes: what the arrays' pages take in memory.
    std::size_t Contents() const;
    std::size_t BytesHeld() const;

private:
    PageContentPool() = default;
    struct Entry {
        std::weak_ptr<const Bytes> content;
        const Bytes* address;
    };
    void Release(std::uint64_t hash, const Bytes* content);

    mutable std::mutex m_mutex;
    std::unordered_multimap<std::uint64_t, Entry> m_entries;
    std::size_t m_bytes = 0;
    std::weak_ptr<const Bytes> m_last; // the content Share gave last
};

} // namespace sim
