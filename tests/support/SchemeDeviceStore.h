// The devices' contents as the scheme harness keeps them: per socket index, the
// pages programmed since their block was last erased. Programming only clears bits;
// a page never programmed reads erased (0xFF).
#pragma once

#include "ByteOrder.h"
#include "Types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace bbtest {

class SchemeDeviceStore {
public:
    // What the data lines a byte-wide device does not drive read as in the harness:
    // neither erased nor zero, so a compare or a table reader that forgets to leave
    // them out sees a difference.
    static constexpr u16 kFloatingHigh = 0xA500;

    void Reset(u32 blocks, u32 pagesPerBlock, u32 pageBytes, u8 widthBits) {
        m_blocks = blocks;
        m_pagesPerBlock = pagesPerBlock;
        m_pageBytes = pageBytes;
        m_widthBits = widthBits;
        for (auto& socket : m_pages)
            socket.clear();
    }

    bool InDevice(u32 blk, u32 page) const { return blk < m_blocks && page < m_pagesPerBlock; }

    // ANDs bytes into the page (at most a page); false when the page had already been
    // programmed since its block was erased.
    bool Program(unsigned socket, u32 blk, u32 page, const u8* data, u32 bytes) {
        auto [it, fresh] = m_pages[socket].try_emplace(Row(blk, page), m_pageBytes, u8(0xFF));
        const u32 n = std::min(bytes, m_pageBytes);
        for (u32 k = 0; k < n; ++k)
            it->second[k] &= data[k];
        return fresh;
    }
    // Puts a page in place as it is, programmed or not before.
    void Seed(unsigned socket, u32 blk, u32 page, std::vector<u8> bytes) {
        bytes.resize(m_pageBytes, 0xFF);
        m_pages[socket][Row(blk, page)] = std::move(bytes);
    }
    void EraseBlock(unsigned socket, u32 blk) {
        auto& pages = m_pages[socket];
        pages.erase(pages.lower_bound(Row(blk, 0)), pages.lower_bound(Row(blk, 0) + m_pagesPerBlock));
    }

    std::vector<u8> Page(unsigned socket, u32 blk, u32 page) const {
        auto it = m_pages[socket].find(Row(blk, page));
        return it == m_pages[socket].end() ? std::vector<u8>(m_pageBytes, 0xFF) : it->second;
    }
    bool Programmed(unsigned socket, u32 blk, u32 page) const {
        return m_pages[socket].count(Row(blk, page)) != 0;
    }

    // The page's bus words as read cycles return them: a 16-bit device's words are
    // big-endian in the page bytes; a byte-wide device gives its byte on the low lines.
    std::vector<u16> Words(unsigned socket, u32 blk, u32 page) const {
        const std::vector<u8>* bytes = Find(socket, blk, page);
        std::vector<u16> words(WordCount());
        for (u32 w = 0; w < words.size(); ++w)
            words[w] = WordOf(bytes, w);
        return words;
    }
    // The same one word at a time, for the scans over every block that would otherwise
    // copy each erased page: the page's programmed bytes, or none when it reads erased.
    const std::vector<u8>* Find(unsigned socket, u32 blk, u32 page) const {
        auto it = m_pages[socket].find(Row(blk, page));
        return it == m_pages[socket].end() ? nullptr : &it->second;
    }
    u32 WordCount() const { return m_widthBits == 16 ? m_pageBytes / 2 : m_pageBytes; }
    u16 WordOf(const std::vector<u8>* bytes, u32 w) const {
        if (m_widthBits == 16)
            return bytes ? LoadBE16(&(*bytes)[2 * w]) : u16(0xFFFF);
        return u16(kFloatingHigh | (bytes ? (*bytes)[w] : 0xFF));
    }

private:
    u64 Row(u32 blk, u32 page) const { return u64(blk) * m_pagesPerBlock + page; }

    u32 m_blocks = 0;
    u32 m_pagesPerBlock = 1;
    u32 m_pageBytes = 0;
    u8 m_widthBits = 8;
    std::array<std::map<u64, std::vector<u8>>, 4> m_pages;
};

} // namespace bbtest
