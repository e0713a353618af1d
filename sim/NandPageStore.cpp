/*
 * Keeps the pages of an array by row, in runs of 64 slots that exist while one of their pages is
 * held. Reads look the slot up and answer all ones where nothing is held. Changes take two paths:
 * a program can only clear bits and hands its result to the pool, while a preset word gives the
 * page a private copy that is written in place. The slot's own flag says which of the two holds
 * the bytes, so the flag, the private copies and both held counts have to change together.
 */
#include "sim/NandPageStore.h"

#include "sim/PageContentPool.h"

#include <algorithm>

namespace sim {

NandPageStore::NandPageStore(std::uint32_t pageWords, unsigned bytesPerWord)
    : m_PageWords(pageWords), m_BytesPerWord(bytesPerWord), m_Erased(bytesPerWord == 2 ? 0xFFFF : 0x00FF) {}

const NandPageStore::Page *NandPageStore::Find(std::uint32_t row) const {
    // The upper bits of the row pick the run and the lower six the slot: row 130 is slot 2 of run
    // 2.
    auto it = m_Runs.find(row >> kRunShift);
    if (it == m_Runs.end())
        return nullptr;
    const Page &page = it->second->pages[row & ((1u << kRunShift) - 1)];
    return page.Held() ? &page : nullptr;
}

NandPageStore::Page &NandPageStore::Slot(std::uint32_t row) {
    std::unique_ptr<Run> &run = m_Runs[row >> kRunShift];
    if (!run)
        run = std::make_unique<Run>();
    return run->pages[row & ((1u << kRunShift) - 1)];
}

// Called once, when a page goes from not held to held. The run has to exist already, so Slot comes
// first; at() throws otherwise.
void NandPageStore::Count(std::uint32_t row) {
    ++m_Runs.at(row >> kRunShift)->held;
    ++m_Held;
}

void NandPageStore::Erase(std::uint32_t row) {
    auto it = m_Runs.find(row >> kRunShift);
    if (it == m_Runs.end())
        return;
    Page &page = it->second->pages[row & ((1u << kRunShift) - 1)];
    if (!page.Held())
        return;
    if (page.own)
        m_Own.erase(row);
    // An empty slot also lets go of the shared content and sets the program count back to 0.
    page = Page();
    --m_Held;
    // The run goes with its last held page, and the page reference above dies with it.
    if (--it->second->held == 0)
        m_Runs.erase(it);
}

std::uint16_t NandPageStore::Word(std::uint32_t row, std::uint32_t column) const {
    const Page *page = Find(row);
    if (page == nullptr || column >= m_PageWords)
        return m_Erased;
    // On a 16-bit bus column 3 starts at byte 6, and the bytes 0x34 0x12 there read as 0x1234.
    const std::uint8_t *p = Data(row, *page) + std::size_t{column} * m_BytesPerWord;
    return m_BytesPerWord == 2 ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : p[0];
}

// Replaces the word instead of clearing bits, so it can turn zeros back into ones, and it does not
// count as a program. A column past the page returns before HoldOwn, so it does not make the page
// held.
void NandPageStore::SetWord(std::uint32_t row, std::uint32_t column, std::uint16_t value) {
    if (column >= m_PageWords)
        return;
    HoldOwn(row);
    std::uint8_t *p = m_Own.at(row).data() + std::size_t{column} * m_BytesPerWord;
    p[0] = static_cast<std::uint8_t>(value);
    if (m_BytesPerWord == 2)
        p[1] = static_cast<std::uint8_t>(value >> 8);
}

PageContentPool::Shared NandPageStore::SharedContent(std::uint32_t row) const {
    const Page *page = Find(row);
    if (page == nullptr || page->own)
        return PageContentPool::Shared();
    return page->shared;
}

void NandPageStore::CopyPage(std::uint32_t row, std::vector<std::uint8_t> &out) const {
    const Page *page = Find(row);
    if (page == nullptr) {
        out.assign(PageBytes(), 0xFF);
    } else {
        const std::uint8_t *p = Data(row, *page);
        out.assign(p, p + PageBytes());
    }
}

bool NandPageStore::Program(std::uint32_t row, const std::vector<std::uint8_t> &data, std::uint32_t words) {
    words = std::min(words, m_PageWords);
    if (words == 0)
        return false;
    const Page *held = Find(row);
    const std::size_t bytes = std::min(std::size_t{words} * m_BytesPerWord, data.size());
    std::vector<std::uint8_t> &result = m_Programmed;
    // Share takes a vector in full, so data may go to it directly only when it is exactly one page
    // long; longer or shorter data goes through the scratch buffer.
    const bool whole = held == nullptr && bytes == PageBytes() && data.size() == PageBytes();
    if (whole) {
        // An erased page programmed whole holds the data as it came.
    } else if (held != nullptr) {
        const std::uint8_t *p = Data(row, *held);
        result.assign(p, p + PageBytes());
        std::uint8_t *out = result.data();
        const std::uint8_t *in = data.data();
        // Held 0xF0 programmed with 0x3C leaves 0x30; bytes past the programmed words stay as they
        // were.
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] &= in[i];
    } else {
        // An erased page takes the data as it comes (all ones clear nothing).
        result.assign(data.begin(), data.begin() + std::ptrdiff_t(bytes));
        result.resize(PageBytes(), 0xFF);
    }
    // Done before the slot is touched, so an allocation failing here leaves the page and the
    // counts unchanged.
    PageContentPool::Shared shared = PageContentPool::Instance().Share(whole ? data : result);
    Page &page = Slot(row);
    // The pointer was taken before the slot was filled, so it still tells whether the page is new
    // to the counts.
    if (held == nullptr)
        Count(row);
    if (page.own)
        m_Own.erase(row);
    page.own = false;
    page.shared = std::move(shared);
    // The first program since the erase answers false, the next one true. A page that was only
    // preset still has count 0, so its first program answers false too.
    return page.programs++ != 0;
}

std::uint32_t NandPageStore::ProgramCount(std::uint32_t row) const {
    const Page *page = Find(row);
    return page == nullptr ? 0 : page->programs;
}

std::vector<std::uint32_t> NandPageStore::RowsHeld() const {
    std::vector<std::uint32_t> rows;
    rows.reserve(m_Held);
    for (const auto &entry : m_Runs)
        for (std::uint32_t i = 0; i < entry.second->pages.size(); ++i)
            if (entry.second->pages[i].Held())
                rows.push_back(entry.first << kRunShift | i);
    // The hash map gives the runs in no set order, hence the sort.
    std::sort(rows.begin(), rows.end());
    return rows;
}

NandPageStore::Page &NandPageStore::HoldOwn(std::uint32_t row) {
    const bool held = Find(row) != nullptr;
    Page &page = Slot(row);
    if (!page.own) {
        std::vector<std::uint8_t> &own = m_Own[row];
        if (held)
            own.assign(page.shared.data(), page.shared.data() + PageBytes());
        else
            own.assign(PageBytes(), 0xFF);
        // The bytes are copied by now; letting go of the shared content earlier could have freed
        // them. The program count stays as it was.
        page.own = true;
        page.shared.reset();
        if (!held)
            Count(row);
    }
    return page;
}

} // namespace sim
