/*
 * Turns the bad-block tables stored in the device's last four blocks into one byte map for the
 * engine. Once the memory is allocated and StartTableRead has run, QueryTablePage names the block
 * for each page index and AnalyzeTablePage checks every active socket's copy, setting that
 * socket's bit for blocks marked 00. TableBadBlockInfo then hands the map over. The steps share
 * m_dwBbtBlock, where 0 means no table yet, and m_nBbtIndex, where -1 means no page was accepted.
 */
#include "NfcTableReader.h"

#include "LM_Phapi.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const u8 kSpareSignature[2][5] = {{'B', 'b', 't', '0', 0x01}, {'1', 't', 'b', 'B', 0x01}};

bool Matches(const BadBlockMgr& mgr, const NfcReadRules& rules, NFC_TABLE_KIND_E kind, const u8* page) {
    if (rules.spareSignatureAt < 0)
        return NfcTablePages::SignatureMatches(rules.layout, mgr, kind, page);
    // The offset counts from the end of the main area, and the 64-bit sum can't wrap. A signature
    // that would run past the page is no match: with 2048 main and 64 spare bytes, offset 59 still
    // fits and 60 does not.
    const u64 at = u64(mgr.m_mainarea_sz_bytes) + u32(rules.spareSignatureAt);
    if (at + sizeof kSpareSignature[kind] > mgr.m_page_sz_bytes)
        return false;
    return std::memcmp(page + at, kSpareSignature[kind], sizeof kSpareSignature[kind]) == 0;
}

void Post(BadBlockMgr& mgr, const NfcReadRules& rules, const char* line) {
    if (rules.debugOutput)
        ose::dbgprintf("%s\n", line);
    else
        mgr.m_prog_api_p->EventLogPost(line);
}

} // namespace

void NfcTableMembers::AllocateTableMemory(BadBlockMgr& mgr, const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    // Buffers from an earlier call are kept, so a repeated call takes just what is missing.
    // Nothing is cleared here; StartTableRead zeroes the map.
    for (u8*& buf : m_pbPageBuf) {
        if (!buf)
            buf = static_cast<u8*>(api->Malloc(mgr.m_page_sz_bytes));
        if (!buf) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Malloc is not successful.");
            return;
        }
    }
    if (!m_pbBadBlockMap)
        m_pbBadBlockMap = static_cast<u8*>(api->Malloc(mgr.m_dev_blocks));
    if (!m_pbBadBlockMap)
        api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Malloc is not successful.");
}

void NfcTableMembers::ReleaseTableMemory(FlashProgAPI* api) {
    for (u8*& buf : m_pbPageBuf) {
        if (buf)
            api->Free(buf);
        buf = nullptr;
    }
    if (m_pbBadBlockMap)
        api->Free(m_pbBadBlockMap);
    m_pbBadBlockMap = nullptr;
}

void NfcTableMembers::StartTableRead(const BadBlockMgr& mgr) {
    m_nBbtIndex = -1;
    if (m_pbBadBlockMap)
        std::memset(m_pbBadBlockMap, 0, mgr.m_dev_blocks);
}

int NfcTableMembers::QueryTablePage(const BadBlockMgr& mgr, int i, int& blk, int& page) {
    return QueryTablePage(mgr, NfcReadRules{}, i, blk, page);
}

int NfcTableMembers::QueryTablePage(const BadBlockMgr& mgr, const NfcReadRules& rules, int i, int& blk,
                                    int& page) {
    if (i < 0 || i >= kTablePages)
        return 0;
    blk = int(TableBlock(mgr, rules, i));
    page = 0;
    return 1;
}

bool NfcTableMembers::SocketWithoutTable(u16 active) const {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) && m_dwBbtBlock[s] == 0)
            return true;
    return false;
}

int NfcTableMembers::AnalyzeTablePage(BadBlockMgr& mgr, const NfcReadRules& rules, int i, u16** data,
                                      u32 debugLevel) {
    if (i < 0 || i >= kTablePages || !data || !m_pbBadBlockMap)
        return 0;
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    const u32 blk = TableBlock(mgr, rules, i);
    const u32 tableBytes =
        rules.spareSignatureAt < 0 ? NfcTablePages::TableBytes(rules.layout, mgr) : mgr.m_mainarea_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || !data[s] || !m_pbPageBuf[s])
            continue;
        u8* page = m_pbPageBuf[s];
        // Signature and entries are read by byte position, so the copy and the endian swap both
        // have to be done before Matches looks at the page.
        TableSlotCopy::Flexmemcpy(mgr, page, data[s], 0, 0, rules.site);
        mgr.BBMgr_SwapEndian(page, 0, nullptr, 0);
        if (rules.helloFormat && debugLevel > 1) {
            char line[120];
            std::snprintf(line, sizeof line, rules.helloFormat, s, unsigned(blk), i,
                          unsigned(mgr.m_page_size), unsigned(active), unsigned(s), unsigned(page[512]),
                          unsigned(page[513]));
            Post(mgr, rules, line);
        }
        // A main signature is accepted even when the socket already has a table, and its entries
        // are added to those in the map. A mirror is a fallback, taken while m_dwBbtBlock is still
        // 0.
        const bool main = Matches(mgr, rules, NFC_TABLE_MAIN, page);
        const bool mirror =
            rules.acceptMirror && m_dwBbtBlock[s] == 0 && Matches(mgr, rules, NFC_TABLE_MIRROR, page);
        if (!main && !mirror)
            continue;
        // Only the table bytes: past them lie the signature and the codes.
        for (u32 t = 0; t < mgr.m_mainarea_sz_bytes && t < tableBytes && 4 * u64(t) < mgr.m_dev_blocks; ++t) {
            // Entry byte t stands for blocks 4 * t to 4 * t + 3, but the layout may keep it
            // elsewhere in the page: block numbers come from t, the data from pos.
            const u32 pos = NfcTablePages::TableBytePos(rules.layout, t);
            const u8 v = page[pos];
            if (v == 0xFF)
                continue;
            for (u32 k = 0; k < 4; ++k) {
                const u32 b = 4 * t + k;
                // Both bits must be 0 for a bad block, so 01 and 10 are passed over. For t = 5 and
                // v = 0xCF, bits 4 and 5 are clear, which is k = 2 and block 22. The last byte may
                // reach past the end of the device, and such entries are dropped.
                if (((v >> (2 * k)) & 3u) != 0 || b >= mgr.m_dev_blocks)
                    continue;
                // The table block's own entry does not put it in the map; the rules decide in
                // OwnEntry what that entry does.
                if (b == blk)
                    OwnEntry(mgr, rules, s, b, i, debugLevel, pos);
                else
                    m_pbBadBlockMap[b] = u8(m_pbBadBlockMap[b] | (1u << s));
            }
        }
        // From here on the socket counts as having a table. m_nBbtIndex is shared by the sockets
        // and keeps the index accepted last.
        m_dwBbtBlock[s] = blk;
        m_nBbtIndex = i;
        if (rules.foundFormat && debugLevel >= rules.foundLevel) {
            char line[100];
            std::snprintf(line, sizeof line, rules.foundFormat, int(BadBlockMgr::SocketNumChange(u32(s) + 1)),
                          int(blk), i);
            Post(mgr, rules, line);
        }
    }
    if (rules.stopWhenAllHave && !SocketWithoutTable(active))
        return 0;
    return 1;
}

void NfcTableMembers::OwnEntry(BadBlockMgr& mgr, const NfcReadRules& rules, int socket, u32 blk, int i,
                               u32 debugLevel, u32 offset) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    const int host = int(BadBlockMgr::SocketNumChange(u32(socket) + 1));
    char line[120];
    // Handled before the level test, since this rule acts at level 0 too.
    if (rules.ownEntry == NFC_OWN_ENTRY_SELECT_READ_BLOCK) {
        api->SectorSelectSet(SELECT_MAP_ERASE, blk, true);
        api->SectorSelectSet(SELECT_MAP_PROGRAM, blk, true);
        api->SectorSelectCommit();
        ose::dbgprintf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n", host,
                       int(blk), i);
        return;
    }
    if (debugLevel == 0)
        return;
    const bool enable = rules.ownEntry == NFC_OWN_ENTRY_ENABLE_FROM_LEVEL_1 || debugLevel >= 2;
    const char* verb = enable ? "Enabling" : "Disabling";
    if (rules.ownEntryOffset)
        std::snprintf(line, sizeof line,
                      "BBmark found: s:%d b:%d i:%d ofst:%x, %s Erase & Program for BBTABLE block.", host,
                      int(blk), i, unsigned(offset), verb);
    else
        std::snprintf(line, sizeof line,
                      "BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", host, int(blk),
                      i, verb);
    api->EventLogPost(line);
    // Under the other rules the selection changes for the device's last block, whichever block was
    // read: an entry found in block 1020 of 1024 acts on block 1023.
    const u32 last = rules.ownEntry == NFC_OWN_ENTRY_BY_LEVEL_READ_BLOCK ? blk : mgr.m_dev_blocks - 1;
    api->SectorSelectSet(SELECT_MAP_ERASE, last, enable);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, last, enable);
    api->SectorSelectCommit();
}

int NfcTableMembers::TableBadBlockInfo(BadBlockMgr& mgr, u8* blockMap) {
    if (!blockMap || m_nBbtIndex == -1 || !m_pbBadBlockMap)
        return 0;
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A failed socket doesn't hold up the others: the map is still copied and 1 returned.
        if (!(active & (1u << s)) || m_dwBbtBlock[s] != 0)
            continue;
        char line[60];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", unsigned(m_nBbtIndex));
        NfcTablePages::FailSocket(mgr, s, line, 0x4242, 1);
    }
    std::memcpy(blockMap, m_pbBadBlockMap, mgr.m_dev_blocks);
    return 1;
}
