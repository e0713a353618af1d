#include "sim/PageContentPool.h"

#include <functional>
#include <string_view>

namespace sim {
namespace {

std::uint64_t HashOf(const PageContentPool::Bytes& bytes) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

PageContentPool& PageContentPool::Instance() {
    // Never destroyed: pages of devices that outlive main's end (statics in tests)
    // still hand their contents back to it.
    static PageContentPool* pool = new PageContentPool();
    return *pool;
}

PageContentPool::Shared PageContentPool::Share(Bytes bytes) {
    const std::uint64_t hash = HashOf(bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [first, last] = m_entries.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (*it->second.address != bytes)
            continue;
        // An entry whose last holder is going away (its release waits for the lock)
        // is passed over; the release removes it.
        if (Shared held = it->second.content.lock())
            return held;
    }
    const Bytes* content = new Bytes(std::move(bytes));
    Shared shared(content, [this, hash](const Bytes* b) { Release(hash, b); });
    m_entries.emplace(hash, Entry{shared, content});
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
