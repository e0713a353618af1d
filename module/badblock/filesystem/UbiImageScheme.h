// The base of the UBI partition-image schemes. The image's header block holds a table of
// up to 15 partitions {LStart, LSize, PStart, PSize} with a UBI flag each; behind it lie the
// partitions' data blocks back to back. Each partition's data goes onto the good blocks of
// its device range from PStart; every further good block of a UBI partition is a "blank"
// logical block (numbered after the image's blocks) whose page 0 gets an erase-counter
// header and nothing else, so UBI finds the whole partition formatted. The schemes differ
// in where their EC page comes from, their page rule and a few additions (a block-0 carry,
// a boot page), each given by its record and overrides.
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/shared/ErrorSite.h"

class UbiImageScheme : public BBMgr_Qualcomm {
public:
    static constexpr u32 kMaxPartitions = 15;

    // How a data or blank block's pages are served.
    enum PAGE_RULE_E : u8 {
        // Blank blocks: page 0 the EC page, the rest skipped; data blocks from the image.
        PAGE_RULE_A,
        // Also a UBI data block whose image page 0 is blank takes the EC page and nothing
        // after; a blank block takes it only where its image page 0 is blank.
        PAGE_RULE_B,
    };

    struct UbiRules {
        const char* file;      // "..\NAME", where every report of the scheme goes
        const char* className; // its debug lines
        PAGE_RULE_E rule;
        // The last blank block that does not fit the logical blocks is carried by logical
        // block 0 (a blank range may end at the logical end, not only before it).
        bool carryToBlockZero;
        // Logical blocks taken out in front of the data (1: the header block).
        u32 headerOutBlocks;
        // Logical block 0 selected after the partitions (it carries a page of the scheme).
        bool selectBlockZero;
        u16 headerLine; // header refusals, refused memory
        u16 startLine, endLine, endPartLine;
    };

    struct PartEntry {
        u32 LStart, LSize, PStart, PSize;
    };
    struct BlankRange {
        u32 start, end; // logical blocks start..end - 1
    };

    ~UbiImageScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // The four bytes of value v in reverse order.
    static u32 SwapEndian(u32 v);

protected:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;

    virtual const UbiRules& Rules() const = 0;
    // Fills the EC page of flagged entry p (P bytes, 0xFF on entry). By default it is the
    // image's page at stride * (p + 1), as found.
    virtual void BuildEcPage(u32 p, u8* page);
    // The image stride of the default EC page source; 0 is one device page.
    virtual u32 EcPageStride() const { return 0; }
    // Additions to one socket's map after both passes.
    virtual void SocketMapped(int socket, u32* map) { (void)socket, (void)map; }
    // The socket's BlockNumTranslate debug lines cover this block.
    virtual bool TracesBlock(u32 blk) const {
        (void)blk;
        return false;
    }

    u32 PageBytes() const { return (m_page_size + m_spare_sz_words) * m_dev_word_size; }
    bool HasData(u32 p) const { return p < m_num_partitions && m_stPartEntry[p].LSize > 0; }
    bool IsUbi(u32 p) const { return p < m_num_partitions && m_IsUBIFS[p] == 1; }
    // The image's 4-byte image sequence number of entry p (offset 24 of its first data
    // block), FF FF FF FF for an entry without data.
    void ReadImageSeq(u32 p, u8 seq[4]);
    // The EC header in its natural, big-endian layout with that sequence number: 64
    // bytes, the header CRC at 60.
    static void NaturalEcHeader(const u8 seq[4], u8* out);
    // A refusal of the image's header or of host memory, 553 at the scheme's header line.
    void Refuse(const char* message);
    void RefuseEntry(const char* format, u32 p);
    ErrorSite HeaderSite() const { return {Rules().headerLine, Rules().file}; }

    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    u8* m_pUbiECPage[kMaxPartitions] = {};
    u8* m_pBlankPage = nullptr;
    PartEntry m_stPartEntry[kMaxPartitions] = {};
    BlankRange m_Blank_info[kMaxPartitions] = {};
    u32 m_num_partitions = 0;
    u32 m_tot_img_blks = 0;
    u32 m_tot_real_img_blks = 0;
    u8 m_IsUBIFS[kMaxPartitions] = {};
    u32 blankdatacheck = 0;
    u32 currentblocknum = 0;
    u32 m_dwHeaderBlks = 1;
    u8 m_bUseBlock0 = 0;

private:
    void ReadHeader();
    void CheckEntries();
    u32 m_carryEntry = kMaxPartitions; // the entry whose last blank block logical 0 carries
    void SelectBlocks();
    void AllocatePages();
    int MapBlocks();
    // The EC page of p to every mapped socket; unmapped ones get null in per-socket mode.
    void HandEcPage(u32 p, u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4]);
    void NullUnmapped(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4]);
    bool ImagePageBlank(const u8* page) const;
    // The UBI entry whose data (or blank range) holds logical block blk; kMaxPartitions if none.
    u32 DataEntryOf(u32 blk) const;
    u32 BlankEntryOf(u32 blk) const;
};
