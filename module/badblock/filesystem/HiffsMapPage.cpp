/*
 * Fills a caller's 512-byte map page from front to back; the checksum comes last because it covers
 * all the words written before it.
 */
#include "HiffsMapPage.h"

#include "ByteOrder.h"
#include "badblock/codes/CodeSets.h"

#include <cstring>

namespace HiffsMapPage {

const HeaderForm kSequenceAndPage{4, 4};
const HeaderForm kSequenceByte{1, 0};

namespace {

const u8 kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};

void StoreLE(u8* at, u32 value, u8 bytes) {
    for (u8 k = 0; k < bytes; ++k)
        at[k] = u8(value >> (8 * k));
}

} // namespace

void Write(u8* page, const HeaderForm& form, u32 sequence, u32 pageIndex, const u32* entries, u32 count) {
    std::memcpy(page, kSignature, sizeof kSignature);
    std::memset(page + 4, 0, 8);
    StoreLE(page + 4, sequence, form.sequenceBytes);
    StoreLE(page + 8, pageIndex, form.pageBytes);
    for (u32 k = 0; k < kEntries; ++k)
        StoreLE32(page + kEntriesAt + 4 * k, k < count ? entries[k] : kNone);
    std::memset(page + kEntriesAt + 4 * kEntries, 0, 16);
    // The entries end at 12 + 4 * 120 = 492 and the zeros at 508, so 127 words lie in front.
    StoreLE32(page + 508, WordSum32LE(page, 127));
}

} // namespace HiffsMapPage
