// The i.MX NFC table schemes' read-back at power-up (the engine's table style): page 0 of
// the device's last four blocks, each socket's copy checked for its signature and its 00
// entries gathered into one byte map (bit s = bad on socket index s), which replaces the
// engine's mark scan. A socket without a table while another has one is failed as mixed.
// The members are the schemes' own working data (page buffers, byte map, which page and
// block each socket's table came from); what varies between the schemes is the rules.
#pragma once

#include "NfcTablePages.h"

// What the table block's own 00 entry does.
enum NFC_OWN_ENTRY_E : u32 {
    // By debug level: 0 nothing; 1 the line with "Disabling" and the device's last block
    // out of the erase and program selections; 2 and more "Enabling" and the block in.
    NFC_OWN_ENTRY_BY_LEVEL = 0,
    // The block being read selected for erase and program, a debug line, at any level.
    NFC_OWN_ENTRY_SELECT_READ_BLOCK = 1,
    // From debug level 1 on the line with "Enabling" and the device's last block into
    // both selections; level 0 nothing.
    NFC_OWN_ENTRY_ENABLE_FROM_LEVEL_1 = 2,
    // As NFC_OWN_ENTRY_BY_LEVEL, but the block taken out or put in is the block read.
    NFC_OWN_ENTRY_BY_LEVEL_READ_BLOCK = 3,
};

struct NfcReadRules {
    NFC_TABLE_LAYOUT_E layout;
    bool acceptMirror;    // "1tbB" accepted while the socket has no table yet
    bool stopWhenAllHave; // the read ends once every active socket has a table
    NFC_OWN_ENTRY_E ownEntry;
    // Posted for each accepted page when the debug level is above 1 (host socket number,
    // block, page index); null: none.
    const char* foundFormat;
    ErrorSite site;
    // The accepted-page line is posted from this debug level on.
    u32 foundLevel = 2;
    // Posted for each active socket's copy above debug level 1 (socket index, block,
    // page index, main-area words, active mask, socket index, page bytes 512 and 513);
    // null: none.
    const char* helloFormat = nullptr;
    // The own-entry line names the table byte's page offset ("ofst:%x").
    bool ownEntryOffset = false;
    // The hello and accepted-page lines go to the debug output (with a line end), not to
    // the event log.
    bool debugOutput = false;
    // Page i comes from block m_dev_blocks - 1 - i (the top down) instead of
    // m_dev_blocks - 4 + i.
    bool fromTop = false;
    // Not negative: the signature (its four letters and the version 0x01) lies at this
    // spare-area byte, and the whole main area holds entries.
    s32 spareSignatureAt = -1;
};

class NfcTableMembers {
public:
    static constexpr int kTablePages = 4;

protected:
    // The page buffers (m_page_sz_bytes each) and the byte map (m_dev_blocks), those not
    // yet there; a refusal of the host is 553 "Malloc is not successful." at the site.
    void AllocateTableMemory(BadBlockMgr& mgr, const ErrorSite& site);
    void ReleaseTableMemory(FlashProgAPI* api);

    // A power-up scan begins: no page accepted, the byte map clear.
    void StartTableRead(const BadBlockMgr& mgr);
    // Page 0 of block m_dev_blocks - 4 + i for i below 4; 0 (nothing written) past them.
    static int QueryTablePage(const BadBlockMgr& mgr, int i, int& blk, int& page);
    // The same in the rules' order.
    static int QueryTablePage(const BadBlockMgr& mgr, const NfcReadRules& rules, int i, int& blk, int& page);
    // The block page i is read from.
    static u32 TableBlock(const BadBlockMgr& mgr, const NfcReadRules& rules, int i) {
        return rules.fromTop ? mgr.m_dev_blocks - 1 - u32(i) : mgr.m_dev_blocks - kTablePages + u32(i);
    }
    // Page i of every active socket; the result tells the engine whether to read on.
    int AnalyzeTablePage(BadBlockMgr& mgr, const NfcReadRules& rules, int i, u16** data, u32 debugLevel);
    // The byte map for the engine, the sockets without a table failed as mixed; 0 when no
    // socket had one.
    int TableBadBlockInfo(BadBlockMgr& mgr, u8* blockMap);
    // Whether some active socket has no accepted table.
    bool SocketWithoutTable(u16 active) const;

    u8* m_pbPageBuf[MAX_SOCKET_NUM] = {};
    s32 m_nBbtIndex = -1;
    u8* m_pbBadBlockMap = nullptr;
    u32 m_dwBbtBlock[MAX_SOCKET_NUM] = {};

private:
    void OwnEntry(BadBlockMgr& mgr, const NfcReadRules& rules, int socket, u32 blk, int i, u32 debugLevel,
                  u32 offset);
};
