// The Voicemate2 fixed layouts: the image is a picture of the device, cut into fixed areas
// inside which bad blocks are skipped without leaving the area; some logical blocks need
// runs of consecutive good blocks, and the top of the device holds 398-block regions with
// two block pairs each. Per socket the scheme writes a management page (where every run
// and area begins on that socket, and its bad blocks) into page 0 of logical blocks 0 and
// 65, and rewrites the image's 32-bit address tables so that each address points to where
// its block landed on that socket, the code word of every rewritten address going into a
// companion block. The layout's numbers come from the derived scheme (VoicemateLayout.h).
//
// Tables live in host memory and the host work space: one management page per socket, and
// the table and companion blocks of the image with a copy per socket, read once by
// Initialize.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/VoicemateLayout.h"

class VoicemateScheme : public BBMgr_Skip {
public:
    VoicemateScheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset,
                    const Voicemate::VoicemateLayout& layout, const char* file);
    ~VoicemateScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    // Entry `entry` of the socket's management page: block * main bytes of a block,
    // big-endian.
    void Store_Address_Into_Managment_Block(int socket, u32 entry, u32 block);
    // A code word at bytes 124-127 (which == 0) or 252-255.
    void Store_ECC_Into_Managment_Block(int socket, int which, u32 code);
    // The first block at or after b that the socket has not listed.
    u32 Search_Valid_Block(int socket, u32 b) const;
    // The first block c at or after b such that none of c .. c + n - 1 is listed.
    u32 Assign_Dynamic_Region(int socket, u32 b, u32 n) const;

    // What the layout came to on this device (valid after Initialize).
    u32 RegionCount() const { return m_region_count; }
    u32 RegionBase(u32 region) const { return m_region_base + Voicemate::kRegionBlocks * region; }
    u32 WorkSpaceSlots() const;

    static constexpr u32 kMaxRegions = Voicemate::kMaxRegions;
    static constexpr u32 kMaxRuns = Voicemate::kMaxRuns;

    u8* m_mgmt_page[MAX_SOCKET_NUM];
    u32 m_fixed_run[MAX_SOCKET_NUM][kMaxRuns];
    u32 m_region_pair[MAX_SOCKET_NUM][kMaxRegions][2];
    u8* m_work_space;
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_bytes;

protected:
    // How many regions the derived scheme runs, read and checked in Initialize after the
    // management pages are taken and before anything else; 0 after a refusal.
    virtual u32 RegionCountGet() = 0;
    // An error report under the scheme's file; the host's does not return.
    void Fail(u32 code, u16 line, const char* msg) const;

private:
    u64 SlotBytes() const { return u64(m_page_sz_bytes) * m_blk_sz_pages; }
    u8* Slot(u32 slot) const { return m_work_space + SlotBytes() * slot; }
    u32 MainBlockBytes() const { return m_mainarea_sz_bytes * m_blk_sz_pages; }
    u32 PlaceOnSocket(int socket, u32 logBlk) const;
    u32 PlaceInRegion(int socket, u32 logBlk) const;
    // Socket s's work-space copy of logical block blk, or null when blk is not copied.
    u8* SocketCopy(int socket, u32 blk) const;
    void ReadImageBlock(u32 blk, u32 slot);
    void ResetManagementPage(int socket);
    void CompleteManagementPage(int socket);
    // Rebases the words of a table block for every socket: each word w that is not four
    // 0xFF bytes moves from block c = w / BM into the block target gives for c on that
    // socket.
    template <class Target> void RebaseTable(u32 base, u32 group, u32 table, u32 companion, Target target);
    void RebaseTables();

    const Voicemate::VoicemateLayout& m_layout;
    const char* m_file;
    u32 m_region_count;
    u32 m_region_base;
};
