// Sparse page memory of a simulated NAND array: only pages that were written or preset
// take memory; every other page reads as erased. A page is held as its bytes, 16-bit
// words low byte first, so the layout is the same on every host. A programmed page
// holds its content through the process's PageContentPool, so the sockets of a gang
// job that hold the same pages hold one copy of them; a page that is then changed
// (program, preset, erase) changes on its own store alone.
#pragma once

#include "sim/PageContentPool.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sim {

class NandPageStore {
public:
    NandPageStore(std::uint32_t pageWords, unsigned bytesPerWord);

    std::uint32_t PageWords() const { return m_PageWords; }
    std::uint32_t PageBytes() const { return m_PageWords * m_BytesPerWord; }

    std::uint16_t Word(std::uint32_t row, std::uint32_t column) const;
    void SetWord(std::uint32_t row, std::uint32_t column, std::uint16_t value);

    // The page's bytes into out (resized to PageBytes), all 0xFF when not held.
    void CopyPage(std::uint32_t row, std::vector<std::uint8_t> &out) const;
    // The page's content where it is shared (it then never changes: a change to the
    // page takes a copy), else null (not held, or a content of its own).
    PageContentPool::Shared SharedContent(std::uint32_t row) const;

    // Programs the first `words` words of data (a full page of bytes) into the page:
    // bits can only be cleared. Counts a program of the page when words > 0; answers
    // true when the page had been programmed before since its last erase.
    bool Program(std::uint32_t row, const std::vector<std::uint8_t> &data, std::uint32_t words);
    std::uint32_t ProgramCount(std::uint32_t row) const;

    void Erase(std::uint32_t row);
    bool Held(std::uint32_t row) const { return Find(row) != nullptr; }
    std::size_t PagesHeld() const { return m_Held; }
    std::size_t BytesHeld() const { return m_Held * PageBytes(); }
    std::vector<std::uint32_t> RowsHeld() const; // ascending

private:
    struct Page {
        // Shared through the pool (after a program), or this page's own in m_Own
        // (after a preset word, until the next program): only an own content is
        // written to.
        PageContentPool::Shared shared;
        std::uint32_t programs = 0;
        bool own = false;
        bool Held() const { return own || shared; }
    };
    // Pages in runs of 64 rows, a run taking memory while one of its pages is held: a
    // whole-device job holds every page, and a page costs a slot instead of a node.
    static constexpr unsigned kRunShift = 6;
    struct Run {
        std::array<Page, std::size_t{1} << kRunShift> pages;
        std::uint32_t held = 0;
    };
    const Page *Find(std::uint32_t row) const;
    const std::uint8_t *Data(std::uint32_t row, const Page &page) const {
        return page.own ? m_Own.at(row).data() : page.shared.data();
    }
    // The page's slot, its run made if need be; Held counts it once it holds a content.
    Page &Slot(std::uint32_t row);
    void Count(std::uint32_t row);
    // The page, held and with its own content to write to.
    Page &HoldOwn(std::uint32_t row);

    std::uint32_t m_PageWords;
    unsigned m_BytesPerWord;
    std::uint16_t m_Erased;
    std::unordered_map<std::uint32_t, std::unique_ptr<Run>> m_Runs;
    std::size_t m_Held = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> m_Own; // few: presets and marks
    std::vector<std::uint8_t> m_Programmed; // a program's result on its way to the pool
};

} // namespace sim
