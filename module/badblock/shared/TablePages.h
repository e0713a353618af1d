// On-flash bad-block table pages: 2 bits a block (11 good, 00 bad; the reader takes any
// value other than 11 as bad), four blocks a byte from the least significant pair up, in
// sectors of table bytes each followed by the image's spare bytes, a marker, a signature
// and the sector's check bytes. Where each piece lies is data (TablePageLayout), so every
// scheme with such a table describes its layout and shares this writer and reader.
//
// Page q of a table copy describes the blocks from q * 4 * main-area bytes on; its sector j
// the 4 * tableBytes blocks after that plus j * 4 * tableBytes.
#pragma once

#include "badblock/BadBlockMgr.h"

struct TablePageLayout {
    u32 sectorBytes;  // one sector: table bytes, then the sector's spare bytes
    u32 tableBytes;   // table bytes of a sector (4 blocks each)
    u32 markerSector; // the sector whose spare carries the marker byte
    u32 markerOffset; // in that sector
    u8 markerValue;
    u32 signatureOffset;            // in sector 0, the only sector with a signature
    u32 signatureBytes;             // length of both signatures
    const char* lastBlockSignature; // the copy in the device's last block
    const char* otherSignature;     // every other copy
    u32 checkOffset;                // in every sector
    u32 checkBytes;
    void (*checks)(const u8* table, u8* out); // check bytes of tableBytes table bytes
};

// 528-byte sectors: 512 table bytes, 0x01 at 512 of sector 1, "Bbt0" or "1tbB" at 514 of
// sector 0, the 10 RS(520,512) check bytes at 518.
extern const TablePageLayout kRs520TablePages;

namespace TablePages {

enum TABLE_PAGE_E : u32 {
    TABLE_PAGE_OK = 0,
    TABLE_PAGE_SIGNATURE_ERROR = 1,
    TABLE_PAGE_ECC_ERROR = 2,
    TABLE_PAGE_BEYOND_DEVICE = 3, // the page describes no block of the device: nothing checked
};

// Whole sectors of the layout in one page of the device (spare included).
u32 Sectors(const TablePageLayout& layout, const BadBlockMgr& mgr);
// Pages one table copy takes: the device's blocks over 4 * main-area bytes, rounded up.
u32 PagesPerCopy(const BadBlockMgr& mgr);

// Socket index s's table page q into `page` (m_full_page_sz_bytes): the image's page data
// (`imagePage`, m_page_sz_bytes) with the table, marker, signature and check bytes over it,
// from the socket's listed bad blocks.
void Write(const TablePageLayout& layout, BadBlockMgr& mgr, int socket, u32 q, bool lastBlock,
           const u8* imagePage, u8* page);

// Socket index s's slots of table page q (the engine's u16 values, one a bus word) into
// `page` (m_page_sz_bytes), then checked: the signature of sector 0, the check bytes of
// every sector that covers a block of the device. Only when all pass is bit s of
// badInfo[b] (m_dev_blocks bytes) set for every block b the page finds bad; a page that
// fails gives nothing.
TABLE_PAGE_E Read(const TablePageLayout& layout, BadBlockMgr& mgr, int socket, u32 q, u16* slots, u8* page,
                  u8* badInfo);

} // namespace TablePages
