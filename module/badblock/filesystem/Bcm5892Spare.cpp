/*
 * Fills in the spare bytes of one page buffer from a table row chosen by main-area size. Callers
 * get the row from LayoutFor, which returns null for an unlisted size, and pass it to Write, which
 * adds tags, sector codes and a tag code.
 */
#include "Bcm5892Spare.h"

#include "badblock/codes/FileSystemCodes.h"

namespace Bcm5892Spare {

namespace {

constexpr u32 kSector = 512;
constexpr u8 kSignature[4] = {0x42, 0x64, 0xD9, 0x12};
constexpr u8 kStatus = 0x0F, kPad = 0xFF;

constexpr Layout kLayouts[] = {
    {2048, 32, 32, 2, 1, 0, 44, {0xC2, 0xC2}},
    {512, 8, 8, 0, 4, 5, 11, {0xE2, 0xE2}},
};

void Put(u8* spare, u32 spareBytes, u32 at, u8 value) {
    if (at < spareBytes)
        spare[at] = value;
}

} // namespace

const Layout* LayoutFor(u32 mainBytes) {
    for (const Layout& l : kLayouts)
        if (l.mainBytes == mainBytes)
            return &l;
    return nullptr;
}

void Write(BadBlockMgr& mgr, const Layout& layout, u8* page, u32 eccAt, TAG_ECC_E form) {
    const u32 main = mgr.m_mainarea_sz_bytes, spareBytes = mgr.m_spare_sz_bytes;
    u8* spare = page + main;
    // Must precede the code calculations, which run over the bytes in bus order; the second call
    // restores the buffer's order.
    mgr.BBMgr_SwapEndian(page, 0, nullptr, 0);
    for (u32 k = 0; k < sizeof kSignature; ++k)
        Put(spare, spareBytes, layout.signatureAt + k, kSignature[k]);
    Put(spare, spareBytes, layout.statusAt, kStatus);
    if (form == TAG_ECC_FIXED) {
        Put(spare, spareBytes, layout.padAt, kPad);
        Put(spare, spareBytes, layout.fixedTagEccAt, layout.fixedTagEcc[0]);
        Put(spare, spareBytes, layout.fixedTagEccAt + 1, layout.fixedTagEcc[1]);
    }
    const u32 sectors = main / kSector;
    for (u32 n = 0; n < sectors; ++n) {
        // Low byte first: with eccAt 32, sector 2 fills spare bytes 38 to 40.
        const u32 e = ~NANDCalcSwEcc(page + n * kSector, kSector);
        for (u32 k = 0; k < 3; ++k)
            Put(spare, spareBytes, eccAt + 3 * n + k, u8(e >> (8 * k)));
    }
    // Comes after the sector codes because a low eccAt puts some of them inside the tag area.
    if (form == TAG_ECC_COMPUTED) {
        u8 tagEcc[2];
        NANDCalcTagEcc(spare, layout.tagArea < spareBytes ? layout.tagArea : spareBytes, tagEcc);
        const u32 at = eccAt + 3 * sectors;
        Put(spare, spareBytes, at, tagEcc[0]);
        Put(spare, spareBytes, at + 1, tagEcc[1]);
    }
    mgr.BBMgr_SwapEndian(page, 0, nullptr, 0);
}

} // namespace Bcm5892Spare
