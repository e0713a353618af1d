// The base class of every bad-block scheme. The engine drives its scheme only through
// the virtual operations below, in their fixed order: which physical block of each
// socket receives which image block, what each page carries, which blocks are bad and
// how their marks are read. The base keeps the geometry every scheme needs and one
// list of reported bad blocks per socket, and gives every operation a body a scheme
// can keep. The registry that builds a scheme from its unique id is part of the class
// as static members (BBRegistry.cpp).
//
// Socket index i (0-3) is bit i of every socket mask; messages name the host's socket
// number SocketNumChange(i + 1) = 4 - i.
#pragma once

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "ImagePageInfo.h"
#include "Types.h"

#include <cstddef>

class BadBlockMgr {
public:
    // What the engine hands to the factory of the chosen scheme; every factory passes the
    // fields in this order as the first 13 constructor arguments.
    struct BB_SCHEME_PARAMS {
        u32 dev_blocks;     // blocks of the device
        u32 img_blocks;     // blocks of the programmable and readable image area
        u32 blk_sz_pages;   // pages per block
        u32 blk_bad_max;    // bad blocks accepted per socket
        u32 page_size;      // main-area bus words per page
        u32 spare_sz_words; // spare-area bus words per page
        FlashProgAPI* prog_api_p;
        u8 dev_width_bits;     // 8 or 16
        u32 die_area_start;    // bytes
        u32 die_data_start;    // bytes
        u32 die_area_end;      // bytes
        u32 die_data_end;      // bytes
        u32 dev_max_data_size; // user-data bytes of the whole device; 0 = no whole-device check
    };

    // One entry of a socket's list of reported bad blocks.
    struct BadBlkTable {
        u32 blk_num;   // physical block, in the order reported (ascending)
        u32 remap_blk; // replacement chosen by a remapping scheme; 0 until one writes it
    };

    // How the four pointers PageDataGet returns are used.
    enum DATA_MODE_E : u32 {
        DATA_MODE_SHARED = 0,  // one buffer for all sockets; null: the page is not programmed
        DATA_MODE_PER_DUT = 1, // one per socket index; a null entry skips the page on that socket
    };

    // The questions a registry entry answers.
    enum BB_SUPPORT_QUERY_E : u32 {
        BB_QUERY_NAME = 0,
        BB_QUERY_UNIQUE_ID = 1,
        BB_QUERY_FILE_NAME = 2,
        BB_QUERY_CONSTRUCT = 3,
    };

    // Tag of the allocating operator new: the object lives in an aligned buffer.
    enum ALIGNED_BUF_E : u32 { ALIGNED_BUF = 1 };

    // How the engine finds initial bad blocks when bad-block detection is on.
    enum BBMARK_STYLE_E : u32 {
        BBMARK_DEFAULT = 0,   // the mark at the mark offset, or the special-mark descriptor
        BBMARK_PAGECHECK = 1, // page checks described by the scheme
        BBMARK_TABLE = 2,     // an on-flash bad-block table read page by page
    };

    // Codes of a special bad-block-mark descriptor: one per bus word read in sequence from
    // the start of a mark page's spare area, ended by SPECIAL_BBMARK_END. Odd codes AND
    // their sockets into the result, even codes OR them.
    enum SPECIAL_BBMARK_E : u16 {
        SPECIAL_BBMARK_SKIP = 0,
        SPECIAL_BBMARK_WORD_ALL = 1,
        SPECIAL_BBMARK_WORD_ANY = 2,
        SPECIAL_BBMARK_LOW_ALL = 3,
        SPECIAL_BBMARK_LOW_ANY = 4,
        SPECIAL_BBMARK_HIGH_ALL = 5,
        SPECIAL_BBMARK_HIGH_ANY = 6,
        SPECIAL_BBMARK_END = 15,
    };

    // Registry entry: answers a query into *out.
    typedef bool (*BBQ_Ptr)(BB_SUPPORT_QUERY_E query, void** out);
    // Scheme factory.
    typedef BadBlockMgr* (*BBSchemeCtr)(BB_SCHEME_PARAMS* params);

    static constexpr int kMaxBBQEntries = 256;

    BadBlockMgr(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // Schemes live in the hardware layer's aligned buffers. The matching deallocation
    // functions give the buffer back when a constructor's error report unwinds the new
    // expression, or when a scheme is deleted by plain delete rather than DeleteObj.
    static void* operator new(std::size_t size, ALIGNED_BUF_E tag);
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    static void operator delete(void* p);
    // Runs the virtual destructor, then returns the aligned buffer.
    void DeleteObj();

    // ---- Virtual operations, in slot order ----
    virtual void Initialize();                                   // 1
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4]) = 0; // 2
    virtual u32 NumBlocksProgGet() = 0;                          // 3
    virtual u32 NumBlocksReadGet() = 0;                          // 4
    virtual u32 NumWordsProgPerPageGet(u32 blk, u32 page);       // 5
    virtual u32 NumWordsReadPerPageGet(u32 blk, u32 page);       // 6
    virtual void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                             ImagePageInfo& window);                                           // 7
    virtual void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window);         // 8
    virtual int ReportBadBlock(u16 socketMask, u32 blk);                                       // 9
    virtual int ReportBackBadBlock(u8* blockMap);                                              // 10
    virtual void NewDevicesNotify();                                                           // 11
    virtual int BadBlocksReadNotify();                                                         // 12
    virtual void NewImageDataNotify();                                                         // 13
    virtual u32 GetBadBlockMarkOffset() { return m_bbmark_offset; }                            // 14
    virtual void PostBadBlockInfo();                                                           // 15
    virtual int GetBlocksToMarkBad(int counts[4], u32* lists[4], u8* markData, int* numPages); // 16
    virtual void CleanUpGetBlocksToMarkBad(int counts[4], u32* lists[4]);                      // 17
    virtual int FillBadBlocksWithZeros();                                                      // 18
    virtual int EraseBadBlockBeforeFillWithZeros();                                            // 19
    virtual int HasSpecialBBmark() { return 0; }                                               // 20
    virtual u16* GetSpecialBBmark() { return nullptr; }                                        // 21
    virtual int GetNumBlocksPreProg() { return 0; }                                            // 22
    virtual int GetPreProgBlock(u32, u32*) { return -1; }                                      // 23
    virtual void BlockNumTranslate_Skip(u32 logBlk, u32 phys[4], u32 startBlk);                // 24
    virtual void BBMgr_SwapEndian(u8* src, u32 count, u8* dst, u8 widthBits);                  // 25
    virtual int BBMDisturbBlankCheck() { return 0; }                                           // 26
    virtual void BBTable_Flexmemcpy(u8* dst, u8* src, u32 n, u8 widthBits);                    // 27
    virtual BBMARK_STYLE_E BB_QueryStyle() { return BBMARK_DEFAULT; }                          // 28
    virtual int BB_InitialHandleBBMark() { return 1; }                                         // 29
    virtual int BB_MarkQueryPage(int, int, int&, u16*, u16*) { return 0; }                     // 30
    virtual u16 BB_MarkAnalyzePageResult(int, int, u16*) { return 0xFF00; }                    // 31
    virtual int BB_MarkGetNumPages(int) { return 0; }                                          // 32
    virtual int BB_TableQueryPage(int, int&, int&) { return 0; }                               // 33
    // The table slots: one u16 value a bus word of the page read, data[s] for socket index
    // s, as the engine reads them from the socket's read-back register. On an 8-bit bus a
    // byte is the low 8 bits of its slot. BBTable_Flexmemcpy turns slots into page bytes
    // (width 8: v & 0xFF; width 16: each value big-endian), the same on every build.
    virtual int BB_TableAnalyzeResult(int, u16**) { return 0; }                                // 34
    virtual int BB_TableGetNumPages() { return 0; }                                            // 35
    virtual int BB_GetBadBlockInfo(u8*) { return 0; }                                          // 36
    virtual int GetPIValue(u32* value, u32 arg);                                               // 37
    virtual u8 QueryExpOnChipECCState(int) { return 0; }                                       // 38
    virtual int NeedBBMStyleErase() { return 0; }                                              // 39
    virtual int ErrorBitsAllowedPerPage(int) { return -1; }                                    // 40
    virtual int ErrorBitsAllowedPerSector(int x) { return ErrorBitsAllowedPerPage(x); }        // 41
    virtual int TotallyErrorBitsAllowedInBlock(int) { return -1; }                             // 42
    virtual ~BadBlockMgr();                                                                    // 43

    // ---- Services for the schemes ----
    // Entries of the socket's list that hold reported blocks: m_blk_bad_listed, bounded by
    // what the list was allocated with (0 before the first Initialize).
    u32 ListedBadBlocks(int socketIndex) const;
    // Whether blk is among the socket's listed bad blocks.
    bool IsListedBad(int socketIndex, u32 blk) const;
    // Copies the socket's listed bad blocks into the object's scratch array and hands it
    // out; returns the listed count.
    u32 GetBadBlockTable(u32 socketIndex, u32** out);
    // Posts text to the event log, in pieces of at most 85 characters that end after a
    // comma where one is found.
    void MgrLogMsg(char* text, int len);
    // A host parameter the scheme cannot do without: its absence is reported under the
    // caller's line and file.
    void SFValueGetPrivate(const char* name, u32* out, u16 line, const char* file);
    // The one required read a scheme goes on from (numbered parameter groups that end at
    // the first one missing): reported as SFValueGetPrivate reports it, the report's
    // unwinding ends here, the module's only handler. True when the value was read.
    bool SFValueGetCaught(const char* name, u32* out, u16 line, const char* file);
    // DUT number n (1-4) to the host's socket number and back.
    static u32 SocketNumChange(u32 n) { return 5 - n; }
    // The host's socket number of socket index s (0-3), as the event-log lines give it.
    static int HostSocket(int s) { return int(SocketNumChange(u32(s) + 1)); }
    // The image size (host information text 18), checked against the area available.
    u32 UserDataSizeCheck(u32 maxBytes);
    // The acceptance check of the base BadBlocksReadNotify: per socket too many bad blocks,
    // a bad block 0 (unless blockZeroFails is false: then a listed block 0 is passed over)
    // or one in the required-good area fails it; 1 when the host answered 0 to a failure.
    int AcceptanceCheck(bool blockZeroFails);

    // ---- Registry (BBRegistry.cpp) ----
    static int AddBBScheme(BBQ_Ptr entry);
    static int GetAllBBSchemes();
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, char* paramName);
    static bool GetBBSchemeCallBack(int id, BBQ_Ptr* out);
    static bool BBSchemeGetName(BBQ_Ptr entry, const char** name);
    static bool BBSchemeContruct(BBQ_Ptr entry, BB_SCHEME_PARAMS* params, BadBlockMgr** out);

    // Host parameter names shared by the framework and the schemes.
    static const char* m_spec_func_RBA_start;
    static const char* m_spec_func_RBA_size;
    static const char* m_spec_func_UBA_start;
    static const char* m_spec_func_BB_type;
    static const char* m_spec_func_spare_area_type;
    static const char* m_spec_func_needed_good_blk_start;
    static const char* m_spec_func_needed_good_blk_size;

    // ---- Data, in declared order ----
    u32 m_dev_blocks;
    u32 m_img_blocks;
    u32 m_die_area_start;
    u32 m_die_data_start;
    u32 m_dev_max_data_size;
    u32 m_die_area_end;
    u32 m_die_data_end;
    u32 m_blk_sz_pages;
    u32 m_page_size; // main-area words per page
    u32 m_mainarea_sz_words;
    u32 m_spare_sz_words;
    u32 m_page_sz_words; // main + spare
    u32 m_mainarea_sz_bytes;
    u32 m_spare_sz_bytes;
    u32 m_full_page_sz_bytes;
    u32 m_page_sz_bytes; // one page in the image
    u32 m_dev_word_size; // bytes per bus word
    u32 m_dev_width_bits;
    u32 m_prog_spare_area; // set by Initialize: page word counts include the spare area
    u32 m_blk_bad_max;     // a scheme may change it before the base Initialize sizes the lists
    u32 m_needed_good_blk_start;
    u32 m_needed_good_blk_size;
    bool m_initialized;
    FlashProgAPI* m_prog_api_p;
    BadBlkTable* m_blk_bad_tbl[MAX_SOCKET_NUM]; // m_blk_bad_max + 1 entries each
    u32* m_blk_bad_nums;                        // scratch of m_blk_bad_max + 1 words
    u32 m_blk_bad_listed[MAX_SOCKET_NUM];       // entries used, at most m_blk_bad_max + 1
    u32 m_blk_bad_found[MAX_SOCKET_NUM];        // bad blocks reported, listed or not
    u32 m_bbmark_offset;
    u32 m_post_info_cnt;

private:
    // An error report of this file; the host's report does not return.
    void Error(u32 code, u16 line, const char* msg);
    void FreeLists();
    void AllocateLists();
    // Entries each list was allocated with: m_blk_bad_max + 1 at Initialize. The lists
    // are bounded by it, so a scheme that changes m_blk_bad_max later cannot overrun them.
    u32 m_blk_bad_capacity;
};
