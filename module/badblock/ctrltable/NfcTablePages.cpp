/*
 * Turns a socket's bad-block list into a table page and checks the signature of pages read back.
 * The layout argument picks the offsets, so the signature and entry helpers serve both layouts,
 * while the build and its codes are for the main area alone. Nothing is kept between calls: the
 * caller owns the page buffer and must have the table bytes at 0xFF beforehand, because entries
 * are only ever cleared.
 */
#include "NfcTablePages.h"

#include "badblock/codes/CodeSets.h"
#include "badblock/shared/TableSlotCopy.h"

#include <cstring>

namespace NfcTablePages {

namespace {

const u8 kMainSignature[kSignatureBytes] = {'B', 'b', 't', '0', 0x01, 0xFF};
const u8 kMirrorSignature[kSignatureBytes] = {'1', 't', 'b', 'B', 0x01, 0xFF};

const u8* Signature(NFC_TABLE_KIND_E kind) {
    return kind == NFC_TABLE_MIRROR ? kMirrorSignature : kMainSignature;
}

} // namespace

u32 SignatureOffset(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr) {
    return layout == NFC_LAYOUT_CHUNKS ? kChunkData : mgr.m_page_size / 4;
}

u32 TableBytes(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr) {
    if (layout == NFC_LAYOUT_MAIN_AREA)
        return mgr.m_page_size / 4;
    // Only whole chunks count: a 2112-byte page has 4, giving 2048 table bytes, enough for 8192
    // blocks.
    return mgr.m_page_sz_bytes / kChunkBytes * kChunkData;
}

void WriteSignature(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr, NFC_TABLE_KIND_E kind, u8* page) {
    std::memcpy(page + SignatureOffset(layout, mgr), Signature(kind), kSignatureBytes);
}

bool SignatureMatches(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr, NFC_TABLE_KIND_E kind,
                      const u8* page) {
    return std::memcmp(page + SignatureOffset(layout, mgr), Signature(kind), kSignatureBytes) == 0;
}

void ClearListedEntries(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr, int socket, u8* page) {
    const u32 tableBytes = TableBytes(layout, mgr);
    const u32 listed = mgr.ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = mgr.m_blk_bad_tbl[socket][e].blk_num;
        // An entry past the table bytes would land on the signature or the codes.
        if (b / 4 >= tableBytes)
            continue;
        // Block 5 is bits 2 and 3 of table byte 1, so the mask is 0xF3. The AND leaves the three
        // neighbouring entries alone and makes a block listed twice harmless.
        page[TableBytePos(layout, b / 4)] &= u8(~(3u << (2 * (b % 4))));
    }
}

void WriteMainAreaCodes(const BadBlockMgr& mgr, u8* page) {
    const u32 t = SignatureOffset(NFC_LAYOUT_MAIN_AREA, mgr);
    const u32 code512 = make_ecc_512byte(page);
    const u32 code3 = make_ecc_3byte(page + t);
    page[t + 6] = u8(code512);
    page[t + 7] = u8(code512 >> 8);
    page[t + 8] = u8(code512 >> 16);
    page[t + 9] = u8(code3);
    page[t + 10] = u8(code3 >> 8);
}

void BuildMainArea(const BadBlockMgr& mgr, int socket, NFC_TABLE_KIND_E kind, u8* page) {
    WriteSignature(NFC_LAYOUT_MAIN_AREA, mgr, kind, page);
    ClearListedEntries(NFC_LAYOUT_MAIN_AREA, mgr, socket, page);
    // The swap must come after the signature and entries and before the codes, which are computed
    // over the swapped bytes and stored unswapped.
    if (mgr.m_dev_word_size * 8 == 16)
        TableSlotCopy::SwapEndianBuff(page, mgr.m_page_sz_bytes);
    WriteMainAreaCodes(mgr, page);
}

void FailSocket(BadBlockMgr& mgr, int socket, const char* line, u32 address, u16 value) {
    mgr.m_prog_api_p->EventLogPost(line);
    // The socket is passed as a bit mask: index 2 becomes 0x04.
    mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << socket), address, value);
}

} // namespace NfcTablePages
