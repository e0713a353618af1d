#include "sim/PageContentPool.h"


namespace sim {
namespace {

// Pages are hashed on every program: eight bytes a step, mixed by multiplication.
std::uint64_t HashOf(const PageContentPool::Bytes& bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = 0;
        for (unsigned b = 0; b < 8; ++b)
            w |= std::uint64_t(p[i + b]) << (8 * b);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

} // namespace

PageContentPool& PageContentPool::Instance() {
    // Never destroyed: pages of devices that outlive main's end (statics in tests)
    // still hand their contents back to it.
    static PageContentPool* pool = new PageContentPool();
    return *pool;
}

PageContentPool::Shared PageContentPool::Share(Bytes bytes) {
    {
        // A gang job programs each page on socket after socket: the content just
        // shared is the one asked for next, found without hashing.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Shared last = m_last.lock(); last && *last == bytes)
            return last;
    }
    const std::uint64_t hash = HashOf(bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [first, last] = m_entries.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (*it->second.address != bytes)
            continue;
        // An entry whose last holder is going away (its release waits for the lock)
        // is passed over; the release removes it.
        if (Shared held = it->second.content.lock()) {
            m_last = held;
            return held;
        }
    }
    const Bytes* content = new Bytes(std::move(bytes));
    Shared shared(content, [this, hash](const Bytes* b) { Release(hash, b); });
    m_entries.emplace(hash, Entry{shared, content});
    m_last = shared;
    m_bytes += content->size();
    return shared;
}

void PageContentPool::Release(std::uint64_t hash, const Bytes* content) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto [first, last] = m_entries.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (it->second.address == content) {
                m_entries.erase(it);
                break;
            }
        }
        m_bytes -= content->size();
    }
    delete content;
}

std::size_t PageContentPool::Contents() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

std::size_t PageContentPool::BytesHeld() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

} // namespace sim
