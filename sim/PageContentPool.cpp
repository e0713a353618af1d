#include "sim/PageContentPool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sim {
namespace {

// Each new content is hashed once: eight bytes a step in four independent lanes (so
// the multiplications overlap), mixed by multiplication. The value only places a
// content in the pool's table within this process, so the eight bytes are taken in
// the host's own order.
std::uint64_t HashOf(const PageContentPool::Bytes& bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ n, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                             0x27D4EB2F165667C5ull};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (unsigned l = 0; l < 4; ++l) {
            std::uint64_t w;
            std::memcpy(&w, p + i + 8 * l, 8);
            lane[l] = (lane[l] ^ w) * 0xFF51AFD7ED558CCDull;
            lane[l] ^= lane[l] >> 32;
        }
    }
    std::uint64_t h = lane[0];
    for (unsigned l = 1; l < 4; ++l)
        h = (h ^ lane[l]) * 0xFF51AFD7ED558CCDull;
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

PageContentPool::Shared::Shared(const Shared& other) noexcept : m_content(other.m_content) {
    if (m_content != nullptr)
        m_content->holders.fetch_add(1, std::memory_order_relaxed);
}

void PageContentPool::Shared::reset() noexcept {
    Content* content = std::exchange(m_content, nullptr);
    if (content != nullptr && content->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        PageContentPool::Instance().Release(content);
}

PageContentPool::Content* PageContentPool::Content::Make(const Bytes& bytes, std::uint64_t hash) {
    void* memory = ::operator new(sizeof(Content) + bytes.size());
    Content* content = new (memory) Content(bytes.size(), hash);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(content + 1));
    return content;
}

void PageContentPool::Content::Destroy(Content* content) {
    content->~Content();
    ::operator delete(content);
}

bool PageContentPool::Content::Equals(const Bytes& bytes) const {
    return bytes.size() == m_size && std::equal(bytes.begin(), bytes.end(), Data());
}

PageContentPool::Shared PageContentPool::TryHold(Content* content) {
    // A content whose last holder has let go is on its way out (its release waits for
    // the lock): it is passed over, never taken back.
    std::uint32_t n = content->holders.load(std::memory_order_relaxed);
    while (n != 0)
        if (content->holders.compare_exchange_weak(n, n + 1, std::memory_order_relaxed))
            return Shared(content);
    return Shared();
}

PageContentPool::Shared PageContentPool::Share(const Bytes& bytes) {
    {
        // A gang job programs each page on socket after socket: the content just
        // shared is the one asked for next, found without hashing.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_last != nullptr && m_last->Equals(bytes))
            if (Shared held = TryHold(m_last))
                return held;
    }
    const std::uint64_t hash = HashOf(bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Content* c = Bucket(hash); c != nullptr; c = c->next) {
        if (c->hash != hash || !c->Equals(bytes))
            continue;
        if (Shared held = TryHold(c)) {
            m_last = c;
            return held;
        }
    }
    // At most one content for two buckets: a miss seldom walks a chain (each step a
    // content header away in memory).
    if (2 * m_contents >= m_buckets.size())
        Grow();
    Content* content = Content::Make(bytes, hash);
    Content*& head = Bucket(hash);
    content->next = head;
    head = content;
    ++m_contents;
    m_last = content;
    m_bytes += content->Size();
    return Shared(content);
}

void PageContentPool::Grow() {
    std::vector<Content*> old(m_buckets.size() * 2, nullptr);
    old.swap(m_buckets);
    for (Content* c : old) {
        while (c != nullptr) {
            Content* next = c->next;
            Content*& head = Bucket(c->hash);
            c->next = head;
            head = c;
            c = next;
        }
    }
}

void PageContentPool::Release(Content* content) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Content** link = &Bucket(content->hash); *link != nullptr; link = &(*link)->next) {
            if (*link == content) {
                *link = content->next;
                break;
            }
        }
        --m_contents;
        if (m_last == content)
            m_last = nullptr;
        m_bytes -= content->Size();
    }
    Content::Destroy(content);
}

std::size_t PageContentPool::Contents() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_contents;
}

std::size_t PageContentPool::BytesHeld() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

} // namespace sim
