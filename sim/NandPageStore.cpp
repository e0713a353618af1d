#include "sim/NandPageStore.h"

#include "sim/PageContentPool.h"

#include <algorithm>

namespace sim {

NandPageStore::NandPageStore(std::uint32_t pageWords, unsigned bytesPerWord)
    : m_PageWords(pageWords), m_BytesPerWord(bytesPerWord), m_Erased(bytesPerWord == 2 ? 0xFFFF : 0x00FF) {}

std::uint16_t NandPageStore::Word(std::uint32_t row, std::uint32_t column) const {
    auto it = m_Pages.find(row);
    if (it == m_Pages.end() || column >= m_PageWords)
        return m_Erased;
    const std::uint8_t *p = it->second.Content().data() + std::size_t{column} * m_BytesPerWord;
    return m_BytesPerWord == 2 ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : p[0];
}

void NandPageStore::SetWord(std::uint32_t row, std::uint32_t column, std::uint16_t value) {
    if (column >= m_PageWords)
        return;
    std::uint8_t *p = HoldOwn(row).own->data() + std::size_t{column} * m_BytesPerWord;
    p[0] = static_cast<std::uint8_t>(value);
    if (m_BytesPerWord == 2)
        p[1] = static_cast<std::uint8_t>(value >> 8);
}

void NandPageStore::CopyPage(std::uint32_t row, std::vector<std::uint8_t> &out) const {
    auto it = m_Pages.find(row);
    if (it == m_Pages.end())
        out.assign(PageBytes(), 0xFF);
    else
        out = it->second.Content();
}

bool NandPageStore::Program(std::uint32_t row, const std::vector<std::uint8_t> &data, std::uint32_t words) {
    words = std::min(words, m_PageWords);
    if (words == 0)
        return false;
    Page &page = m_Pages[row];
    std::vector<std::uint8_t> result = page.bytes ? page.Content() : std::vector<std::uint8_t>(PageBytes(), 0xFF);
    const std::size_t bytes = std::min(std::size_t{words} * m_BytesPerWord, data.size());
    std::uint8_t *out = result.data();
    const std::uint8_t *in = data.data();
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] &= in[i];
    page.own.reset();
    page.bytes = PageContentPool::Instance().Share(std::move(result));
    return page.programs++ != 0;
}

std::uint32_t NandPageStore::ProgramCount(std::uint32_t row) const {
    auto it = m_Pages.find(row);
    return it == m_Pages.end() ? 0 : it->second.programs;
}

std::vector<std::uint32_t> NandPageStore::RowsHeld() const {
    std::vector<std::uint32_t> rows;
    rows.reserve(m_Pages.size());
    for (const auto &entry : m_Pages)
        rows.push_back(entry.first);
    std::sort(rows.begin(), rows.end());
    return rows;
}

NandPageStore::Page &NandPageStore::HoldOwn(std::uint32_t row) {
    Page &page = m_Pages[row];
    if (!page.own) {
        page.own = page.bytes ? std::make_shared<std::vector<std::uint8_t>>(page.Content())
                              : std::make_shared<std::vector<std::uint8_t>>(PageBytes(), 0xFF);
        page.bytes = page.own;
    }
    return page;
}

} // namespace sim
