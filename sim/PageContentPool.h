// One copy of every distinct page content that the simulated arrays hold. A gang job
// programs the same data on four sockets: each socket's page then refers to the one
// shared copy, and gets its own only when its page changes (the store copies a shared
// page before it writes to it). The pool keeps no content alive itself; a content
// leaves it when the last page holding it is erased or changed.
//
// A whole-device job holds a hundred thousand contents and four times as many pages
// referring to them, so a content is one allocation (its bytes behind a small header
// that counts its holders and chains it in the pool's table) and a holder one pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

class PageContentPool {
public:
    using Bytes = std::vector<std::uint8_t>;

    class Content;
    // A holder of one shared content (or none). Never written through: a page that
    // changes takes a copy of its own.
    class Shared {
    public:
        Shared() = default;
        Shared(const Shared& other) noexcept;
        Shared(Shared&& other) noexcept : m_content(std::exchange(other.m_content, nullptr)) {}
        Shared& operator=(Shared other) noexcept {
            std::swap(m_content, other.m_content);
            return *this;
        }
        ~Shared() { reset(); }
        void reset() noexcept;

        explicit operator bool() const { return m_content != nullptr; }
        const std::uint8_t* data() const;
        std::size_t size() const;
        bool operator==(const Shared& other) const { return m_content == other.m_content; }

    private:
        friend class PageContentPool;
        explicit Shared(Content* content) : m_content(content) {}
        Content* m_content = nullptr;
    };

    // The process's pool, for every store of every device (devices of different
    // programmers share contents too; the pool is safe to use from any thread).
    static PageContentPool& Instance();

    // An equal content already held, else a copy of this one, now held.
    Shared Share(const Bytes& bytes);

    // Distinct contents held and their bytes: what the arrays' pages take in memory.
    std::size_t Contents() const;
    std::size_t BytesHeld() const;

private:
    PageContentPool() = default;
    // A holder found under the lock, unless its last holder is already going away.
    static Shared TryHold(Content* content);
    void Release(Content* content);
    Content*& Bucket(std::uint64_t hash) { return m_buckets[hash & (m_buckets.size() - 1)]; }
    void Grow();

    mutable std::mutex m_mutex;
    std::vector<Content*> m_buckets = std::vector<Content*>(1024, nullptr); // chains, a power of two
    std::size_t m_contents = 0;
    std::size_t m_bytes = 0;
    Content* m_last = nullptr; // the content Share gave last, while it is held
};

class PageContentPool::Content {
public:
    // Made with its bytes behind it, in one allocation.
    static Content* Make(const Bytes& bytes, std::uint64_t hash);
    static void Destroy(Content* content);

    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    std::size_t Size() const { return m_size; }
    bool Equals(const Bytes& bytes) const;

    const std::uint64_t hash;
    Content* next = nullptr; // the pool's chain of this hash's bucket
    std::atomic<std::uint32_t> holders{1};

private:
    Content(std::size_t size, std::uint64_t h) : hash(h), m_size(std::uint32_t(size)) {}
    const std::uint32_t m_size;
};

inline const std::uint8_t* PageContentPool::Shared::data() const {
    return m_content->Data();
}

inline std::size_t PageContentPool::Shared::size() const {
    return m_content->Size();
}

} // namespace sim
