#include "BBMgr_Skip_ECC_BL.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_Skip_ECC_BL";
constexpr u32 kMainBytes = 2048;
constexpr u32 kChunkBytes = 256;
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_ECC_BL_Register, "Skip ECC BL", 261, kFile, BBMgr_Skip_ECC_BL::Construct)

BBMgr_Skip_ECC_BL::~BBMgr_Skip_ECC_BL() {
    ose::dbgprintf("BBMgr_Skip_ECC_BL: dtor\n");
    m_pbBootPage.Release(m_prog_api_p);
    m_pbBootBlockTable.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_Skip_ECC_BL::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_ECC_BL>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_Skip_ECC_BL::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   QMP_NAMES,
                                   false,
                                   false,
                                   8192,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}

// The boot page holds eight 256-byte chunks and their codes: any other main area would
// overrun the page it is built in.
void BBMgr_Skip_ECC_BL::Initialize() {
    QmpSchemeBase::Initialize();
    if (m_page_size * m_dev_word_size != kMainBytes) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    m_pbBootBlockTable.AllocateFromHost(m_prog_api_p, kTableBytes, Site(__LINE__));
    m_pbBootPage.AllocateFromHost(m_prog_api_p, (m_page_size + m_spare_sz_words) * m_dev_word_size + 100,
                                  Site(__LINE__));
}

// The tables are rebuilt at every power-up, whatever the scan's outcome, from the maps
// as they stand.
int BBMgr_Skip_ECC_BL::BadBlocksReadNotify() {
    const int result = QmpSchemeBase::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* table = m_pbBootBlockTable.Page(s);
        if (!table)
            continue;
        for (u32 i = 0; i + 1 < kTableBytes; ++i) {
            const u32 logical = i + 1;
            const u32 phys =
                m_dwBlockMap[s] && logical < m_dev_blocks ? m_dwBlockMap[s][logical] : BlockMap::kUnmapped;
            table[i] = u8(phys & 0xFF);
        }
    }
    return result;
}

void BBMgr_Skip_ECC_BL::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (blk != 0 || page != 0)
        return;
    const u8* image = data[0];
    const u32 pageBytes = (m_page_size + m_spare_sz_words) * m_dev_word_size;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* boot = m_pbBootPage.Page(s);
        const u8* table = m_pbBootBlockTable.Page(s);
        if (!boot || !table) {
            data[s] = nullptr;
            continue;
        }
        std::memset(boot, 0xFF, pageBytes);
        if (image)
            std::memcpy(boot, image, kMainBytes);
        std::memcpy(boot + kTableOffset, table, kTableEntries);
        for (u32 j = 0; j < kMainBytes / kChunkBytes; ++j) {
            const u32 code = SmartMediaEcc21(boot + j * kChunkBytes);
            u8* out = boot + kMainBytes + 4 * j;
            out[0] = u8(code);
            out[1] = u8(code >> 8);
            out[2] = u8(code >> 16);
        }
        data[s] = boot;
    }
}
