// Sparse page memory of a simulated NAND array: only pages that were written or preset
// take memory; every other page reads as erased. A page is held as its bytes, 16-bit
// words low byte first, so the layout is the same on every host. A programmed page
// holds its content through the process's PageContentPool, so the sockets of a gang
// job that hold the same pages hold one copy of them; a page that is then changed
// (program, preset, erase) changes on its own store alone.
#pragma once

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

    // Programs the first `words` words of data (a full page of bytes) into the page:
    // bits can only be cleared. Counts a program of the page when words > 0; answers
    // true when the page had been programmed before since its last erase.
    bool Program(std::uint32_t row, const std::vector<std::uint8_t> &data, std::uint32_t words);
    std::uint32_t ProgramCount(std::uint32_t row) const;

    void Erase(std::uint32_t row) { m_Pages.erase(row); }
    bool Held(std::uint32_t row) const { return m_Pages.count(row) != 0; }
    std::size_t PagesHeld() const { return m_Pages.size(); }
    std::size_t BytesHeld() const { return m_Pages.size() * PageBytes(); }
    std::vector<std::uint32_t> RowsHeld() const; // ascending

private:
    struct Page {
        // Shared through the pool (after a program), or this page's own (after a
        // preset word, until the next program): only an own content is written to.
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::shared_ptr<std::vector<std::uint8_t>> own;
        std::uint32_t programs = 0;
        const std::vector<std::uint8_t> &Content() const { return *bytes; }
    };
    // The page, held and with its own content to write to.
    Page &HoldOwn(std::uint32_t row);

    std::uint32_t m_PageWords;
    unsigned m_BytesPerWord;
    std::uint16_t m_Erased;
    std::unordered_map<std::uint32_t, Page> m_Pages;
};

} // namespace sim
