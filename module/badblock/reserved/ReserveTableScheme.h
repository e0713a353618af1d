// The fixed reserve-area schemes: a user area, one or two table blocks and a reserve of
// replacement blocks, all at block numbers fixed by the device's size. Every bad block
// below a bound gets a replacement taken from the top of the reserve downward (listed
// candidates passed over and counted), the image block meant for it is programmed there,
// and page 0 of each table block carries that socket's table: a signature, the count, the
// next candidate and the (bad, replacement) pairs, sealed with the scheme's check code.
// What differs between the schemes (numbers, field widths and byte order, page code,
// where the table blocks go, the host's selection) is a layout record; this class is the
// one writer.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

// Where one scheme's blocks lie on a device of `devBlocks` blocks.
struct ReserveNumbers {
    u32 rbaStart;     // first reserve block
    s32 rbaBlocks;    // reserve blocks, as the event log gives them (negative: no room)
    u32 ubaStart;     // first user block
    u32 userBlocks;   // user blocks before the table blocks
    u32 bbtBlk;       // logical table block
    u32 bbtDupBlk;    // logical duplicate table block; kNoBlock when there is none
    u32 progBlocks;   // NumBlocksProgGet
    u32 walkBelow;    // listed blocks below it get replacements
    u32 countBelow;   // listed blocks below it are counted (with the candidates passed over)
    u32 pairsBelow;   // listed blocks below it get a pair in the table
    u32 deselectFrom; // first block taken out of the program selection (to the reserve's end)
};

struct ReserveTableLayout {
    static constexpr u32 kNoBlock = 0xFFFFFFFF;

    // How the table blocks are placed on each socket.
    enum TABLES_E : u32 {
        // The first unlisted block from the table block up to two below the reserve, the
        // duplicate the first unlisted from just below the reserve down past it; none is
        // the error at tableErrorSite.
        TABLES_SEARCHED,
        // Block 0 holds the only table: listed, the socket fails.
        TABLES_BLOCK0,
        // The last two blocks of the device; a listed one fails the socket.
        TABLES_TOP_TWO,
        // The first unlisted block from the table block up, below the duplicate's logical
        // block; the duplicate the first unlisted from its logical block down to it. The
        // logical blocks between are image blocks: a listed one, or one a moved table took,
        // is unmapped on that socket. A table without a block fails the socket.
        TABLES_SEARCHED_BELOW_DUP,
    };
    // What seals the table page (and the filler page).
    enum PAGE_CODE_E : u32 {
        PAGE_BCH4_SPARE,  // stream in the main area, spare 0xFF, BCH-4 of each sector + chunk 0-8 at 9-15
        PAGE_BCH13_SPARE, // stream in the main area, spare 0xFF, the GF(2^13) code of each sector + 9 0xFF at
                          // 9-15
        PAGE_HAMMING_6,   // stream in the main area, spare 0xFF, the Hamming code of bytes 0-511 at 6-8
        PAGE_RS_CHUNKS,   // 528-byte chunks: 512 stream bytes, six 0xFF, the RS parity; 0x00 behind
    };

    void (*numbers)(u32 devBlocks, u32 mainBytes, ReserveNumbers& n);
    // Table stream: signature as stored, then the count, the next candidate (when there is
    // one) and the pairs, each field `fieldBytes` wide, in the byte order given.
    u8 signature[4];
    u32 signatureBytes;
    u32 fieldBytes;
    bool bigEndian;
    bool hasNext;
    u8 fill; // stream bytes after the pairs
    PAGE_CODE_E pageCode;
    TABLES_E tables;
    bool filler;               // the table blocks' other pages: one sealed page of zeros
    bool block0Line;           // "0 block is bad block on DUT%d \n" for a listed block 0
    bool baseBlockZeroFails;   // the base's acceptance check fails a bad block 0
    bool selectTablesFirst;    // select the tables, commit, then deselect (else the other way)
    const char* totalLine;     // the first event-log line of Initialize
    const char* file;          // the scheme's file for its reports
    u16 checkLines[4];         // image, UBA, RBA, UBA-in-RBA
    bool rbaEndCheck;          // "RBA area exceeds device size." on start + size (else start alone)
    const char* fillerRefusal; // a refused filler page
    u16 fillerLine;
    const char* tableErrorFile; // TABLES_SEARCHED: no block for a table
    u16 tableErrorLine;
};

class ReserveTableScheme : public BadBlockMgr {
public:
    ReserveTableScheme(const ReserveTableLayout& layout, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                       u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                       u32 bbMarkOffset);
    ~ReserveTableScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Pairs a table page holds: what m_blk_bad_max may be at most.
    u32 TableCapacity() const;
    // Socket s's table page (main plus spare bytes), null before Initialize.
    const u8* TablePage(int socket) const { return m_pages.Page(socket); }
    const u8* FillerPage() const { return m_pFillerPage; }
    const ReserveNumbers& Numbers() const { return m_n; }
    // Socket s's table header fields as last built.
    u32 BadBlockCount(int socket) const { return m_count[socket]; }
    u32 NextCandidate(int socket) const { return m_next[socket]; }

protected:
    // Replacements, count and next candidate of socket s, then its map; 1 when the host
    // answered one of its failure reports with 0.
    int MapBlocks(int socket);
    void BMPBufferGenerate(int socket);

private:
    u32 StreamBytes() const;
    void Fail(u16 line, const char* msg) const;
    // Fails socket s after an event-log line; true when the host answered 0.
    bool FailSocket(int socket, const char* line);
    void SetMap(int socket, u32 logBlk, u32 phys);
    void PlaceTables(int socket, int& result);
    // The stream in a cleared page, sealed with the layout's code; no pairs for the filler.
    void WritePage(u8* page, int socket) const;
    void PutStream(u8* page, u32 at, u32 value, u32 bytes) const;
    void Seal(u8* page) const;

    const ReserveTableLayout& m_layout;
    ReserveNumbers m_n;
    SocketPages m_pages;
    u8* m_pFillerPage;
    u32* m_dwBlockMap[MAX_SOCKET_NUM];
    u32 m_count[MAX_SOCKET_NUM];
    u32 m_next[MAX_SOCKET_NUM];
};
