/*
 * Registers scheme 253, a UBI image scheme with its own sector parity and a boot page in block 0.
 * Initialize allocates one boot page per socket, SocketMapped fills it each time a socket's map is
 * made, and PageDataGet hands it out for page 0 of that block. Other blocks go through the base
 * class, which gets its EC page from BuildEcPage.
 */
#include "BBMgr_IP8850E_MICRON_UBI.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_IP8850E_MICRON_UBI";

// Boot record bytes 0-23: the "S453" signature and the loader's fixed settings.
constexpr u8 kBootHead[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                              0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
// Page numbers in the boot page are counted with this value, not with the block size of the
// device.
constexpr u32 kFamilyPagesPerBlock = 64;
constexpr u32 kParityAt = 12, kParityBytes = 13, kSector = 512;
} // namespace

BB_SCHEME_FILE(BBMgr_IP8850E_MICRON_UBI_Register, "HUMAX IP8855E Ubi Style", 253, kFile,
               BBMgr_IP8855E_MICRON_UBI::Construct)

BBMgr_IP8855E_MICRON_UBI::~BBMgr_IP8855E_MICRON_UBI() {
    ose::dbgprintf("BBMgr_HUMAXUBI: dtor\n");
    m_pZeroBlkPage.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_IP8855E_MICRON_UBI::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_IP8855E_MICRON_UBI>(p);
}

const UbiImageScheme::UbiRules& BBMgr_IP8855E_MICRON_UBI::Rules() const {
    static const UbiRules rules{kFile, "BBMgr_IP8855E_MICRON_UBI", PAGE_RULE_B, false, 2, true, 359, 389, 390,
                                763};
    return rules;
}

void BBMgr_IP8855E_MICRON_UBI::Initialize() {
    // The base goes first, as the buffer size below depends on the page geometry.
    UbiImageScheme::Initialize();
    m_dwZeroBlk = 0;
    m_pZeroBlkPage.AllocateFromHost(m_prog_api_p, PageBytes(), HeaderSite());
}

void BBMgr_IP8855E_MICRON_UBI::CalculateSpareData(u8* page) const {
    const u32 mainBytes = m_page_size * m_dev_word_size, spareBytes = m_spare_sz_words * m_dev_word_size;
    // Stops when either the sectors or the spare bytes run out. A page of 2048 + 64 bytes gets
    // four codes at spare bytes 12, 25, 38 and 51, and the last one ends exactly at 64.
    for (u32 k = 0; kSector * (k + 1) <= mainBytes && kParityAt + kParityBytes * (k + 1) <= spareBytes; ++k)
        Bch8SectorParity(page + kSector * k, page + mainBytes + kParityAt + kParityBytes * k);
}

void BBMgr_IP8855E_MICRON_UBI::BuildEcPage(u32 p, u8* page) {
    u8 seq[4];
    ReadImageSeq(p, seq);
    NaturalEcHeader(seq, page);
    // The parity covers the header in its natural byte order, so it is computed before the
    // exchange for a 16-bit bus.
    CalculateSpareData(page);
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, PageBytes());
}

// Gives the page number of the first good block from the partition's start on. With a start at 10
// and block 10 bad, this is 11 * 64 = 704. A partition that does not exist gives 0.
u32 BBMgr_IP8855E_MICRON_UBI::BootStartPage(int socket, u32 p) const {
    if (p >= m_num_partitions)
        return 0;
    u32 blk = m_stPartEntry[p].PStart;
    while (blk < m_dev_blocks && IsListedBad(socket, blk))
        ++blk;
    return blk * kFamilyPagesPerBlock;
}

// The boot page depends on the socket's bad blocks: built again with every map.
void BBMgr_IP8855E_MICRON_UBI::SocketMapped(int socket, u32* map) {
    u8* page = m_pZeroBlkPage.Page(socket);
    if (page) {
        std::memset(page, 0xFF, PageBytes());
        std::memcpy(page, kBootHead, sizeof kBootHead);
        StoreLE32(page + 24, BootStartPage(socket, 1));
        StoreLE32(page + 28, BootStartPage(socket, 2));
        StoreLE32(page + 48, 0x400);
        // Comes after all fields are stored, because the parity is computed over them.
        CalculateSpareData(page);
    }
    // The boot block stays at physical block 0, whatever the map held for it.
    map[m_dwZeroBlk] = 0;
}

void BBMgr_IP8855E_MICRON_UBI::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    if (blk != m_dwZeroBlk)
        return UbiImageScheme::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (page == 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            ose::dbgprintf("zero block : block_num == %d && page_num == %d on Skt = %d\n", int(blk),
                           int(page), s);
        return m_pZeroBlkPage.Hand(0x0F, mode, data);
    }
    // Set again because the base call received mode by reference. The remaining pages of the boot
    // block carry no data, so the pointers are cleared.
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = nullptr;
}
